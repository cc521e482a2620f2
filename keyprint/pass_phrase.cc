// SPDX-License-Identifier: GPL-3.0-or-later
#include "pass_phrase.h"

#include <openssl/pem.h>

#include <cstring>

#include "algorithms.h"

// Asked for only when a key is encrypted, before anything is decrypted:
// old keys may use a cipher that only the legacy algorithms have.
int pass_phrase::callback(char* buffer, int size, int writing, void* self) {
  load_legacy_algorithms();
  auto* phrase = static_cast<pass_phrase*>(self);
  if (!phrase->looked_) {
    phrase->looked_ = true;
    phrase->found_ = find_secret(phrase->given_, secret_fallback::library_prompt);
  }
  if (phrase->found_ == secret_found::library_prompt) {
    return PEM_def_callback(buffer, size, writing, nullptr);
  }
  size_t length = strlen(phrase->given_.text());
  if (phrase->found_ != secret_found::read || length >= static_cast<size_t>(size)) {
    return -1;
  }
  memcpy(buffer, phrase->given_.text(), length);
  return static_cast<int>(length);
}

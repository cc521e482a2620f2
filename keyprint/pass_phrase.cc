#include "pass_phrase.h"

#include <openssl/pem.h>

#include <cstring>

#include "algorithms.h"
#include "password_source.h"

// Asked for only when a key is encrypted, before anything is decrypted:
// old keys may use a cipher that only the legacy algorithms have.
int pass_phrase::callback(char* buffer, int size, int writing, void* self) {
  load_legacy_algorithms();
  if (!password_given()) {
    return PEM_def_callback(buffer, size, writing, nullptr);
  }
  auto* phrase = static_cast<pass_phrase*>(self);
  if (!phrase->read_) {
    phrase->read_ = true;
    phrase->failed_ = read_given_password(phrase->given_) != 0;
  }
  size_t length = strlen(phrase->given_.text());
  if (phrase->failed_ || length >= static_cast<size_t>(size)) {
    return -1;
  }
  memcpy(buffer, phrase->given_.text(), length);
  return static_cast<int>(length);
}

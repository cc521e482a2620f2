// SPDX-License-Identifier: GPL-3.0-or-later
#include "sealed_content.h"

#include <openssl/pkcs12.h>

#include <cstring>

#include "der_items.h"
#include "run_limits.h"

namespace {

// Copies a known password into the library's buffer without a terminator and returns its length. A
// text that would fill the buffer is refused with -1: with size 1024, a 1023-byte text is accepted
// and a 1024-byte one is refused.
int copy_known(char* buffer, int size, int, void* data) {
  const auto* text = static_cast<const std::string_view*>(data);
  if (text->size() >= static_cast<size_t>(size)) {
    return -1;
  }
  memcpy(buffer, text->data(), text->size());
  return static_cast<int>(text->size());
}

}  // namespace

password_source known_password(const std::string_view& text) {
  // The source points at the caller's string_view itself. The const_cast only fits it into the
  // callback's void* data; copy_known never writes through it.
  return {copy_known, const_cast<std::string_view*>(&text)};
}

void* decrypt_and_decode(derivation_budget& budget, const X509_ALGOR* algorithm,
                         const ASN1_OCTET_STRING* sealed, password_source password,
                         const ASN1_ITEM* item, refusal& why) {
  why = refusal::unreadable;
  if (algorithm == nullptr) {
    return nullptr;
  }
  // The derivation is counted before the password is asked for. A run over budget therefore never
  // prompts, and the budget has already written its line.
  if (!budget.spend_decryption(algorithm)) {
    why = refusal::reported;
    return nullptr;
  }
  if (sealed == nullptr) {
    return nullptr;
  }
  // One byte over max_secret_bytes, so that copy_known accepts any text of up to 1023 bytes.
  char phrase[max_secret_bytes + 1];
  int phrase_length = password.callback(phrase, sizeof phrase, 0, password.data);
  unsigned char* clear = nullptr;
  int length = 0;
  bool opened =
      phrase_length >= 0 &&
      PKCS12_pbe_crypt_ex(algorithm, phrase, phrase_length, sealed->data, sealed->length,
                          &clear, &length, 0, nullptr, nullptr) != nullptr;
  // The phrase is wiped on every path, whether or not decryption succeeded.
  OPENSSL_cleanse(phrase, sizeof phrase);
  if (!opened) {
    return nullptr;
  }
  void* decoded = nullptr;
  // The clear text's items are counted before ASN1_item_d2i builds anything from them.
  if (!within_item_limit(clear, static_cast<size_t>(length), budget)) {
    why = refusal::reported;
  } else {
    const unsigned char* at = clear;
    decoded = ASN1_item_d2i(nullptr, &at, length, item);
    why = decoded != nullptr ? refusal::none : refusal::unreadable;
  }
  // The clear text is wiped and freed whether or not it decoded.
  OPENSSL_clear_free(clear, static_cast<size_t>(length));
  return decoded;
}

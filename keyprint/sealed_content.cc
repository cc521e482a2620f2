#include "sealed_content.h"

#include <openssl/pkcs12.h>

#include "der_items.h"

void* decrypt_and_decode(const X509_ALGOR* algorithm, const ASN1_OCTET_STRING* sealed,
                         const char* password, int password_length, const ASN1_ITEM* item,
                         bool& too_many) {
  too_many = false;
  if (sealed == nullptr) {
    return nullptr;
  }
  unsigned char* clear = nullptr;
  int length = 0;
  if (PKCS12_pbe_crypt_ex(algorithm, password, password_length, sealed->data,
                          sealed->length, &clear, &length, 0, nullptr,
                          nullptr) == nullptr) {
    return nullptr;
  }
  void* decoded = nullptr;
  too_many = !within_item_limit(clear, static_cast<size_t>(length));
  if (!too_many) {
    const unsigned char* at = clear;
    decoded = ASN1_item_d2i(nullptr, &at, length, item);
  }
  OPENSSL_clear_free(clear, static_cast<size_t>(length));
  return decoded;
}

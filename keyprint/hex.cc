#include "hex.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <new>

std::string hex_bignum(const BIGNUM* n) {
  if (BN_is_zero(n)) {
    return "00";
  }
  // The library writes whole bytes already: a leading zero digit exactly
  // when the top byte is below 0x10.
  char* digits = BN_bn2hex(n);
  if (digits == nullptr) {
    throw std::bad_alloc();
  }
  std::string text(digits);
  OPENSSL_free(digits);
  return text;
}

void print_hex_bignum(const BIGNUM* n) {
  fputs(hex_bignum(n).c_str(), stdout);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "hex.h"

// Digit by digit from the top of the highest byte, so that the number
// fills whole bytes: a leading zero digit exactly when the top byte is
// below 0x10. Nothing is allocated, so nothing can fail half way.
void print_hex_bignum(const BIGNUM* n, FILE* out) {
  static const char digits[] = "0123456789ABCDEF";
  int bytes = BN_num_bytes(n);
  if (bytes == 0) {
    fputs("00", out);
    return;
  }
  if (BN_is_negative(n)) {
    fputc('-', out);
  }
  for (int bit = bytes * 8 - 4; bit >= 0; bit -= 4) {
    int nibble = BN_is_bit_set(n, bit + 3) << 3 | BN_is_bit_set(n, bit + 2) << 2 |
                 BN_is_bit_set(n, bit + 1) << 1 | BN_is_bit_set(n, bit);
    fputc(digits[nibble], out);
  }
}

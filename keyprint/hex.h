#pragma once

#include <openssl/bn.h>

#include <string>

// A number in upper-case hexadecimal that fills whole bytes: 1 is "01",
// 256 is "0100", zero is "00".
std::string hex_bignum(const BIGNUM* n);

// Writes hex_bignum(n) to standard output, with no prefix and no line end.
void print_hex_bignum(const BIGNUM* n);

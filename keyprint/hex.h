// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/bn.h>

#include <cstdio>

// Writes n in upper-case hexadecimal that fills whole bytes, with no prefix
// and no line end: 1 is "01", 256 is "0100", zero is "00".
void print_hex_bignum(const BIGNUM* n, FILE* out = stdout);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "rsa_block.h"

#include <openssl/core_names.h>

#include <cstdio>

#include "hex.h"
#include "key_param.h"
#include "owners.h"
#include "report_error.h"
#include "settings.h"

namespace {

// One line of the block. The label is padded to 16 characters so that the hex values line up, and
// param names the key parameter to fetch.
struct key_number {
  const char* label;  // 16 characters
  const char* param;
};

// This sets the block's line order: modulus, public exponent, private exponent, the two primes,
// the two CRT exponents, then the coefficient.
constexpr key_number key_numbers[] = {
    {"Modulus:        ", OSSL_PKEY_PARAM_RSA_N},
    {"PublicExponent: ", OSSL_PKEY_PARAM_RSA_E},
    {"PrivateExponent:", OSSL_PKEY_PARAM_RSA_D},
    {"Prime1:         ", OSSL_PKEY_PARAM_RSA_FACTOR1},
    {"Prime2:         ", OSSL_PKEY_PARAM_RSA_FACTOR2},
    {"Exponent1:      ", OSSL_PKEY_PARAM_RSA_EXPONENT1},
    {"Exponent2:      ", OSSL_PKEY_PARAM_RSA_EXPONENT2},
    {"Coefficient:    ", OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
};

}  // namespace

int print_rsa_private_key(const EVP_PKEY* key) {
  // The check runs before the output-mode test, so a key without a private exponent fails in the
  // exit status even when keys are not printed.
  if (!key_param(key, OSSL_PKEY_PARAM_RSA_D)) {
    report_error(false, "no private exponent");
    return 1;
  }
  // Without key output the check alone counts, and nothing is written.
  if ((settings.output_mode & output_key) == 0) {
    return 0;
  }
  fputs(": RSA {\n", stdout);
  for (const key_number& number : key_numbers) {
    printf("\t%s 0x", number.label);
    bignum_ptr value = key_param(key, number.param);
    // A key may carry its private exponent without the numbers that only
    // speed up signing; such a number is written as zero.
    if (value) {
      print_hex_bignum(value.get());
    } else {
      fputs("00", stdout);
    }
    fputc('\n', stdout);
  }
  // The closing line is indented two spaces, while each number line starts with a tab.
  fputs("  }\n", stdout);
  return 0;
}

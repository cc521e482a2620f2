// SPDX-License-Identifier: GPL-3.0-or-later
#include "key_param.h"

// n starts null, so a missing parameter gives an empty owner.
bignum_ptr key_param(const EVP_PKEY* key, const char* name) {
  BIGNUM* n = nullptr;
  EVP_PKEY_get_bn_param(key, name, &n);
  return bignum_ptr(n);
}

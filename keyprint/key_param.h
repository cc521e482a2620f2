// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/evp.h>

#include "owners.h"

// One big-number parameter of a key (OSSL_PKEY_PARAM_RSA_*), or null when
// the key does not carry it.
bignum_ptr key_param(const EVP_PKEY* key, const char* name);

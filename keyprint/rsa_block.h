// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/evp.h>

// Checks an RSA private key and, with key output, writes its ": RSA {" block.
// Returns 0, or 1 on a failure that counts in the exit status.
int print_rsa_private_key(const EVP_PKEY* key);

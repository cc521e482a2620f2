// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "owners.h"
#include "rsa_bounds.h"

// Reads one RSA private key (format_pem or format_der) and prints it. An
// encrypted key's pass phrase comes from the password file or descriptor
// when one is named, else from the library's prompt.
int print_rsa_key_file(BIO* stream, int format);

// The key of a PKCS#8 PrivateKeyInfo, built only when its algorithm is RSA
// and its numbers are within bounds.
pkey_ptr rsa_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO* info, refusal& why);

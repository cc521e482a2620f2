// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/bn.h>
#include <openssl/x509.h>

#include "refusal.h"
#include "run_limits.h"

// What keyprint takes apart before the library builds a key from it: only
// RSA, only of two primes, and within the size bounds. (An algorithm the
// library does not know is unreadable: no key can be made of it.)

// A PKCS#1 RSAPrivateKey in DER: a sequence of integers (version, modulus,
// exponent, ...), and for more than two primes a sequence of the others.
// Over max_primes primes is too large; up to that, more than two is
// multi_prime.
refusal check_pkcs1_key(const unsigned char* der, long length);

// A PKCS#8 PrivateKeyInfo whose algorithm is RSA (or RSA-PSS) and whose key
// is a PKCS#1 structure within the bounds; not_rsa for another algorithm
// that the library makes keys of, unreadable for any other.
refusal check_pkcs8_key(const PKCS8_PRIV_KEY_INFO* info);

// The public key of a certificate, decoded already: too_large over the
// bounds, else none.
refusal check_rsa_public_key(const BIGNUM* e, const BIGNUM* n);

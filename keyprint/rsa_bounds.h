#pragma once

#include <openssl/x509.h>

// What keyprint takes apart before the library builds a key from it: only
// RSA, only of two primes (the block has room for no more), and only of a
// size whose decoding and printing stay cheap.
constexpr int max_modulus_bits = 16384;
constexpr int max_primes = 5;                     // the most the library generates itself
constexpr int max_public_exponent_bytes = 65535;  // the most a key line can hold

// Why a key was not had, from these checks to the error line: of another
// algorithm the library knows, unreadable (an algorithm the library does
// not know among them: no key can be made of it), over the size bounds,
// with more than two primes, or refused with its line written already (a
// derivation over the budget, a pass phrase that could not be read).
enum class key_refusal { none, not_rsa, unreadable, too_large, multi_prime, reported };

// A PKCS#1 RSAPrivateKey in DER: a sequence of integers (version, modulus,
// exponent, ...), and for more than two primes a sequence of the others.
// Over max_primes primes is too large; up to that, more than two is
// multi_prime.
key_refusal check_pkcs1_key(const unsigned char* der, long length);

// A PKCS#8 PrivateKeyInfo whose algorithm is RSA (or RSA-PSS) and whose key
// is a PKCS#1 structure within the bounds; not_rsa for another algorithm
// that the library makes keys of, unreadable for any other.
key_refusal check_pkcs8_key(const PKCS8_PRIV_KEY_INFO* info);

#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "owners.h"

// True for a key the RSA key block can be printed from.
bool is_rsa_key(const EVP_PKEY* key);

// Checks an RSA private key and, with key output, writes its ": RSA {" block.
// Returns 0, or 1 on a failure that counts in the exit status.
int print_rsa_private_key(const EVP_PKEY* key);

// Reads one RSA private key (format_pem or format_der) and prints it.
int print_rsa_key_file(BIO* stream, int format);

// Why a key was not had: of another algorithm, unreadable, over the size
// bounds, or its derivation over the budget (whose line is written already).
enum class key_refusal { none, not_rsa, unreadable, too_large, too_costly };

// The key of a PKCS#8 PrivateKeyInfo, built only when its algorithm is RSA
// and its numbers are within bounds.
pkey_ptr rsa_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO* info, key_refusal& why);

// The error line for `why`, with the caller's messages for a key of another
// algorithm and an unreadable one. Returns 1.
int report_key_refusal(key_refusal why, const char* not_rsa_message,
                       const char* unreadable_message);

#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>

// True for a key the RSA key block can be printed from.
bool is_rsa_key(const EVP_PKEY* key);

// Checks an RSA private key and, with key output, writes its ": RSA {" block.
// Returns 0, or 1 on a failure that counts in the exit status.
int print_rsa_private_key(const EVP_PKEY* key);

// Reads one RSA private key (format_pem or format_der) and prints it.
int print_rsa_key_file(BIO* stream, int format);

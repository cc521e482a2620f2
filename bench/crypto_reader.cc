// SPDX-License-Identifier: GPL-3.0-or-later
// A bare libcrypto program doing keyprint's reads: libcrypto initialised
// without its configuration file, one file read, the numbers printed.
//
//   crypto_reader cert|key|pkcs12 FILE

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Fetches the named parameter of the key into a newly allocated BIGNUM, prints it as hex on a line
// of its own, then frees it.
void print_number(const EVP_PKEY* key, const char* name) {
  BIGNUM* n = nullptr;
  EVP_PKEY_get_bn_param(key, name, &n);
  BN_print_fp(stdout, n);
  fputc('\n', stdout);
  BN_free(n);
}

// Writes the subject name's DER encoding as uppercase hex on one line, then the public exponent
// and the modulus, in that order.
void print_cert(X509* cert) {
  const unsigned char* der = nullptr;
  size_t length = 0;
  X509_NAME_get0_der(X509_get_subject_name(cert), &der, &length);
  for (size_t i = 0; i < length; ++i) {
    printf("%02X", der[i]);
  }
  fputc('\n', stdout);
  // X509_get_pubkey hands back a reference of the caller's own, which is why it is freed here.
  EVP_PKEY* key = X509_get_pubkey(cert);
  print_number(key, OSSL_PKEY_PARAM_RSA_E);
  print_number(key, OSSL_PKEY_PARAM_RSA_N);
  EVP_PKEY_free(key);
}

// Prints eight RSA numbers, one per line: n, e, d, the two primes, the two CRT exponents, then the
// coefficient. A certificate prints e before n instead.
void print_key(const EVP_PKEY* key) {
  for (const char* name :
       {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
        OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2,
        OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2,
        OSSL_PKEY_PARAM_RSA_COEFFICIENT1}) {
    print_number(key, name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s cert|key|pkcs12 FILE\n", argv[0]);
    return 2;
  }
  // This runs before any other libcrypto call, so the library is never set up with its
  // configuration file first.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  BIO* in = BIO_new_file(argv[2], "rb");
  if (in == nullptr) {
    return 1;
  }
  // Stays 1 unless the chosen read succeeds. A wrong argument count gives 2, and a file that can't
  // be opened gives 1.
  int status = 1;
  if (strcmp(argv[1], "cert") == 0) {
    X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    if (cert != nullptr) {
      print_cert(cert);
      X509_free(cert);
      status = 0;
    }
  } else if (strcmp(argv[1], "key") == 0) {
    EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    if (key != nullptr) {
      print_key(key);
      EVP_PKEY_free(key);
      status = 0;
    }
  } else {
    // Any kind other than cert or key is read as a DER PKCS#12 bundle, parsed with the empty pass
    // phrase. The frees below run whether or not parsing worked, since key and cert start null.
    PKCS12* bundle = d2i_PKCS12_bio(in, nullptr);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    if (bundle != nullptr && PKCS12_parse(bundle, "", &key, &cert, nullptr) == 1) {
      print_cert(cert);
      print_key(key);
      status = 0;
    }
    EVP_PKEY_free(key);
    X509_free(cert);
    PKCS12_free(bundle);
  }
  BIO_free(in);
  return status;
}

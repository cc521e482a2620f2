// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test fixtures made over libcrypto: keys, certificates and bundles of
// every shape the tests need, including ones the openssl command cannot
// easily make.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <utility>
#include <vector>

#include "owners.h"

namespace fixtures {

pkey_ptr rsa_key(int bits, int primes = 2);
// A full private key from two primes and a public exponent.
pkey_ptr rsa_from_primes(const BIGNUM* p, const BIGNUM* q, const BIGNUM* e);
// A public-only RSA key.
pkey_ptr rsa_public(const BIGNUM* n, const BIGNUM* e);
bignum_ptr prime(int bits);
pkey_ptr ec_key();
pkey_ptr dsa_key();

using name_entries = std::vector<std::pair<std::string, std::string>>;
// A certificate for `subject_key`, signed by `signer` (self-signed when null).
x509_ptr certificate(EVP_PKEY* subject_key, const name_entries& subject,
                     EVP_PKEY* signer = nullptr);

enum class key_form {
  pkcs1_pem,            // "RSA PRIVATE KEY"
  pkcs8_pem,            // "PRIVATE KEY"
  encrypted_pkcs8_pem,  // "ENCRYPTED PRIVATE KEY"
  encrypted_pkcs1_pem,  // "RSA PRIVATE KEY" with Proc-Type and DEK-Info
  des_pkcs1_pem,        // the same with single DES (DES-CBC)
  md5_des_pkcs8_pem,    // "ENCRYPTED PRIVATE KEY" with PBE-MD5-DES
  pkcs1_der,
  pkcs8_der,         // PrivateKeyInfo
  public_pkcs1_der,  // RSAPublicKey
};
// Encrypted forms use `pass`.
std::string encode_key(EVP_PKEY* key, key_form form, const std::string& pass = "");
std::string cert_pem(X509* cert);
std::string cert_der(X509* cert);
std::string subject_der(X509* cert);

// Bundle assembly, one content info at a time.
enum class encryption { none, pbes2_aes, legacy };  // legacy: 3DES keys, RC2 certs
enum class mac_kind { password, no_password, none };

class bundle_builder {
 public:
  // Keys and contents are encrypted with `iterations`; the MAC uses the
  // library's default count.
  explicit bundle_builder(std::string password, int iterations = 2048);
  ~bundle_builder();
  bundle_builder(const bundle_builder&) = delete;
  bundle_builder& operator=(const bundle_builder&) = delete;

  // Bags go into the content info being built.
  void add_key(EVP_PKEY* key, bool shrouded, encryption how, const std::string& key_id);
  void add_cert(X509* cert, const std::string& key_id);  // no local key ID when empty
  void add_cert_of_other_type(X509* cert, const std::string& key_id);
  // A key bag whose algorithm is an object identifier the library does not
  // know, so that no key can be made of it.
  void add_key_of_unknown_algorithm(bool shrouded, encryption how);
  void add_secret(const std::string& value);
  // Closes the content info being built: in clear, or encrypted.
  void close_safe(encryption how);
  std::string der(mac_kind mac, bool sha1_mac = false);

 private:
  std::string password_;
  int iterations_;
  STACK_OF(PKCS12_SAFEBAG) * bags_ = nullptr;
  STACK_OF(PKCS7) * safes_ = nullptr;
};

// The bundle with the iteration counts of its MAC, of its encrypted
// contents and of its shrouded keys in clear contents set to those given
// (0 keeps a count). The MAC is made again with the empty password, unless
// its count is set: then it is left unmade, as no check gets that far.
std::string with_iterations(const std::string& bundle, int mac, int contents, int keys);

// The usual bundle: a shrouded RSA key and its certificate, both tied by
// a local key identifier, and a CA certificate without one.
std::string simple_bundle(EVP_PKEY* key, X509* cert, X509* ca_cert,
                          const std::string& password, encryption how);

}  // namespace fixtures

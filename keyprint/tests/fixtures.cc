// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixtures.h"

#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/encoder.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "algorithms.h"

namespace fixtures {
namespace {

// Any failing library step throws, naming the step after "fixture: ". A test then stops at the
// fixture that failed instead of running on with a null key or bag.
void check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string("fixture: ") + what);
  }
}

// BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into the string while
// the BIO still exists.
std::string drain(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(length));
}

using bn_ctx_ptr = library_ptr<BN_CTX, BN_CTX_free>;
using pkey_ctx_ptr = library_ptr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using param_bld_ptr = library_ptr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using params_ptr = library_ptr<OSSL_PARAM, OSSL_PARAM_free>;
using encoder_ptr = library_ptr<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>;
using name_ptr = library_ptr<X509_NAME, X509_NAME_free>;

// The builder's numbers become an RSA key of the given selection. EVP_PKEY_KEYPAIR needs the
// private numbers too, while EVP_PKEY_PUBLIC_KEY takes n and e alone. A null params or context
// also throws.
pkey_ptr key_from_params(OSSL_PARAM_BLD* builder, int selection) {
  params_ptr params(OSSL_PARAM_BLD_to_param(builder));
  pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  check(params && ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
            EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) == 1,
        "RSA key from numbers");
  return pkey_ptr(key);
}

// An encoder context can be created with no encoder that matches the type and structure, hence the
// count check. An empty password leaves the key unencrypted. Otherwise the cipher (AES-256-CBC
// unless another is named) and the password are set before encoding.
std::string encode(EVP_PKEY* key, int selection, const char* type, const char* structure,
                   const std::string& pass, const char* cipher = "AES-256-CBC") {
  encoder_ptr encoder(
      OSSL_ENCODER_CTX_new_for_pkey(key, selection, type, structure, nullptr));
  check(encoder && OSSL_ENCODER_CTX_get_num_encoders(encoder.get()) > 0, "key encoder");
  if (!pass.empty()) {
    check(OSSL_ENCODER_CTX_set_cipher(encoder.get(), cipher, nullptr) == 1 &&
              OSSL_ENCODER_CTX_set_passphrase(
                  encoder.get(), reinterpret_cast<const unsigned char*>(pass.data()),
                  pass.size()) == 1,
          "key encryption");
  }
  bio_ptr out(BIO_new(BIO_s_mem()));
  check(OSSL_ENCODER_to_bio(encoder.get(), out.get()) == 1, "encoding key");
  return drain(out.get());
}

// pbes2_aes names AES-256-CBC, which the PKCS#12 functions use under PBES2. Any other value names
// a PKCS#12 PBE: triple DES for keys here, 40-bit RC2 for safes below.
int key_cipher(encryption how) {
  return how == encryption::pbes2_aes ? NID_aes_256_cbc
                                      : NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
}

int safe_cipher(encryption how) {
  return how == encryption::pbes2_aes ? NID_aes_256_cbc : NID_pbe_WithSHA1And40BitRC2_CBC;
}

// An empty ID adds no attribute, so bags built with "" carry no local key ID.
void add_key_id(PKCS12_SAFEBAG* bag, const std::string& key_id) {
  if (!key_id.empty()) {
    check(PKCS12_add_localkeyid(
              bag, reinterpret_cast<unsigned char*>(const_cast<char*>(key_id.data())),
              static_cast<int>(key_id.size())) == 1,
          "local key ID");
  }
}

// PKCS#8 encrypted with an old PKCS#5 scheme, which the encoders do not offer.
std::string md5_des_pkcs8_pem(EVP_PKEY* key, const std::string& pass) {
  load_legacy_algorithms();
  library_ptr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(EVP_PKEY2PKCS8(key));
  // The key becomes PKCS#8 info and is encrypted under the MD5-DES scheme with 2048 iterations and
  // a salt the library picks (null salt, length 0). It is then written as an encrypted PKCS#8 PEM
  // block.
  library_ptr<X509_SIG, X509_SIG_free> encrypted(
      info ? PKCS8_encrypt(NID_pbeWithMD5AndDES_CBC, nullptr, pass.data(),
                           static_cast<int>(pass.size()), nullptr, 0, 2048, info.get())
           : nullptr);
  bio_ptr out(BIO_new(BIO_s_mem()));
  check(encrypted && PEM_write_bio_PKCS8(out.get(), encrypted.get()) == 1,
        "PBE-MD5-DES key");
  return drain(out.get());
}

// Parameters of the same scheme as `algorithm`, with another iteration count.
void set_iterations(X509_ALGOR* algorithm, int iterations) {
  // A PBES2 algorithm gets new AES-256-CBC and HMAC-SHA256 parameters whatever its cipher was; any
  // other scheme is rebuilt as the same scheme. Both get a fresh random salt, and the copy
  // replaces the parameters in place while the encrypted bytes stay as they were.
  library_ptr<X509_ALGOR, X509_ALGOR_free> changed(
      OBJ_obj2nid(algorithm->algorithm) == NID_pbes2
          ? PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), iterations, nullptr, 0, nullptr,
                              NID_hmacWithSHA256)
          : PKCS5_pbe_set(OBJ_obj2nid(algorithm->algorithm), iterations, nullptr, 0));
  check(changed && X509_ALGOR_copy(algorithm, changed.get()) == 1, "iteration count");
}

}  // namespace

pkey_ptr rsa_key(int bits, int primes) {
  library_ptr<EVP_PKEY_CTX, EVP_PKEY_CTX_free> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  check(ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 &&
            EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) == 1 &&
            EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), primes) == 1 &&
            EVP_PKEY_generate(ctx.get(), &key) == 1,
        "RSA key generation");
  return pkey_ptr(key);
}

bignum_ptr prime(int bits) {
  bignum_ptr p(BN_new());
  // With safe set to 0, any prime of `bits` bits is accepted, not only a safe prime.
  check(p && BN_generate_prime_ex(p.get(), bits, 0, nullptr, nullptr, nullptr) == 1,
        "prime");
  return p;
}

pkey_ptr rsa_from_primes(const BIGNUM* p, const BIGNUM* q, const BIGNUM* e) {
  // All CRT numbers are derived from p, q and e. With p = 61, q = 53, e = 17: n = 3233, phi = 60 ×
  // 52 = 3120, d = 2753 (17 × 2753 = 15 × 3120 + 1), dmp1 = 2753 mod 60 = 53, dmq1 = 2753 mod 52 =
  // 49, and iqmp = 38 because 53 × 38 = 33 × 61 + 1. If e shares a factor with phi, BN_mod_inverse
  // fails and the check throws.
  bn_ctx_ptr ctx(BN_CTX_new());
  bignum_ptr n(BN_new()), p1(BN_new()), q1(BN_new()), phi(BN_new()), d(BN_new()),
      dmp1(BN_new()), dmq1(BN_new()), iqmp(BN_new());
  check(BN_mul(n.get(), p, q, ctx.get()) && BN_sub(p1.get(), p, BN_value_one()) &&
            BN_sub(q1.get(), q, BN_value_one()) &&
            BN_mul(phi.get(), p1.get(), q1.get(), ctx.get()) &&
            BN_mod_inverse(d.get(), e, phi.get(), ctx.get()) &&
            BN_mod(dmp1.get(), d.get(), p1.get(), ctx.get()) &&
            BN_mod(dmq1.get(), d.get(), q1.get(), ctx.get()) &&
            BN_mod_inverse(iqmp.get(), q, p, ctx.get()),
        "RSA numbers");
  // The eight numbers go to the builder under the library's RSA parameter names, with factors and
  // exponents in p-then-q order, and come back as a full key pair.
  param_bld_ptr builder(OSSL_PARAM_BLD_new());
  check(OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) &&
            OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e) &&
            OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) &&
            OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p) &&
            OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q) &&
            OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                   dmp1.get()) &&
            OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2,
                                   dmq1.get()) &&
            OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
                                   iqmp.get()),
        "RSA parameters");
  return key_from_params(builder.get(), EVP_PKEY_KEYPAIR);
}

// Only n and e are set, so the key can go into a certificate but cannot sign one.
pkey_ptr rsa_public(const BIGNUM* n, const BIGNUM* e) {
  param_bld_ptr builder(OSSL_PARAM_BLD_new());
  check(OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n) &&
            OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e),
        "RSA public parameters");
  return key_from_params(builder.get(), EVP_PKEY_PUBLIC_KEY);
}

// A P-256 key, made in one call.
pkey_ptr ec_key() {
  pkey_ptr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "EC key generation");
  return key;
}

// DSA needs domain parameters first. 1024-bit parameters are generated, owned_params frees them
// when the function returns, and the key is generated from a context built on them.
pkey_ptr dsa_key() {
  pkey_ctx_ptr param_ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
  EVP_PKEY* params = nullptr;
  check(param_ctx && EVP_PKEY_paramgen_init(param_ctx.get()) == 1 &&
            EVP_PKEY_CTX_set_dsa_paramgen_bits(param_ctx.get(), 1024) == 1 &&
            EVP_PKEY_paramgen(param_ctx.get(), &params) == 1,
        "DSA parameters");
  pkey_ptr owned_params(params);
  pkey_ctx_ptr key_ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr));
  EVP_PKEY* key = nullptr;
  check(key_ctx && EVP_PKEY_keygen_init(key_ctx.get()) == 1 &&
            EVP_PKEY_keygen(key_ctx.get(), &key) == 1,
        "DSA key generation");
  return pkey_ptr(key);
}

// Issuer and subject are the same name, with each entry added as UTF-8 text, so the certificate is
// self-issued even when another key signs it. It has version 3, serial 4711 and validity from now
// for 365 days (86400 seconds a day). It is signed with SHA-256 by `signer`, or by the subject key
// when `signer` is null.
x509_ptr certificate(EVP_PKEY* subject_key, const name_entries& subject,
                     EVP_PKEY* signer) {
  x509_ptr cert(X509_new());
  name_ptr name(X509_NAME_new());
  check(cert && name, "certificate");
  for (const auto& [field, value] : subject) {
    check(X509_NAME_add_entry_by_txt(
              name.get(), field.c_str(), MBSTRING_UTF8,
              reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1,
          "subject entry");
  }
  check(X509_set_version(cert.get(), X509_VERSION_3) == 1 &&
            ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 4711) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365) != nullptr &&
            X509_set_subject_name(cert.get(), name.get()) == 1 &&
            X509_set_issuer_name(cert.get(), name.get()) == 1 &&
            X509_set_pubkey(cert.get(), subject_key) == 1,
        "certificate fields");
  check(X509_sign(cert.get(), signer != nullptr ? signer : subject_key, EVP_sha256()) > 0,
        "certificate signature");
  return cert;
}

// PKCS#1 forms use the "type-specific" structure, and PKCS#8 forms use PrivateKeyInfo or
// EncryptedPrivateKeyInfo. The DES form loads the legacy algorithms before encoding with DES-CBC.
// Only public_pkcs1_der leaves out the private numbers.
std::string encode_key(EVP_PKEY* key, key_form form, const std::string& pass) {
  switch (form) {
    case key_form::pkcs1_pem:
      return encode(key, EVP_PKEY_KEYPAIR, "PEM", "type-specific", "");
    case key_form::pkcs8_pem:
      return encode(key, EVP_PKEY_KEYPAIR, "PEM", "PrivateKeyInfo", "");
    case key_form::encrypted_pkcs8_pem:
      return encode(key, EVP_PKEY_KEYPAIR, "PEM", "EncryptedPrivateKeyInfo", pass);
    case key_form::encrypted_pkcs1_pem:
      return encode(key, EVP_PKEY_KEYPAIR, "PEM", "type-specific", pass);
    case key_form::des_pkcs1_pem:
      load_legacy_algorithms();
      return encode(key, EVP_PKEY_KEYPAIR, "PEM", "type-specific", pass, "DES-CBC");
    case key_form::md5_des_pkcs8_pem:
      return md5_des_pkcs8_pem(key, pass);
    case key_form::pkcs1_der:
      return encode(key, EVP_PKEY_KEYPAIR, "DER", "type-specific", "");
    case key_form::pkcs8_der:
      return encode(key, EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", "");
    case key_form::public_pkcs1_der:
      return encode(key, EVP_PKEY_PUBLIC_KEY, "DER", "type-specific", "");
  }
  // Reached only for a value outside the enumeration.
  throw std::logic_error("unknown key form");
}

std::string cert_pem(X509* cert) {
  bio_ptr out(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(out.get(), cert) == 1, "certificate PEM");
  return drain(out.get());
}

std::string cert_der(X509* cert) {
  bio_ptr out(BIO_new(BIO_s_mem()));
  check(i2d_X509_bio(out.get(), cert) == 1, "certificate DER");
  return drain(out.get());
}

// Given a null pointer, i2d_X509_NAME allocates the buffer. The bytes are copied out and the
// buffer freed; a negative length throws.
std::string subject_der(X509* cert) {
  unsigned char* der = nullptr;
  int length = i2d_X509_NAME(X509_get_subject_name(cert), &der);
  check(length >= 0, "subject DER");
  std::string result(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return result;
}

// Frees the bags not yet closed into a safe and every safe added so far.
bundle_builder::~bundle_builder() {
  sk_PKCS12_SAFEBAG_pop_free(bags_, PKCS12_SAFEBAG_free);
  sk_PKCS7_pop_free(safes_, PKCS7_free);
}

// The legacy algorithms are loaded as soon as a builder exists, before any bag or safe is
// encrypted.
bundle_builder::bundle_builder(std::string password, int iterations)
    : password_(std::move(password)), iterations_(iterations) {
  load_legacy_algorithms();
}

// With shrouded false the cipher is -1 and the key goes in as a plain key bag. Otherwise it is
// encrypted with the builder's password and iteration count. PKCS12_add_key creates bags_ when it
// is null and appends the bag to it.
void bundle_builder::add_key(EVP_PKEY* key, bool shrouded, encryption how,
                             const std::string& key_id) {
  PKCS12_SAFEBAG* bag = PKCS12_add_key(
      &bags_, key, 0, iterations_, shrouded ? key_cipher(how) : -1, password_.c_str());
  check(bag != nullptr, "key bag");
  add_key_id(bag, key_id);
}

// PKCS12_add_cert likewise creates or extends bags_. A given ID ties this certificate to the key
// bag that carries the same ID.
void bundle_builder::add_cert(X509* cert, const std::string& key_id) {
  PKCS12_SAFEBAG* bag = PKCS12_add_cert(&bags_, cert);
  check(bag != nullptr, "certificate bag");
  add_key_id(bag, key_id);
}

// A certificate bag whose certificate type is an object identifier the
// library does not know (…9.22.99 instead of …9.22.1 for X.509).
void bundle_builder::add_cert_of_other_type(X509* cert, const std::string& key_id) {
  // The bag is built alone, written as DER and searched for the 12 bytes of x509_type. Only their
  // last byte (at + 11) is rewritten, so the length is unchanged and `length` still fits the
  // patched DER, which is decoded into a new bag. The first bag is freed by its owner.
  library_ptr<PKCS12_SAFEBAG, PKCS12_SAFEBAG_free> bag(PKCS12_SAFEBAG_create_cert(cert));
  check(bag != nullptr, "certificate bag");
  add_key_id(bag.get(), key_id);
  unsigned char* der = nullptr;
  int length = i2d_PKCS12_SAFEBAG(bag.get(), &der);
  check(length > 0, "bag DER");
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  const std::string x509_type("\x06\x0a\x2a\x86\x48\x86\xf7\x0d\x01\x09\x16\x01", 12);
  size_t at = bytes.find(x509_type);
  check(at != std::string::npos, "certificate type in bag");
  bytes[at + 11] = 0x63;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  PKCS12_SAFEBAG* patched = d2i_PKCS12_SAFEBAG(nullptr, &p, length);
  check(patched != nullptr, "patched bag");
  // The bag goes straight onto the stack, so the stack is created here when this is the first bag.
  if (bags_ == nullptr) {
    bags_ = sk_PKCS12_SAFEBAG_new_null();
  }
  sk_PKCS12_SAFEBAG_push(bags_, patched);
}

void bundle_builder::add_key_of_unknown_algorithm(bool shrouded, encryption how) {
  // A PKCS#8 info is built with an algorithm given in dotted form (OBJ_txt2obj with 1 takes
  // numbers only), a NULL parameter and the 4 key bytes. The set0 call hands `key` to the info.
  p8_info_ptr info(PKCS8_PRIV_KEY_INFO_new());
  unsigned char* key = static_cast<unsigned char*>(OPENSSL_malloc(4));
  check(info && key, "key information");
  memcpy(key, "\x04\x02\x01\x02", 4);
  check(PKCS8_pkey_set0(info.get(), OBJ_txt2obj("1.3.6.1.4.1.55555.1", 1), 0, V_ASN1_NULL,
                        nullptr, key, 4) == 1,
        "unknown key algorithm");
  // The shrouded bag encrypts from info, which is then freed at scope end. The plain bag takes
  // info itself, hence release.
  PKCS12_SAFEBAG* bag = shrouded ? PKCS12_SAFEBAG_create_pkcs8_encrypt(
                                       key_cipher(how), password_.c_str(), -1, nullptr, 0,
                                       iterations_, info.get())
                                 : PKCS12_SAFEBAG_create0_p8inf(info.release());
  check(bag != nullptr, "key bag of an unknown algorithm");
  if (bags_ == nullptr) {
    bags_ = sk_PKCS12_SAFEBAG_new_null();
  }
  sk_PKCS12_SAFEBAG_push(bags_, bag);
}

// The value goes into a secret bag whose type is plain data.
void bundle_builder::add_secret(const std::string& value) {
  check(PKCS12_add_secret(&bags_, NID_pkcs7_data,
                          reinterpret_cast<const unsigned char*>(value.data()),
                          static_cast<int>(value.size())) != nullptr,
        "secret bag");
}

// encryption::none gives a plain data content info; any other value gives one encrypted under
// safe_cipher. Every bag added since the last close goes into this one safe, and bags_ is emptied
// so the next bag starts a new safe.
void bundle_builder::close_safe(encryption how) {
  int nid = how == encryption::none ? -1 : safe_cipher(how);
  check(PKCS12_add_safe(&safes_, bags_, nid, iterations_, password_.c_str()) == 1,
        "content info");
  sk_PKCS12_SAFEBAG_pop_free(bags_, PKCS12_SAFEBAG_free);
  bags_ = nullptr;
}

// A content type of 0 packs the safes as plain data.
std::string bundle_builder::der(mac_kind mac, bool sha1_mac) {
  pkcs12_ptr bundle(PKCS12_add_safes(safes_, 0));
  check(bundle != nullptr, "bundle");
  if (mac != mac_kind::none) {
    // mac_kind::password keys the MAC with the password (length -1 means its string length); the
    // other kind passes no password. The MAC uses the library's default iteration count, and SHA-1
    // only when asked, else SHA-256.
    const char* pass = mac == mac_kind::password ? password_.c_str() : nullptr;
    int pass_length = mac == mac_kind::password ? -1 : 0;
    check(PKCS12_set_mac(bundle.get(), pass, pass_length, nullptr, 0, PKCS12_DEFAULT_ITER,
                         sha1_mac ? EVP_sha1() : EVP_sha256()) == 1,
          "bundle MAC");
  }
  bio_ptr out(BIO_new(BIO_s_mem()));
  check(i2d_PKCS12_bio(out.get(), bundle.get()) == 1, "bundle DER");
  return drain(out.get());
}

// Rewrites the iteration counts of a finished bundle, where 0 leaves the contents and key counts
// unchanged. Encrypted content infos only get new parameters and are copied as they are. Plain
// ones are unpacked so that their shrouded key bags get new key parameters, then repacked.
// Shrouded keys inside encrypted contents are not reached.
std::string with_iterations(const std::string& bundle, int mac, int contents, int keys) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bundle.data());
  pkcs12_ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bundle.size())));
  check(p12 != nullptr, "bundle to change");
  content_infos_ptr infos(PKCS12_unpack_authsafes(p12.get()));
  check(infos != nullptr, "contents to change");
  content_infos_ptr changed(sk_PKCS7_new_null());
  for (int i = 0; i < sk_PKCS7_num(infos.get()); ++i) {
    PKCS7* info = sk_PKCS7_value(infos.get(), i);
    if (OBJ_obj2nid(info->type) == NID_pkcs7_encrypted) {
      if (contents != 0) {
        set_iterations(info->d.encrypted->enc_data->algorithm, contents);
      }
      // PKCS7_dup is used because infos frees its own entries when it goes out of scope.
      sk_PKCS7_push(changed.get(), PKCS7_dup(info));
      continue;
    }
    safe_bags_ptr bags(PKCS12_unpack_p7data(info));
    check(bags != nullptr, "bags to change");
    for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
      PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
      if (keys != 0 && PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
        X509_ALGOR* algorithm = nullptr;
        X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(bag)), &algorithm,
                      nullptr);
        set_iterations(algorithm, keys);
      }
    }
    sk_PKCS7_push(changed.get(), PKCS12_pack_p7data(bags.get()));
  }
  check(PKCS12_pack_authsafes(p12.get(), changed.get()) == 1, "changed contents");
  // A nonzero `mac` becomes the MAC's count through PKCS12_setup_mac, which records a new salt and
  // count but computes no MAC value. 0 gives a MAC computed over the repacked contents with an
  // empty password and 2048 iterations.
  if (mac != 0) {
    check(PKCS12_setup_mac(p12.get(), mac, nullptr, 0, EVP_sha256()) == 1, "MAC count");
  } else {
    check(PKCS12_set_mac(p12.get(), "", 0, nullptr, 0, 2048, EVP_sha256()) == 1, "MAC");
  }
  bio_ptr out(BIO_new(BIO_s_mem()));
  check(i2d_PKCS12_bio(out.get(), p12.get()) == 1, "changed bundle");
  return drain(out.get());
}

// The user certificate (ID "key-1") and the CA certificate go in one safe, encrypted as `how`. The
// shrouded key with the same ID goes in a second, plain safe. The MAC is keyed with the password
// and uses SHA-1 only for encryption::legacy.
std::string simple_bundle(EVP_PKEY* key, X509* cert, X509* ca_cert,
                          const std::string& password, encryption how) {
  bundle_builder builder(password);
  builder.add_cert(cert, "key-1");
  builder.add_cert(ca_cert, "");
  builder.close_safe(how);
  builder.add_key(key, true, how, "key-1");
  builder.close_safe(encryption::none);
  return builder.der(mac_kind::password, how == encryption::legacy);
}

}  // namespace fixtures

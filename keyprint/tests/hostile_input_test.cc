// SPDX-License-Identifier: GPL-3.0-or-later
// Files made to keep keyprint busy or to fill its memory: each is refused
// with its error line, quickly and in little memory, as the test measures
// of the process itself.

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "der_items.h"
#include "fixtures.h"
#include "keyprint_test_support.h"

namespace {

using fixtures::encryption;

// Just enough DER to build structures the library would not make.
std::string der_length(size_t length) {
  if (length < 0x80) {
    return std::string(1, static_cast<char>(length));
  }
  std::string bytes;
  for (; length > 0; length >>= 8) {
    bytes.insert(bytes.begin(), static_cast<char>(length & 0xFF));
  }
  return static_cast<char>(0x80 | bytes.size()) + bytes;
}
std::string der(char tag, const std::string& content) {
  return tag + der_length(content.size()) + content;
}
std::string integer(const std::string& magnitude) {
  bool top_bit = (static_cast<unsigned char>(magnitude[0]) & 0x80) != 0;
  return der(0x02, (top_bit ? std::string(1, '\0') : "") + magnitude);
}
std::string small(int value) {
  return der(0x02, std::string(1, static_cast<char>(value)));
}

// A PKCS#1 RSAPrivateKey of small numbers, with the given modulus and
// exponent and `other_primes` further primes.
std::string pkcs1(const std::string& modulus, const std::string& exponent,
                  int other_primes) {
  std::string body =
      small(other_primes > 0 ? 1 : 0) + integer(modulus) + integer(exponent);
  for (int i = 0; i < 6; ++i) {
    body += small(3 + i);
  }
  if (other_primes > 0) {
    std::string others;
    const std::string one = der(0x30, small(7) + small(9) + small(11));
    for (int i = 0; i < other_primes; ++i) {
      others += one;
    }
    body += der(0x30, others);
  }
  return der(0x30, body);
}

std::string pem(const char* label, const std::string& der_bytes) {
  bio_ptr out(BIO_new(BIO_s_mem()));
  PEM_write_bio(out.get(), label, "",
                reinterpret_cast<const unsigned char*>(der_bytes.data()),
                static_cast<long>(der_bytes.size()));
  char* data = nullptr;
  long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

// An encrypted PKCS#8 key: its scheme `algorithm`, and `sealed`.
X509_SIG* sealed_key(const X509_ALGOR* algorithm, const std::string& sealed) {
  X509_SIG* sig = X509_SIG_new();
  X509_ALGOR* slot = nullptr;
  ASN1_OCTET_STRING* data = nullptr;
  X509_SIG_getm(sig, &slot, &data);
  X509_ALGOR_copy(slot, algorithm);
  ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char*>(sealed.data()),
                        static_cast<int>(sealed.size()));
  return sig;
}

// Noise for ciphertext: nothing may get as far as decrypting it.
const std::string noise = "0123456789abcdef";

// An encrypted PKCS#8 key in PEM whose scheme is `algorithm`, over noise.
std::string encrypted_pem(X509_ALGOR* algorithm) {
  library_ptr<X509_SIG, X509_SIG_free> sig(sealed_key(algorithm, noise));
  unsigned char* out = nullptr;
  int length = i2d_X509_SIG(sig.get(), &out);
  std::string bytes(reinterpret_cast<char*>(out), static_cast<size_t>(length));
  OPENSSL_free(out);
  return pem("ENCRYPTED PRIVATE KEY", bytes);
}

using algor_ptr = library_ptr<X509_ALGOR, X509_ALGOR_free>;

algor_ptr scrypt(uint64_t n, uint64_t r, uint64_t p, std::string salt = "") {
  return algor_ptr(PKCS5_pbe2_set_scrypt(
      EVP_aes_256_cbc(),
      salt.empty() ? nullptr : reinterpret_cast<unsigned char*>(salt.data()),
      static_cast<int>(salt.size()), nullptr, n, r, p));
}
algor_ptr pbkdf2(int iterations, int prf) {
  return algor_ptr(
      PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), iterations, nullptr, 0, nullptr, prf));
}

// The DER of a bundle of `safes`, which it takes, with the empty
// password's MAC.
std::string bundle_of_safes(STACK_OF(PKCS7) * safes) {
  pkcs12_ptr bundle(PKCS12_init(NID_pkcs7_data));
  PKCS12_pack_authsafes(bundle.get(), safes);
  sk_PKCS7_pop_free(safes, PKCS7_free);
  PKCS12_set_mac(bundle.get(), "", 0, nullptr, 0, 2048, EVP_sha256());
  unsigned char* out = nullptr;
  int length = i2d_PKCS12(bundle.get(), &out);
  std::string bytes(reinterpret_cast<char*>(out), static_cast<size_t>(length));
  OPENSSL_free(out);
  return bytes;
}

// A bundle in clear, MAC made with the empty password, of `count` bags
// that `make` makes.
std::string bundle_of(const std::function<PKCS12_SAFEBAG*()>& make, int count = 1) {
  STACK_OF(PKCS12_SAFEBAG)* bags = sk_PKCS12_SAFEBAG_new_null();
  for (int i = 0; i < count; ++i) {
    sk_PKCS12_SAFEBAG_push(bags, make());
  }
  STACK_OF(PKCS7)* safes = sk_PKCS7_new_null();
  sk_PKCS7_push(safes, PKCS12_pack_p7data(bags));
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  return bundle_of_safes(safes);
}

// A bundle whose one shrouded key bag has the scheme `algorithm` over
// noise.
std::string bundle_with_sealed_key(X509_ALGOR* algorithm) {
  return bundle_of(
      [&] { return PKCS12_SAFEBAG_create0_pkcs8(sealed_key(algorithm, noise)); });
}

// A PKCS#8 PrivateKeyInfo of an RSA key, in DER, with `attributes`.
std::string pkcs8(const std::string& key, const std::string& attributes = "") {
  const std::string rsa_encryption("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01", 11);
  return der(0x30, small(0) + der(0x30, rsa_encryption + std::string("\x05\x00", 2)) +
                       der(0x04, key) + attributes);
}

// A key bag in clear of the PKCS#8 DER `info`.
PKCS12_SAFEBAG* key_bag(const std::string& info) {
  const auto* at = reinterpret_cast<const unsigned char*>(info.data());
  return PKCS12_SAFEBAG_create0_p8inf(
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &at, static_cast<long>(info.size())));
}

// A shrouded key bag of the PKCS#8 DER `info`, encrypted with the empty
// password in one cheap iteration, without the library decoding it.
PKCS12_SAFEBAG* shrouded_key_bag(const std::string& info) {
  algor_ptr scheme = pbkdf2(1, NID_hmacWithSHA256);
  unsigned char* sealed = nullptr;
  int length = 0;
  PKCS12_pbe_crypt_ex(
      scheme.get(), "", 0, reinterpret_cast<const unsigned char*>(info.data()),
      static_cast<int>(info.size()), &sealed, &length, 1, nullptr, nullptr);
  X509_SIG* sig = sealed_key(scheme.get(), std::string(reinterpret_cast<char*>(sealed),
                                                       static_cast<size_t>(length)));
  OPENSSL_free(sealed);
  return PKCS12_SAFEBAG_create0_pkcs8(sig);
}

// `unit` `count` times over.
std::string repeated(const std::string& unit, size_t count) {
  std::string all;
  all.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) {
    all += unit;
  }
  return all;
}

// `count` empty OCTET STRINGs.
std::string empty_strings(size_t count) {
  return repeated(std::string("\x04\x00", 2), count);
}

// The DER certificate `cert` with `count` empty extensions and a noise
// signature: enough for the library to decode it; `parameters`, where
// given, replace those of its signature algorithm's first mention.
std::string with_extensions(X509* cert, size_t count,
                            const std::string& parameters = "") {
  unsigned char* tbs = nullptr;
  int tbs_length = i2d_re_X509_tbs(cert, &tbs);
  const unsigned char* content = tbs;
  long content_length = 0;
  int tag = 0;
  int tag_class = 0;
  ASN1_get_object(&content, &content_length, &tag, &tag_class, tbs_length);
  std::string fields(reinterpret_cast<const char*>(content),
                     static_cast<size_t>(content_length));
  OPENSSL_free(tbs);
  const std::string extensions =
      repeated(std::string("\x30\x07\x06\x03\x55\x1d\x0e\x04\x00", 9), count);
  unsigned char* algorithm = nullptr;
  int algorithm_length = i2d_X509_ALGOR(X509_get0_tbs_sigalg(cert), &algorithm);
  std::string signed_with(reinterpret_cast<char*>(algorithm),
                          static_cast<size_t>(algorithm_length));
  OPENSSL_free(algorithm);
  if (!parameters.empty()) {
    const std::string oid = signed_with.substr(2, signed_with.size() - 4);
    fields.replace(fields.find(signed_with), signed_with.size(),
                   der(0x30, oid + parameters));
  }
  return der(0x30,
             der(0x30, fields + der(static_cast<char>(0xa3), der(0x30, extensions))) +
                 signed_with + der(0x03, std::string(65, '\0')));
}

// A bundle of a few megabytes with the length of its authenticated safe in
// 12 bytes, padded with zeros: BER that the library reads. The bundle's
// header and the safe's are each of 5 bytes, after a version of 3.
std::string with_padded_safe(const std::string& bundle) {
  return der(0x30,
             bundle.substr(5, 3) + "\x30\x8c" + std::string(9, '\0') + bundle.substr(10));
}

// `levels` SEQUENCEs, each in the one before.
std::string nested(int levels) {
  return levels == 0 ? std::string() : der(0x30, nested(levels - 1));
}

// A bundle whose one content is a PKCS#7 signedData, or the `type` given,
// of `count` copies of `cert`, which the library decodes with their keys.
std::string bundle_of_signed_data(X509* cert, int count, int type = NID_pkcs7_signed) {
  PKCS7* signed_data = PKCS7_new();
  PKCS7_set_type(signed_data, type);
  if (type == NID_pkcs7_signed) {
    PKCS7_content_new(signed_data, NID_pkcs7_data);
  } else {
    ASN1_OCTET_STRING* iv = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(iv, reinterpret_cast<const unsigned char*>("01234567"), 8);
    X509_ALGOR_set0(signed_data->d.signed_and_enveloped->enc_data->algorithm,
                    OBJ_nid2obj(NID_des_ede3_cbc), V_ASN1_OCTET_STRING, iv);
  }
  for (int i = 0; i < count; ++i) {
    PKCS7_add_certificate(signed_data, cert);
  }
  STACK_OF(PKCS7)* safes = sk_PKCS7_new_null();
  sk_PKCS7_push(safes, signed_data);
  return bundle_of_safes(safes);
}

// The DER of a certificate, signed by `signer`, for the RSA public key of
// a random modulus of `modulus_bits` bits and exponent of `exponent_bytes`.
std::string certificate_with_key(EVP_PKEY* signer, int modulus_bits, int exponent_bytes) {
  bignum_ptr n(BN_new());
  bignum_ptr e(BN_new());
  BN_rand(n.get(), modulus_bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
  BN_rand(e.get(), exponent_bytes * 8, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
  pkey_ptr key = fixtures::rsa_public(n.get(), e.get());
  x509_ptr cert = fixtures::certificate(key.get(), {{"CN", "big"}}, signer);
  return fixtures::cert_der(cert.get());
}

// The DER of a certificate for an EC key whose curve is spelt out and
// whose point is compressed, which the library decodes slowly.
std::string certificate_with_explicit_curve() {
  pkey_ptr key = fixtures::ec_key();
  EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_ENCODING,
                                 OSSL_PKEY_EC_ENCODING_EXPLICIT);
  EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                 OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_COMPRESSED);
  x509_ptr cert = fixtures::certificate(key.get(), {{"CN", "explicit"}});
  return fixtures::cert_der(cert.get());
}

// A bundle in clear whose key bag's attribute holds 1.9 million items, with
// the bundle's own length padded: hundreds of megabytes decoded.
std::string padded_bundle_of_items() {
  return with_padded_safe(bundle_of([] {
    return key_bag(pkcs8(pkcs1("\x7f", "\x03", 0),
                         der(static_cast<char>(0xa0),
                             der(0x30, std::string("\x06\x03\x55\x04\x03", 5) +
                                           der(0x31, empty_strings(1'900'000))))));
  }));
}

// A file of `size` bytes that starts with `head`, the rest a hole.
std::string sparse_file(const std::string& path, const std::string& head, off_t size) {
  write_file(path, head);
  EXPECT_EQ(truncate(path.c_str(), size), 0);
  return path;
}

TEST(HostileInput, RefusedQuicklyInLittleMemory) {
  temp_dir dir;
  auto file = [&](const std::string& name, const std::string& contents) {
    write_file(dir.file(name), contents);
    return dir.file(name);
  };
  // A large file is made in a child, so that this process stays small: a
  // program's peak memory, as the system counts it, starts with that of
  // the process it was forked from.
  auto made_apart = [&](const std::string& name,
                        const std::function<std::string()>& make) {
    pid_t child = fork();
    if (child == 0) {
      write_file(dir.file(name), make());
      _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0) << name;
    return dir.file(name);
  };
  pkey_ptr rsa = fixtures::rsa_key(1024);
  pkey_ptr dsa = fixtures::dsa_key();
  x509_ptr cert = fixtures::certificate(rsa.get(), {{"CN", "leaf"}});
  std::string aes = fixtures::simple_bundle(rsa.get(), cert.get(), cert.get(), "",
                                            encryption::pbes2_aes);
  fixtures::bundle_builder dsa_bundle("");
  dsa_bundle.add_key(dsa.get(), false, encryption::none, "k");
  dsa_bundle.close_safe(encryption::none);
  const std::string big_modulus(16384 / 8 + 1, '\x7f');
  const std::string big_exponent(65536, '\x01');
  const std::string traditional =
      "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
      "DEK-Info: DES-EDE3-CFB1,0102030405060708\n\n" +
      std::string(76, 'A') + "\n-----END RSA PRIVATE KEY-----\n";
  std::string encrypted_cert = traditional;
  for (const char* from : {"BEGIN RSA PRIVATE KEY", "END RSA PRIVATE KEY"}) {
    std::string to = std::string(from).substr(0, 4) == "BEGI" ? "BEGIN CERTIFICATE"
                                                              : "END CERTIFICATE";
    encrypted_cert.replace(encrypted_cert.find(from), strlen(from), to);
  }

  const std::string tiny_key = pkcs8(pkcs1("\x7f", "\x03", 0));
  const std::string key_pem =
      fixtures::encode_key(rsa.get(), fixtures::key_form::pkcs1_pem);
  // Blank lines before a PEM block, to make the file `size` bytes long.
  auto padded_to = [](size_t size, const std::string& block) {
    return std::string(size - block.size(), '\n') + block;
  };
  const std::string costly = "Error key derivation too costly\n";
  const std::string too_many_items =
      "Error more than 200000 ASN.1 items in one structure\n";
  const std::string too_large = "Error RSA key too large\n";
  const std::string unreadable = "Error reading RSA private key\n";
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string path;
    std::string err_after_name;  // the line after "PATH: ", queued errors cut off;
                                 // "" for none
    int status;
  } cases[] = {
      {"bundle, shrouded key with scrypt p=15,000",
       {"-k", "--type=pkcs12"},
       file("scrypt.p12", bundle_with_sealed_key(scrypt(16384, 8, 15000).get())),
       costly,
       1},
      {"PEM key, scrypt N=2, p=8,000, salt of 700 KB",
       {"-k", "--type=rsa"},
       made_apart("salt.pem",
                  [] {
                    return encrypted_pem(
                        scrypt(2, 1, 8000, std::string(700'000, 's')).get());
                  }),
       costly,
       1},
      {"bundle, 1,000 tiny key bags",
       {"-c", "--type=pkcs12"},
       file("bags.p12", bundle_of([&] { return key_bag(tiny_key); }, 1000)),
       "",
       0},
      {"bundle, 1,001 tiny key bags",
       {"-c", "--type=pkcs12"},
       file("more-bags.p12", bundle_of([&] { return key_bag(tiny_key); }, 1001)),
       "Error more than 1000 keys and certificates\n",
       1},
      {"bundle, a key bag of 1.9 million empty OCTET STRINGs",
       {"-c", "--type=pkcs12"},
       made_apart("items.p12",
                  [] {
                    return bundle_of([] {
                      return key_bag(pkcs8(der(0x30, empty_strings(1'900'000))));
                    });
                  }),
       too_many_items,
       1},
      {"bundle, a shrouded key whose attribute holds 1.9 million items",
       {"-c", "--type=pkcs12"},
       made_apart("attributes.p12",
                  [] {
                    return bundle_of([] {
                      return shrouded_key_bag(
                          pkcs8(pkcs1("\x7f", "\x03", 0),
                                der(static_cast<char>(0xa0),
                                    der(0x30, std::string("\x06\x03\x55\x04\x03", 5) +
                                                  der(0x31, empty_strings(1'900'000))))));
                    });
                  }),
       too_many_items,
       1},
      {"DER certificate of 440,000 empty extensions",
       {"-c", "--format=DER"},
       made_apart("extensions.der", [&] { return with_extensions(cert.get(), 440'000); }),
       too_many_items,
       1},
      {"PEM key, scrypt p=15,000",
       {"-k", "--type=rsa"},
       file("scrypt.pem", encrypted_pem(scrypt(16384, 8, 15000).get())),
       costly,
       1},
      {"PEM key, PBKDF2-SHA256 2^31-1 iterations",
       {"-k", "--type=rsa"},
       file("pbkdf2.pem", encrypted_pem(pbkdf2(INT32_MAX, NID_hmacWithSHA256).get())),
       costly,
       1},
      {"bundle, MAC of 10^7 iterations",
       {"-k", "--type=pkcs12"},
       file("mac.p12", fixtures::with_iterations(aes, 10'000'000, 0, 0)),
       costly,
       1},
      {"bundle, shrouded keys of 10^7 iterations",
       {"-k", "--type=pkcs12"},
       file("keys.p12", fixtures::with_iterations(aes, 0, 0, 10'000'000)),
       costly,
       1},
      {"one shrouded key, PBKDF2-SHA224 10^7 iterations",
       {"-k", "--type=pkcs12"},
       file("sha224.p12",
            bundle_with_sealed_key(pbkdf2(10'000'000, NID_hmacWithSHA224).get())),
       costly,
       1},
      {"DSA key as --type=rsa",
       {"-k", "--type=rsa"},
       file("dsa.pem", fixtures::encode_key(dsa.get(), fixtures::key_form::pkcs8_pem)),
       unreadable,
       1},
      {"DSA key in a key bag",
       {"-k", "--type=pkcs12"},
       file("dsa.p12", dsa_bundle.der(fixtures::mac_kind::password)),
       "Error getting RSA key\n",
       1},
      {"RSA key, 20,000 other primes",
       {"-k", "--type=rsa"},
       file("primes.pem", pem("RSA PRIVATE KEY", pkcs1("\x7f", "\x03", 20000))),
       too_large,
       1},
      {"RSA key, 49,000 other primes",
       {"-k", "--type=rsa", "--format=DER"},
       file("primes.der", pkcs1("\x7f", "\x03", 49000)),
       too_large,
       1},
      {"RSA key, 5 primes",
       {"-k", "--type=rsa", "--format=DER"},
       file("five.der", pkcs1("\x7f", "\x03", 3)),
       "Error RSA key with more than two primes\n",
       1},
      {"RSA key, 6 primes",
       {"-k", "--type=rsa", "--format=DER"},
       file("six.der", pkcs1("\x7f", "\x03", 4)),
       too_large,
       1},
      {"RSA key, modulus of 16,384 bits",
       {"-k", "--type=rsa", "--format=DER"},
       file("largest.der", pkcs1(std::string(16384 / 8, '\xff'), "\x03", 0)),
       "",
       0},
      {"RSA key, exponent of 65,535 bytes",
       {"-k", "--type=rsa", "--format=DER"},
       file("longest.der", pkcs1("\x7f", std::string(65535, '\x01'), 0)),
       "",
       0},
      {"RSA key, modulus of 16,392 bits",
       {"-k", "--type=rsa"},
       file("modulus.pem", pem("RSA PRIVATE KEY", pkcs1(big_modulus, "\x03", 0))),
       too_large,
       1},
      {"RSA key, exponent of 65,536 bytes",
       {"-k", "--type=rsa", "--format=DER"},
       file("exponent.der", pkcs1("\x7f", big_exponent, 0)),
       too_large,
       1},
      {"traditional PEM, DES-EDE3-CFB1",
       {"-k", "--type=rsa"},
       file("cfb1.pem", traditional),
       unreadable,
       1},
      {"encrypted PEM certificate",
       {"-c"},
       file("cert.pem", encrypted_cert),
       "Error reading X509 certificate\n",
       1},
      {"PEM key of 200 MB",
       {"-k", "--type=rsa"},
       sparse_file(dir.file("big.pem"), "-----BEGIN RSA PRIVATE KEY-----\n", 200 << 20),
       "Error file larger than 1 MiB\n",
       1},
      {"DER certificate claiming 1 GB",
       {"-c", "--format=DER"},
       sparse_file(dir.file("big.der"), "\x30\x84\x40\x00\x00\x00", 1 << 30),
       "Error file larger than 4 MiB\n",
       1},
      {"PEM key of 1 MiB",
       {"-k", "--type=rsa"},
       file("mib.pem", padded_to(1 << 20, key_pem)),
       "",
       0},
      {"PEM key of 1 MiB and a byte",
       {"-k", "--type=rsa"},
       file("mib1.pem", padded_to((1 << 20) + 1, key_pem)),
       "Error file larger than 1 MiB\n",
       1},
      {"DER certificate of 4 MiB",
       {"-c", "--format=DER"},
       sparse_file(dir.file("four.der"), fixtures::cert_der(cert.get()), 4 << 20),
       "",
       0},
      {"DER certificate of 4 MiB and a byte",
       {"-c", "--format=DER"},
       sparse_file(dir.file("four1.der"), fixtures::cert_der(cert.get()), (4 << 20) + 1),
       "Error file larger than 4 MiB\n",
       1},
      {"bundle of 4 MiB",
       {"-c", "--type=pkcs12"},
       sparse_file(dir.file("four.p12"), aes, 4 << 20),
       "",
       0},
      {"bundle of 4 MiB and a byte",
       {"-c", "--type=pkcs12"},
       sparse_file(dir.file("four1.p12"), aes, (4 << 20) + 1),
       "Error file larger than 4 MiB\n",
       1},
      {"bundle of 46 MB",
       {"-c", "--type=pkcs12"},
       sparse_file(dir.file("big.p12"), "\x30\x84\x02\xe0\x00\x00", 46 << 20),
       "Error file larger than 4 MiB\n",
       1},
      // Counted as the library reads them: padded lengths, long tags, and
      // what lies deep in a field the library keeps as bytes.
      {"bundle of 1.9 million attribute items, its length padded",
       {"-c", "--type=pkcs12"},
       made_apart("padded.p12", padded_bundle_of_items),
       too_many_items,
       1},
      {"DER certificate of 440,000 extensions after a long tag",
       {"-c", "--format=DER"},
       made_apart("tag.der",
                  [&] {
                    return with_extensions(
                        cert.get(), 440'000,
                        std::string("\x9f\x80\x80\x80\x80\x01\x00", 7));
                  }),
       too_many_items,
       1},
      {"DER certificate, parameters nested 70 deep",
       {"-c", "--format=DER"},
       file("deep.der", with_extensions(cert.get(), 1, nested(70))),
       "Error ASN.1 nested more than 64 deep\n",
       1},
      {"bundle, signedData of 1,000 certificates",
       {"-c", "--type=pkcs12"},
       file("signed.p12", bundle_of_signed_data(cert.get(), 1000)),
       "",
       0},
      {"bundle, signedData of 1,001 certificates",
       {"-c", "--type=pkcs12"},
       file("signed1.p12", bundle_of_signed_data(cert.get(), 1001)),
       "Error more than 1000 keys and certificates\n",
       1},
      {"bundle, signedAndEnveloped of 1,001 certificates",
       {"-c", "--type=pkcs12"},
       file("enveloped1.p12",
            bundle_of_signed_data(cert.get(), 1001, NID_pkcs7_signedAndEnveloped)),
       "Error more than 1000 keys and certificates\n",
       1},
      {"certificate, modulus of 16,384 bits",
       {"-c", "--format=DER"},
       file("modulus.der", certificate_with_key(rsa.get(), 16384, 3)),
       "",
       0},
      {"certificate, modulus of 16,392 bits",
       {"-c", "--format=DER"},
       file("modulus1.der", certificate_with_key(rsa.get(), 16392, 3)),
       too_large,
       1},
      {"certificate, EC key with its curve spelt out",
       {"-c", "--format=DER"},
       file("curve.der", certificate_with_explicit_curve()),
       "Error EC key with explicit curve parameters\n",
       1},
      {"certificate, exponent of 65,535 bytes",
       {"-c", "--format=DER"},
       file("exponent.der", certificate_with_key(rsa.get(), 2048, 65535)),
       "",
       0},
      {"certificate, exponent of 65,536 bytes",
       {"-c", "--format=DER"},
       file("exponent1.der", certificate_with_key(rsa.get(), 2048, 65536)),
       too_large,
       1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(c.path);
    run_result r = keyprint(args);
    std::string first_line = r.err.substr(0, r.err.find('\n') + 1);
    EXPECT_EQ(first_line,
              c.err_after_name.empty() ? "" : c.path + ": " + c.err_after_name)
        << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    if (!running_wrapped()) {
      EXPECT_LT(r.cpu_seconds, 2.0) << c.what;
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's own memory would be measured
      EXPECT_LT(r.max_rss_kb, 64 * 1024) << c.what;
#endif
    }
  }
}

// With the count and the prices before decoding turned off, the hard
// bounds alone end a run that would take hundreds of megabytes, or many
// seconds, with their error line.
TEST(HostileInput, HardBoundsHoldAlone) {
  if (running_wrapped()) {
    GTEST_SKIP() << "the CPU bound counts the wrapper's time too";
  }
  temp_dir dir;
  pid_t child = fork();
  if (child == 0) {
    write_file(dir.file("padded.p12"), padded_bundle_of_items());
    _exit(0);
  }
  int status = -1;
  waitpid(child, &status, 0);
  pkey_ptr rsa = fixtures::rsa_key(1024);
  x509_ptr cert = fixtures::certificate(rsa.get(), {{"CN", "leaf"}});
  write_file(
      dir.file("mac.p12"),
      fixtures::with_iterations(fixtures::simple_bundle(rsa.get(), cert.get(), cert.get(),
                                                        "", encryption::pbes2_aes),
                                100'000'000, 0, 0));
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.file("padded.p12"), "Error file too large to decode in 64 MiB\n"},
#ifndef __SANITIZE_ADDRESS__  // which has no CPU bound
      {dir.file("mac.p12"), "Error more than 3 seconds of CPU time\n"},
#endif
  };
  for (const auto& c : cases) {
    run_result r =
        run_program(KEYPRINT_ONLY_HARD_BOUNDS_BIN, {"-c", "--type=pkcs12", c.path});
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.path + ": " + c.error);
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_LT(r.cpu_seconds, 3.5) << c.path;
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's own memory would be measured
    EXPECT_LT(r.max_rss_kb, 80 * 1024) << c.path;
#endif
  }
}

// The items of a structure are counted as the library would decode them,
// hidden ones included, up to the limit and not one past it.
TEST(HostileInput, ItemsCountedBeforeDecoding) {
  const std::string strings = empty_strings(3);
  const std::string eoc("\0\0", 2);
  const struct {
    const char* what;
    std::string der;
    size_t items;
  } cases[] = {
      {"a sequence of three", der(0x30, strings), 4},
      {"trailing bytes not counted", der(0x30, strings) + strings, 4},
      {"indefinite length", "\x30\x80" + strings + eoc, 4},
      {"in an OCTET STRING", der(0x04, der(0x30, strings)), 5},
      {"in a BIT STRING", der(0x03, '\0' + der(0x30, strings)), 5},
      {"in an OCTET STRING whose tag is in the long form",
       std::string("\x1f\x04", 2) + der_length(8) + der(0x30, strings), 5},
      {"in OCTET STRING chunks",
       "\x24\x80" + der(0x04, der(0x30, strings).substr(0, 3)) +
           der(0x04, der(0x30, strings).substr(3)) + eoc,
       3 + 4},
      {"high tag number", der(0x30, std::string("\x1f\x81\x01\x00", 4) + strings), 5},
      {"as far as it is well formed", der(0x30, strings + "\x04\x05"), 4},
  };
  for (const auto& c : cases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.der.data());
    EXPECT_EQ(count_der_items(bytes, c.der.size(), 100).items, c.items) << c.what;
  }
  for (size_t items : {max_der_items, max_der_items + 1}) {
    const std::string structure = der(0x30, empty_strings(items - 1));
    testing::internal::CaptureStderr();
    derivation_budget budget;
    bool within =
        within_item_limit(reinterpret_cast<const unsigned char*>(structure.data()),
                          structure.size(), budget);
    EXPECT_EQ(within, items == max_der_items) << items;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              within ? "" : "Error more than 200000 ASN.1 items in one structure\n")
        << items;
  }
}

// What real files need still fits the budget: a bundle whose contents and
// key are each derived with a million PBKDF2-HMAC-SHA256 iterations.
TEST(HostileInput, RealCostsOpen) {
  if (running_wrapped()) {
    GTEST_SKIP() << "a second of derivation is a minute under the wrapper";
  }
  temp_dir dir;
  pkey_ptr rsa = fixtures::rsa_key(1024);
  x509_ptr cert = fixtures::certificate(rsa.get(), {{"CN", "leaf"}});
  fixtures::bundle_builder builder("", 1'000'000);
  builder.add_key(rsa.get(), true, encryption::pbes2_aes, "k");
  builder.add_cert(cert.get(), "k");
  builder.close_safe(encryption::pbes2_aes);
  write_file(dir.file("million.p12"), builder.der(fixtures::mac_kind::password));
  run_result r = keyprint({"-k", "--type=pkcs12", dir.file("million.p12")});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(": RSA {\n"), std::string::npos);
}

}  // namespace

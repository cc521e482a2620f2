// SPDX-License-Identifier: GPL-3.0-or-later
// Bundles: the MAC, the walk in order, every kind of bag, and the failures
// that stop the walk.

#include <gtest/gtest.h>

#include <functional>

#include "derivation_budget.h"
#include "fixtures.h"
#include "keyprint_test_support.h"

namespace {

using fixtures::bundle_builder;
using fixtures::encryption;
using fixtures::mac_kind;

std::string mac_error(const std::string& file) {
  return file + ": Error verifying MAC: wrong password?\n";
}

class Bundle : public file_test {
 protected:
  static void SetUpTestSuite() {
    key_ = fixtures::rsa_key(1024).release();
    cert_ = fixtures::certificate(key_, {{"CN", "leaf"}}).release();
    ca_key_ = fixtures::rsa_key(1024).release();
    ca_cert_ = fixtures::certificate(ca_key_, {{"CN", "authority"}}).release();
  }
  static void TearDownTestSuite() {
    X509_free(cert_);
    X509_free(ca_cert_);
    EVP_PKEY_free(key_);
    EVP_PKEY_free(ca_key_);
  }

  // What the separate readers print for the bundle's key and leaf certificate.
  std::string key_block() {
    return keyprint({"-k", write("key.pem", fixtures::encode_key(
                                                key_, fixtures::key_form::pkcs1_pem))})
        .out;
  }
  std::string cert_lines(const std::string& option = "-c") {
    return keyprint({option, write("cert.pem", fixtures::cert_pem(cert_))}).out;
  }

  static EVP_PKEY* key_;
  static X509* cert_;
  static EVP_PKEY* ca_key_;
  static X509* ca_cert_;
};

EVP_PKEY* Bundle::key_;
X509* Bundle::cert_;
EVP_PKEY* Bundle::ca_key_;
X509* Bundle::ca_cert_;

TEST_F(Bundle, GoldenBundle) {
  run_result r = keyprint({"-c", "-k", "--type=pkcs12", golden("bundle.p12")});
  EXPECT_EQ(r.out, read_file(golden("bundle.expected")));
  EXPECT_EQ(r.out,
            read_file(golden("cert.expected")) + read_file(golden("key.expected")));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Bundle, EmptyPasswordOpensWithoutPrompt) {
  for (encryption how : {encryption::pbes2_aes, encryption::legacy}) {
    std::string file =
        write("b.p12", fixtures::simple_bundle(key_, cert_, ca_cert_, "", how));
    // Only the certificate tied to the key is printed, not the CA's.
    const struct {
      std::vector<std::string> args;
      std::string out;
    } cases[] = {
        {{"-c", "--type=pkcs12", file}, cert_lines()},
        {{"--left", "--type=pkcs12", file}, cert_lines("--left")},
        {{"-R", "--type=pkcs12", file}, cert_lines("-R")},
        {{"-k", "--type=pkcs12", file}, key_block()},
        {{"-c", "-k", "--type=pkcs12", "--format=PEM", file}, cert_lines() + key_block()},
        {{"-k", "-c", "--type=pkcs12", "--format=DER", file}, cert_lines() + key_block()},
    };
    for (const auto& c : cases) {
      expect_output(c.args, c.out);
    }
  }
}

TEST_F(Bundle, BagsComeOutInTheBundlesOrder) {
  bundle_builder builder("");
  builder.add_key(key_, true, encryption::pbes2_aes, "id");
  builder.add_secret("not for printing");
  builder.close_safe(encryption::none);
  builder.add_cert(ca_cert_, "");
  builder.add_cert(cert_, "id");
  builder.close_safe(encryption::pbes2_aes);
  std::string file = write("b.p12", builder.der(mac_kind::password));
  run_result r = keyprint({"-c", "-k", "--type=pkcs12", file});
  EXPECT_EQ(r.out, key_block() + cert_lines());
  EXPECT_EQ(r.status, 0);
}

TEST_F(Bundle, KeyBagInClear) {
  bundle_builder builder("");
  builder.add_key(key_, false, encryption::none, "id");
  builder.close_safe(encryption::none);
  run_result r =
      keyprint({"-k", "--type=pkcs12", write("b.p12", builder.der(mac_kind::password))});
  EXPECT_EQ(r.out, key_block());
  EXPECT_EQ(r.status, 0);
}

TEST_F(Bundle, MacThatTheEmptyPasswordDoesNotOpen) {
  const struct {
    std::string password;
    mac_kind mac;
  } cases[] = {
      {"secret", mac_kind::password},
      {"", mac_kind::no_password},
      {"", mac_kind::none},
  };
  for (const auto& c : cases) {
    bundle_builder builder(c.password);
    builder.add_cert(cert_, "id");
    builder.close_safe(encryption::none);
    std::string file = write("b.p12", builder.der(c.mac));
    run_result r = keyprint({"-q", "-c", "--type=pkcs12", file});
    EXPECT_EQ(r.out, mac_error(file));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    r = keyprint({"-c", "--type=pkcs12", file});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(mac_error(file), 0), 0u) << r.err;
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(Bundle, FailingBagsStopTheWalk) {
  pkey_ptr ec = fixtures::ec_key();
  x509_ptr ec_cert = fixtures::certificate(ec.get(), {{"CN", "ec"}});
  pkey_ptr three = fixtures::rsa_key(1024, 3);
  const struct {
    std::string name;
    std::function<void(bundle_builder&)> add;
    std::string message;  // empty: no message, the walk goes on
  } cases[] = {
      {"shrouded EC key",
       [&](bundle_builder& b) { b.add_key(ec.get(), true, encryption::pbes2_aes, "x"); },
       "Error getting RSA private key"},
      {"EC key in clear",
       [&](bundle_builder& b) { b.add_key(ec.get(), false, encryption::none, "x"); },
       "Error getting RSA key"},
      {"shrouded key of an unknown algorithm",
       [](bundle_builder& b) {
         b.add_key_of_unknown_algorithm(true, encryption::pbes2_aes);
       },
       "Error grabbing private key"},
      {"key of an unknown algorithm in clear",
       [](bundle_builder& b) { b.add_key_of_unknown_algorithm(false, encryption::none); },
       "Error grabbing private key"},
      {"shrouded key of three primes",
       [&](bundle_builder& b) { b.add_key(three.get(), true, encryption::legacy, "x"); },
       "Error RSA key with more than two primes"},
      {"key of three primes in clear",
       [&](bundle_builder& b) { b.add_key(three.get(), false, encryption::none, "x"); },
       "Error RSA key with more than two primes"},
      {"other certificate type",
       [&](bundle_builder& b) { b.add_cert_of_other_type(ec_cert.get(), "x"); },
       "Error not an X.509 certificate"},
  };
  for (const auto& c : cases) {
    bundle_builder builder("");
    builder.add_cert(cert_, "id");
    c.add(builder);
    builder.add_key(key_, true, encryption::pbes2_aes, "id");
    builder.close_safe(encryption::none);
    std::string file = write("b.p12", builder.der(mac_kind::password));
    run_result r = keyprint({"-q", "-c", "-k", "--type=pkcs12", file});
    // What came before stays printed; the key after the failure is never seen.
    EXPECT_EQ(r.out, cert_lines() + file + ": " + c.message + "\n") << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

// A certificate whose subject is the empty name is printed, and the walk
// goes on to the key.
TEST_F(Bundle, CertificateWithEmptySubject) {
  x509_ptr nameless = fixtures::certificate(key_, {});
  bundle_builder builder("");
  builder.add_cert(nameless.get(), "id");
  builder.add_key(key_, true, encryption::pbes2_aes, "id");
  builder.close_safe(encryption::none);
  std::string file = write("b.p12", builder.der(mac_kind::password));
  std::string lines =
      keyprint({"-c", write("c.pem", fixtures::cert_pem(nameless.get()))}).out;
  EXPECT_EQ(lines.rfind("\tid=@~3000\n", 0), 0u) << lines;
  expect_output({"-c", "-k", "--type=pkcs12", file}, lines + key_block());
}

// Iteration counts a bundle names are refused before any key is derived
// from them.
TEST_F(Bundle, DerivationsTooCostly) {
  const int too_many = 10'000'001;
  std::string aes =
      fixtures::simple_bundle(key_, cert_, ca_cert_, "", encryption::pbes2_aes);
  std::string legacy =
      fixtures::simple_bundle(key_, cert_, ca_cert_, "", encryption::legacy);
  const struct {
    std::string bundle;
    std::string printed;  // before the refusal
    std::string message;
  } cases[] = {
      {fixtures::with_iterations(aes, too_many, 0, 0), "", "MAC"},
      {fixtures::with_iterations(legacy, INT32_MAX, 0, 0), "", "MAC"},
      {fixtures::with_iterations(aes, 0, too_many, 0), "", "encrypted contents"},
      {fixtures::with_iterations(legacy, 0, INT32_MAX, 0), "", "encrypted contents"},
      {fixtures::with_iterations(aes, 0, 0, too_many), cert_lines(), "private key"},
      {fixtures::with_iterations(legacy, 0, 0, INT32_MAX), cert_lines(), "private key"},
  };
  for (const auto& c : cases) {
    std::string file = write("b.p12", c.bundle);
    run_result r = keyprint({"-c", "-k", "--type=pkcs12", file});
    EXPECT_EQ(r.out, c.printed) << c.message;
    EXPECT_EQ(r.err, file + ": Error key derivation too costly\n") << c.message;
    EXPECT_EQ(r.status, 1);
  }
  // Taken apart and put together again, unchanged, the bundle still opens.
  std::string file = write("b.p12", fixtures::with_iterations(aes, 0, 0, 0));
  expect_output({"-c", "-k", "--type=pkcs12", file}, cert_lines() + key_block());
}

// Derivations that each fit can still add up to too much for one run: of
// a million PBKDF2-HMAC-SHA256 iterations a few fit, one more does not,
// and the next budget fits as many again.
TEST(DerivationBudget, TotalOfOneRunIsCapped) {
  library_ptr<X509_ALGOR, X509_ALGOR_free> scheme(PKCS5_pbe2_set_iv(
      EVP_aes_256_cbc(), 1'000'000, nullptr, 0, nullptr, NID_hmacWithSHA256));
  ASSERT_NE(scheme, nullptr);
  int fitting[2] = {0, 0};
  for (int& fit : fitting) {
    derivation_budget budget;
    testing::internal::CaptureStderr();
    while (fit < 10 && budget.spend_decryption(scheme.get())) {
      ++fit;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error key derivation too costly\n");
  }
  EXPECT_GE(fitting[0], 2);
  EXPECT_LT(fitting[0], 10);
  EXPECT_EQ(fitting[1], fitting[0]);
}

TEST_F(Bundle, CertificateWithoutRsaKeyDoesNotFail) {
  pkey_ptr ec = fixtures::ec_key();
  x509_ptr ec_cert = fixtures::certificate(ec.get(), {{"CN", "ec"}});
  bundle_builder builder("");
  builder.add_cert(ec_cert.get(), "x");
  builder.add_key(key_, true, encryption::pbes2_aes, "id");
  builder.close_safe(encryption::none);
  std::string file = write("b.p12", builder.der(mac_kind::password));
  run_result r = keyprint({"-k", "--type=pkcs12", file});
  EXPECT_EQ(r.out, key_block());
  EXPECT_EQ(r.err, file + ": Error not an RSA public key\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Bundle, FilesThatAreNotBundles) {
  std::string bundle =
      fixtures::simple_bundle(key_, cert_, ca_cert_, "", encryption::pbes2_aes);
  std::string corrupt = bundle;
  corrupt[corrupt.size() / 2] ^= 0x55;
  const std::vector<std::string> as_bundle = {"--type=pkcs12"};
  expect_refused({{"empty.p12", "", as_bundle},
                  {"cert.p12", read_file(golden("cert.der")), as_bundle},
                  {"pem.p12", read_file(golden("cert.pem")), as_bundle},
                  {"truncated.p12", bundle.substr(0, bundle.size() - 40), as_bundle}},
                 "-c", "reading PKCS12 file");
  expect_refused({{"corrupt.p12", corrupt, as_bundle}}, "-c",
                 "verifying MAC: wrong password?");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Certificates and their ipsec.conf lines.

#include <gtest/gtest.h>

#include "fixtures.h"
#include "key_param.h"
#include "keyprint_test_support.h"

namespace {

// The number as the library writes it, which for a positive number already
// fills whole bytes.
std::string hex_bignum(const BIGNUM* n) {
  // BN_bn2hex gives uppercase digits in a buffer the library allocates, so the text is copied into
  // a string before OPENSSL_free releases it.
  char* digits = BN_bn2hex(n);
  std::string text(digits);
  OPENSSL_free(digits);
  return text;
}

using CertificateFile = file_test;

// Each argument list must give exactly the stored output. All the -R cases expect the same raw
// text, whether a side flag comes before or after -R, so in these cases a side leaves the raw line
// as it is.
TEST_F(CertificateFile, GoldenLines) {
  const std::string lines = read_file(golden("cert.expected"));
  const std::string raw = read_file(golden("cert-raw.expected"));
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-c", golden("cert.pem")}, lines},
      {{"-c", "--format=DER", golden("cert.der")}, lines},
      {{"-r", golden("cert.pem")}, read_file(golden("cert-right.expected"))},
      {{"-R", golden("cert.pem")}, raw},
      {{"-l", "-R", golden("cert.pem")}, raw},
      {{"-R", "-r", golden("cert.pem")}, raw},
  };
  for (const auto& c : cases) {
    expect_output(c.args, c.out);
  }
}

TEST_F(CertificateFile, LinesHoldTheSubjectAndTheKey) {
  pkey_ptr key = fixtures::rsa_key(1024);
  x509_ptr cert = fixtures::certificate(key.get(), {{"CN", "host"}, {"O", "Ünïcode"}});
  std::string file = write("cert.pem", fixtures::cert_pem(cert.get()));
  bignum_ptr n = key_param(key.get(), "n");
  // The expected lines are rebuilt from the key itself. The id is "@~" and the hex of the
  // subject's DER. The key is 0x, then 03 (the exponent's length in bytes), then 010001 (the
  // exponent the generated key is expected to carry), then the modulus.
  std::string expected = "\tleftid=@~" + to_hex(fixtures::subject_der(cert.get())) +
                         "\n\tleftrsasigkey=0x03010001" + hex_bignum(n.get()) + "\n";
  EXPECT_EQ(keyprint({"--left", file}).out, expected);
}

TEST_F(CertificateFile, SideLinesMatchTheGoldenLines) {
  std::string plain = read_file(golden("cert.expected"));
  std::string left = keyprint({"-l", golden("cert.pem")}).out;
  std::string expected = plain;
  // The left-side lines differ from the plain ones only by their prefix. 4 is the length of
  // "\tid=" and 11 that of "\trsasigkey=", and each is replaced once, at its first place.
  expected.replace(expected.find("\tid="), 4, "\tleftid=");
  expected.replace(expected.find("\trsasigkey="), 11, "\tleftrsasigkey=");
  EXPECT_EQ(left, expected);
}

// RFC 3110: an exponent of more than 255 bytes takes a zero byte and a
// two-byte length; one of more than 65,535 bytes is over the key bounds.
TEST_F(CertificateFile, LongExponentLength) {
  // The certificate keys in the loop are built from n and e alone, so they have no private part;
  // this separate key signs every certificate.
  pkey_ptr signer = fixtures::rsa_key(1024);
  pkey_ptr modulus_source = fixtures::rsa_key(3072);
  bignum_ptr n = key_param(modulus_source.get(), "n");
  for (int bytes : {255, 256, 300, 65535, 70000}) {
    bignum_ptr e(BN_new());
    // With the top bit forced on, the exponent fills exactly `bytes` bytes, so its hex has 2 ×
    // bytes digits; the bottom flag makes it odd.
    ASSERT_EQ(BN_rand(e.get(), bytes * 8, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD), 1);
    pkey_ptr key = fixtures::rsa_public(n.get(), e.get());
    x509_ptr cert = fixtures::certificate(key.get(), {{"CN", "big"}}, signer.get());
    std::string file = write("cert.pem", fixtures::cert_pem(cert.get()));
    run_result r = keyprint({"-R", file});
    // 70,000 is the only case past 65,535: nothing is printed, one error line is written, and the
    // status is 1.
    if (bytes > 65535) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, file + ": Error RSA key too large\n");
      EXPECT_EQ(r.status, 1);
      continue;
    }
    char length[8];
    // The length field in uppercase hex: 255 gives "FF", 256 gives "000100" and 65535 gives
    // "00FFFF".
    snprintf(length, sizeof length, bytes > 255 ? "00%04X" : "%02X", bytes);
    EXPECT_EQ(r.out, length + hex_bignum(e.get()) + hex_bignum(n.get()) + "\n") << bytes;
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(CertificateFile, KeysThatAreNotRsa) {
  pkey_ptr keys[] = {fixtures::ec_key(), fixtures::dsa_key()};
  for (pkey_ptr& key : keys) {
    x509_ptr cert = fixtures::certificate(key.get(), {{"CN", "not rsa"}});
    std::string file = write("cert.pem", fixtures::cert_pem(cert.get()));
    // With a side given, the id line from the subject is still printed before the key is refused,
    // and the status stays 0. With -k on a certificate nothing is printed, but the same error line
    // appears.
    run_result r = keyprint({"-r", file});
    EXPECT_EQ(r.out, "\trightid=@~" + to_hex(fixtures::subject_der(cert.get())) + "\n");
    EXPECT_EQ(r.err, file + ": Error not an RSA public key\n");
    EXPECT_EQ(r.status, 0);
    r = keyprint({"-k", "--type=x509", file});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, file + ": Error not an RSA public key\n");
    EXPECT_EQ(r.status, 0);
  }
}

// The empty name (DER 3000) is a subject like any other.
TEST_F(CertificateFile, EmptySubjectIsASubject) {
  pkey_ptr key = fixtures::rsa_key(1024);
  // An empty entry list gives the empty subject. -k on the same certificate prints nothing.
  x509_ptr cert = fixtures::certificate(key.get(), {});
  std::string file = write("cert.pem", fixtures::cert_pem(cert.get()));
  bignum_ptr n = key_param(key.get(), "n");
  expect_output({"-c", file},
                "\tid=@~3000\n\trsasigkey=0x03010001" + hex_bignum(n.get()) + "\n");
  expect_output({"-k", "--type=x509", file}, "");
}

TEST_F(CertificateFile, UnreadableCertificates) {
  const std::string der = read_file(golden("cert.der"));
  std::string corrupt = der;
  // Overwriting the fifth byte with 0x7f keeps the file at its length but makes its DER unreadable
  // as a certificate.
  corrupt[4] = '\x7f';
  expect_refused(
      {
          {"empty.pem", "", {}},
          {"der-as-pem.der", der, {}},
          {"pem-as-der.pem", read_file(golden("cert.pem")), {"--format=DER"}},
          {"truncated.der", der.substr(0, der.size() / 2), {"--format=DER"}},
          {"key.pem", read_file(golden("key.pem")), {}},
          {"corrupt.der", corrupt, {"--format=DER"}},
      },
      "-c", "reading X509 certificate");
  // A directory given as the input file gives status 1 and nothing on standard output.
  run_result r = keyprint({"-c", dir_.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace

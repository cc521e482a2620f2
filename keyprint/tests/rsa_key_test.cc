// SPDX-License-Identifier: GPL-3.0-or-later
// RSA private key files: every form read, the block to the byte, and the
// printed numbers checked against the numbers the key was made from.

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <sstream>

#include "fixtures.h"
#include "keyprint_test_support.h"

namespace {

using fixtures::key_form;

const char* const labels[] = {
    "Modulus:        ", "PublicExponent: ", "PrivateExponent:", "Prime1:         ",
    "Prime2:         ", "Exponent1:      ", "Exponent2:      ", "Coefficient:    "};

// The eight numbers of a printed block, checking its frame on the way.
std::vector<std::string> block_numbers(const std::string& block) {
  std::istringstream in(block);
  std::string line;
  std::vector<std::string> numbers;
  EXPECT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, ": RSA {");
  for (const char* label : labels) {
    EXPECT_TRUE(std::getline(in, line));
    std::string prefix = std::string("\t") + label + " 0x";
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    numbers.push_back(line.substr(prefix.size()));
  }
  EXPECT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "  }");
  EXPECT_FALSE(std::getline(in, line));
  return numbers;
}

bignum_ptr from_hex(const std::string& hex) {
  BIGNUM* n = nullptr;
  EXPECT_EQ(BN_hex2bn(&n, hex.c_str()), static_cast<int>(hex.size()));
  return bignum_ptr(n);
}

using RsaKeyFile = file_test;

TEST_F(RsaKeyFile, GoldenKeyInBothFormats) {
  const std::string expected = read_file(golden("key.expected"));
  run_result pem = keyprint({"-k", "--type=rsa", golden("key.pem")});
  EXPECT_EQ(pem.out, expected);
  EXPECT_EQ(pem.err, "");
  EXPECT_EQ(pem.status, 0);
  run_result der = keyprint({"-k", "--type=rsa", "--format=DER", golden("key.der")});
  EXPECT_EQ(der.out, expected);
  EXPECT_EQ(der.status, 0);
  // A 2048-bit modulus with its top bit set: 512 digits, no leading zero.
  std::vector<std::string> numbers = block_numbers(expected);
  EXPECT_EQ(numbers[0].size(), 512u);
  EXPECT_GE(numbers[0][0], '8');
  EXPECT_EQ(numbers[1], "010001");
}

TEST_F(RsaKeyFile, EveryPlainFormGivesTheSameBlock) {
  pkey_ptr key = fixtures::rsa_key(1024);
  const std::string expected =
      keyprint({"-k",
                write("pkcs1.pem", fixtures::encode_key(key.get(), key_form::pkcs1_pem))})
          .out;
  block_numbers(expected);
  EXPECT_EQ(keyprint({"-k", write("pkcs8.pem",
                                  fixtures::encode_key(key.get(), key_form::pkcs8_pem))})
                .out,
            expected);
  EXPECT_EQ(
      keyprint({"-k", "--format=DER",
                write("pkcs1.der", fixtures::encode_key(key.get(), key_form::pkcs1_der))})
          .out,
      expected);
}

TEST_F(RsaKeyFile, UnreadableKeys) {
  pkey_ptr ec = fixtures::ec_key();
  pkey_ptr rsa = fixtures::rsa_key(1024);
  expect_refused(
      {
          {"empty.pem", "", {}},
          {"garbage.pem", "-----BEGIN RSA PRIVATE KEY-----\nnot base64\n", {}},
          {"der-as-pem.der", read_file(golden("key.der")), {}},
          {"pem-as-der.pem", read_file(golden("key.pem")), {"--format=DER"}},
          {"truncated.der",
           read_file(golden("key.der")).substr(0, 600),
           {"--format=DER"}},
          {"ec.pem", fixtures::encode_key(ec.get(), key_form::pkcs8_pem), {}},
          {"cert.pem", read_file(golden("cert.pem")), {}},
          {"public.der",
           fixtures::encode_key(rsa.get(), key_form::public_pkcs1_der),
           {"--format=DER"}},
          {"pkcs8.der",
           fixtures::encode_key(rsa.get(), key_form::pkcs8_der),
           {"--format=DER"}},
      },
      "-k", "reading RSA private key");
  // A block has room for two primes: a key of three prints nothing.
  pkey_ptr three = fixtures::rsa_key(1024, 3);
  expect_refused(
      {{"three.pem", fixtures::encode_key(three.get(), key_form::pkcs1_pem), {}},
       {"three8.pem", fixtures::encode_key(three.get(), key_form::pkcs8_pem), {}},
       {"three.der",
        fixtures::encode_key(three.get(), key_form::pkcs1_der),
        {"--format=DER"}}},
      "-k", "RSA key with more than two primes");
}

// Without a terminal the library asks for the pass phrase on standard
// error and reads it from standard input. Old ciphers work as well.
TEST_F(RsaKeyFile, EncryptedKeysAskForThePassPhrase) {
  pkey_ptr key = fixtures::rsa_key(1024);
  const std::string expected =
      keyprint({"-k",
                write("plain.pem", fixtures::encode_key(key.get(), key_form::pkcs1_pem))})
          .out;
  for (key_form form : {key_form::encrypted_pkcs8_pem, key_form::encrypted_pkcs1_pem,
                        key_form::des_pkcs1_pem, key_form::md5_des_pkcs8_pem}) {
    std::string file =
        write("encrypted.pem", fixtures::encode_key(key.get(), form, "secret"));
    run_result r = run_program(keyprint_binary, {"-k", file}, "secret\n");
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.err.find("pass phrase"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 0);
    r = run_program(keyprint_binary, {"-k", file}, "wrong\n");
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(file + ": Error reading RSA private key\n"), std::string::npos);
    EXPECT_EQ(r.status, 1);
    // A script gives it as it gives a bundle's password; nothing is asked.
    r = keyprint({"-k", "--password-file=" + write("pass", "secret\nnext line\n"), file});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = keyprint({"-q", "-k", "--password-file=" + write("pass", "wrong\n"), file});
    EXPECT_EQ(r.out, file + ": Error reading RSA private key\n");
    EXPECT_EQ(r.status, 1);
  }
  // The empty pass phrase is a pass phrase.
  std::string file = write(
      "empty.pem", fixtures::encode_key(key.get(), key_form::md5_des_pkcs8_pem, ""));
  expect_output({"-k", "--password-file=" + write("pass", ""), file}, expected);
  run_result r = run_program(keyprint_binary, {"-k", file}, "\n");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 0);
}

// Primes of 508 and 516 bits have a top byte below 0x10, and so do the
// numbers reduced by them.
TEST_F(RsaKeyFile, SmallTopBytesGetOneLeadingZero) {
  bignum_ptr p = fixtures::prime(508);
  bignum_ptr q = fixtures::prime(516);
  bignum_ptr e(BN_new());
  BN_set_word(e.get(), 65537);
  pkey_ptr key = fixtures::rsa_from_primes(p.get(), q.get(), e.get());
  std::vector<std::string> numbers = block_numbers(
      keyprint(
          {"-k", write("key.pem", fixtures::encode_key(key.get(), key_form::pkcs1_pem))})
          .out);
  for (int i : {3, 4}) {
    EXPECT_EQ(numbers[i][0], '0') << labels[i];
    EXPECT_NE(numbers[i][1], '0') << labels[i];
    EXPECT_EQ(numbers[i].size() % 2, 0u);
  }
}

// Many keys of random shapes: every printed number must be the number the
// key was made from, written in whole bytes.
TEST_F(RsaKeyFile, PrintedNumbersMatchTheKeysNumbers) {
  bignum_ptr e(BN_new());
  for (int round = 0; round < 24; ++round) {
    unsigned char random[3];  // prime sizes, exponent
    ASSERT_EQ(RAND_bytes(random, sizeof random), 1);
    bignum_ptr p = fixtures::prime(200 + random[0]);
    bignum_ptr q = fixtures::prime(200 + random[1]);
    const unsigned long exponents[] = {65537, 3, 17, 257};
    BN_set_word(e.get(), exponents[random[2] % 4]);
    pkey_ptr key;
    try {
      key = fixtures::rsa_from_primes(p.get(), q.get(), e.get());
    } catch (const std::runtime_error&) {
      continue;  // e shares a factor with p−1 or q−1
    }
    std::string file =
        write("key.pem", fixtures::encode_key(key.get(), key_form::pkcs1_pem));
    std::vector<std::string> numbers = block_numbers(keyprint({"-k", file}).out);
    ASSERT_EQ(numbers.size(), 8u);
    for (const std::string& hex : numbers) {
      // Whole bytes, and no more digits than the number's bytes need.
      int bits = BN_num_bits(from_hex(hex).get());
      EXPECT_EQ(hex.size(), 2u * static_cast<size_t>((bits + 7) / 8)) << hex;
    }
    bignum_ptr n = from_hex(numbers[0]);
    bignum_ptr product(BN_new());
    library_ptr<BN_CTX, BN_CTX_free> ctx(BN_CTX_new());
    BN_mul(product.get(), p.get(), q.get(), ctx.get());
    EXPECT_EQ(BN_cmp(n.get(), product.get()), 0);
    EXPECT_EQ(BN_cmp(from_hex(numbers[1]).get(), e.get()), 0);
    EXPECT_EQ(BN_cmp(from_hex(numbers[3]).get(), p.get()), 0);
    EXPECT_EQ(BN_cmp(from_hex(numbers[4]).get(), q.get()), 0);
    // d·e ≡ 1 (mod p−1), the CRT exponents and q·qinv ≡ 1 (mod p).
    bignum_ptr p1(BN_dup(p.get())), q1(BN_dup(q.get())), check(BN_new());
    BN_sub_word(p1.get(), 1);
    BN_sub_word(q1.get(), 1);
    BN_mod_mul(check.get(), from_hex(numbers[2]).get(), e.get(), p1.get(), ctx.get());
    EXPECT_TRUE(BN_is_one(check.get()));
    BN_mod(check.get(), from_hex(numbers[2]).get(), p1.get(), ctx.get());
    EXPECT_EQ(BN_cmp(check.get(), from_hex(numbers[5]).get()), 0);
    BN_mod(check.get(), from_hex(numbers[2]).get(), q1.get(), ctx.get());
    EXPECT_EQ(BN_cmp(check.get(), from_hex(numbers[6]).get()), 0);
    BN_mod_mul(check.get(), from_hex(numbers[7]).get(), q.get(), p.get(), ctx.get());
    EXPECT_TRUE(BN_is_one(check.get()));
  }
}

}  // namespace

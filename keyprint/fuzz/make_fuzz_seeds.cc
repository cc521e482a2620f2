// SPDX-License-Identifier: GPL-3.0-or-later
// Writes seeds for the keyprint fuzz targets that reach its limits: files
// of the largest sizes it reads, structures near the most ASN.1 items it
// decodes and nested far deeper than any real file, and a bundle of as
// many certificates as a run decodes.
//
//   make_fuzz_seeds DIR

#include <cstdio>
#include <exception>
#include <string>

#include "fixtures.h"
#include "temp_dir.h"

namespace {

// A DER header and contents.
std::string der(char tag, const std::string& contents) {
  std::string length;
  for (size_t n = contents.size(); n > 0; n >>= 8) {
    length.insert(length.begin(), static_cast<char>(n & 0xff));
  }
  if (contents.size() < 0x80) {
    return tag + length + contents;
  }
  return tag + std::string(1, static_cast<char>(0x80 | length.size())) + length +
         contents;
}

std::string repeated(const std::string& piece, size_t times) {
  std::string all;
  all.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) {
    all += piece;
  }
  return all;
}

// Blank lines in front of `block`, to make it `size` bytes.
std::string padded_to(size_t size, const std::string& block) {
  return std::string(size - block.size(), '\n') + block;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  try {
    pkey_ptr key = fixtures::rsa_key(2048);
    x509_ptr cert = fixtures::certificate(key.get(), {{"CN", "seed.example.org"}});
    // The largest files read (1 MiB for keys, 4 MiB for the others).
    write_file(dir + "largest-key.pem",
               padded_to(1 << 20,
                         fixtures::encode_key(key.get(), fixtures::key_form::pkcs1_pem)));
    write_file(dir + "largest-cert.pem",
               padded_to(4 << 20, fixtures::cert_pem(cert.get())));
    // 200,000 items, the most one structure may hold, and deep nesting.
    write_file(dir + "most-items.der",
               der(0x30, repeated(std::string("\x05\x00", 2), 199'999)));
    write_file(dir + "deep.ber",
               repeated("\x30\x80", 50'000) + std::string(100'000, '\0'));
    // 1,000 certificates tied to a key, the most a run decodes.
    fixtures::bundle_builder many("");
    for (int i = 0; i < 1000; ++i) {
      many.add_cert(cert.get(), "k");
    }
    many.close_safe(fixtures::encryption::none);
    write_file(dir + "most-certs.p12", many.der(fixtures::mac_kind::password));
  } catch (const std::exception& e) {
    fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

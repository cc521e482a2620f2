// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a set of sample keys, certificates and bundles into a directory,
// for the demo and for the committed golden files.
//
//   make_fixtures DIR

#include <cstdio>
#include <exception>

#include "fixtures.h"
#include "temp_dir.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  try {
    pkey_ptr key = fixtures::rsa_key(2048);
    x509_ptr cert = fixtures::certificate(
        key.get(), {{"C", "CH"}, {"O", "Example"}, {"CN", "gateway.example.org"}});
    pkey_ptr ca_key = fixtures::rsa_key(2048);
    x509_ptr ca_cert = fixtures::certificate(ca_key.get(), {{"CN", "Example CA"}});
    pkey_ptr ec = fixtures::ec_key();
    x509_ptr ec_cert = fixtures::certificate(ec.get(), {{"CN", "ec.example.org"}});

    write_file(dir + "/key.pem",
               fixtures::encode_key(key.get(), fixtures::key_form::pkcs1_pem));
    write_file(dir + "/key.der",
               fixtures::encode_key(key.get(), fixtures::key_form::pkcs1_der));
    write_file(dir + "/cert.pem", fixtures::cert_pem(cert.get()));
    write_file(dir + "/cert.der", fixtures::cert_der(cert.get()));
    write_file(dir + "/ec-cert.pem", fixtures::cert_pem(ec_cert.get()));
    write_file(dir + "/bundle.p12",
               fixtures::simple_bundle(key.get(), cert.get(), ca_cert.get(), "",
                                       fixtures::encryption::pbes2_aes));
    write_file(dir + "/secret.p12",
               fixtures::simple_bundle(key.get(), cert.get(), ca_cert.get(), "demo",
                                       fixtures::encryption::pbes2_aes));
    write_file(dir + "/legacy.p12",
               fixtures::simple_bundle(key.get(), cert.get(), ca_cert.get(), "",
                                       fixtures::encryption::legacy));
    // Every kind of bag, for fuzzing the walk.
    fixtures::bundle_builder mixed("");
    mixed.add_key(key.get(), false, fixtures::encryption::none, "k");
    mixed.add_secret("secret");
    mixed.add_cert_of_other_type(cert.get(), "k");
    mixed.close_safe(fixtures::encryption::legacy);
    mixed.add_cert(ec_cert.get(), "e");
    mixed.add_key(ec.get(), true, fixtures::encryption::pbes2_aes, "e");
    mixed.close_safe(fixtures::encryption::none);
    write_file(dir + "/mixed.p12", mixed.der(fixtures::mac_kind::none));
  } catch (const std::exception& e) {
    fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

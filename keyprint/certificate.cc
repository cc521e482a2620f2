// SPDX-License-Identifier: GPL-3.0-or-later
#include "certificate.h"

#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <cstdio>

#include "bounded_read.h"
#include "der_items.h"
#include "hex.h"
#include "key_param.h"
#include "owners.h"
#include "refusal.h"
#include "report_error.h"
#include "rsa_bounds.h"
#include "settings.h"

namespace {

void print_identity_line(const unsigned char* der, size_t length) {
  printf("\t%sid=@~", settings.side_prefix);
  for (size_t i = 0; i < length; ++i) {
    printf("%02X", der[i]);
  }
  fputc('\n', stdout);
}

// The RFC 3110 layout: exponent length, exponent, modulus. Lengths above
// 255 bytes take a zero byte and then two bytes of length, so 65,535 bytes
// is the longest exponent the layout can hold (max_public_exponent_bytes).
void print_public_key_line(const BIGNUM* e, const BIGNUM* n) {
  int exponent_bytes = (BN_num_bits(e) + 7) / 8;
  if (!settings.raw_output) {
    printf("\t%srsasigkey=0x", settings.side_prefix);
  }
  if (exponent_bytes > 255) {
    printf("00%04X", static_cast<unsigned>(exponent_bytes));
  } else {
    printf("%02X", static_cast<unsigned>(exponent_bytes));
  }
  print_hex_bignum(e);
  print_hex_bignum(n);
  fputc('\n', stdout);
}

// A certificate is never encrypted: a block that says it is gets no
// pass phrase and is refused, with no prompt.
int no_pass_phrase(char*, int, int, void*) {
  return -1;
}

}  // namespace

int print_certificate(X509* cert) {
  const X509_NAME* subject = X509_get_subject_name(cert);
  const unsigned char* der = nullptr;
  size_t der_length = 0;
  if (subject == nullptr || X509_NAME_get0_der(subject, &der, &der_length) != 1) {
    fflush(stdout);
    fputs("Certificate contains no subject\n", stderr);
    return 1;
  }
  bool certificate_output = (settings.output_mode & output_certificate) != 0;
  if (certificate_output && !settings.raw_output) {
    print_identity_line(der, der_length);
  }
  pkey_ptr key(X509_get_pubkey(cert));
  if (!key) {
    report_error(true, "getting public key");
    return 1;
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    report_error(false, "not an RSA public key");
    return 0;
  }
  bignum_ptr e = key_param(key.get(), OSSL_PKEY_PARAM_RSA_E);
  bignum_ptr n = key_param(key.get(), OSSL_PKEY_PARAM_RSA_N);
  if (!e || !n) {
    report_error(true, "getting public key");
    return 1;
  }
  // Within the bounds of a key file's key, whatever is printed.
  refusal why = check_rsa_public_key(e.get(), n.get());
  if (why != refusal::none) {
    return report_refusal(why, "", "");
  }
  if (certificate_output) {
    print_public_key_line(e.get(), n.get());
  }
  return 0;
}

int print_x509_file(BIO* stream, int format) {
  bio_ptr copy = read_bounded(stream, max_certificate_bytes);
  if (!copy) {
    return 1;
  }
  // The DER of the first certificate block, or of the file.
  openssl_bytes pem_der;
  const unsigned char* der = nullptr;
  long length = 0;
  if (format == format_pem) {
    unsigned char* data = nullptr;
    if (PEM_bytes_read_bio(&data, &length, nullptr, PEM_STRING_X509, copy.get(),
                           no_pass_phrase, nullptr) == 1) {
      pem_der.reset(data);
      der = data;
    }
  } else if (format == format_der) {
    char* data = nullptr;
    length = BIO_get_mem_data(copy.get(), &data);
    der = reinterpret_cast<const unsigned char*>(data);
  }
  derivation_budget budget;
  if (der != nullptr && !within_item_limit(der, static_cast<size_t>(length), budget)) {
    return 1;
  }
  x509_ptr cert(der != nullptr ? d2i_X509(nullptr, &der, length) : nullptr);
  if (!cert) {
    report_error(true, "reading X509 certificate");
    return 1;
  }
  return print_certificate(cert.get());
}

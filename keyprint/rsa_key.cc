#include "rsa_key.h"

#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <cstdio>

#include "algorithms.h"
#include "hex.h"
#include "key_param.h"
#include "owners.h"
#include "report_error.h"
#include "settings.h"

namespace {

struct key_number {
  const char* label;  // 16 characters
  const char* param;
};

constexpr key_number key_numbers[] = {
    {"Modulus:        ", OSSL_PKEY_PARAM_RSA_N},
    {"PublicExponent: ", OSSL_PKEY_PARAM_RSA_E},
    {"PrivateExponent:", OSSL_PKEY_PARAM_RSA_D},
    {"Prime1:         ", OSSL_PKEY_PARAM_RSA_FACTOR1},
    {"Prime2:         ", OSSL_PKEY_PARAM_RSA_FACTOR2},
    {"Exponent1:      ", OSSL_PKEY_PARAM_RSA_EXPONENT1},
    {"Exponent2:      ", OSSL_PKEY_PARAM_RSA_EXPONENT2},
    {"Coefficient:    ", OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
};

// Asked for only when a key is encrypted, before anything is decrypted:
// old keys may use a cipher that only the legacy algorithms have. The
// prompt is the library's own.
int ask_pass_phrase(char* buffer, int size, int writing, void* data) {
  load_legacy_algorithms();
  return PEM_def_callback(buffer, size, writing, data);
}

// PEM in any form the library's private key reader takes, asking for a
// pass phrase on the terminal in the library's own words when encrypted.
pkey_ptr read_pem_key(BIO* stream) {
  pkey_ptr key(PEM_read_bio_PrivateKey(stream, nullptr, ask_pass_phrase, nullptr));
  if (key && !is_rsa_key(key.get())) {
    key.reset();
  }
  return key;
}

// A copy of the stream in memory, or null when it holds more than `limit`
// bytes.
bio_ptr read_up_to(BIO* stream, size_t limit) {
  bio_ptr copy(BIO_new(BIO_s_mem()));
  char buffer[4096];
  size_t total = 0;
  int n;
  while (copy && (n = BIO_read(stream, buffer, sizeof buffer)) > 0) {
    total += static_cast<size_t>(n);
    if (total > limit || BIO_write(copy.get(), buffer, n) != n) {
      return nullptr;
    }
  }
  return copy;
}

// A PKCS#1 RSAPrivateKey is a sequence of integers (version, modulus, ...);
// a PKCS#8 PrivateKeyInfo, which the library's decoder would also take,
// has an algorithm identifier second.
bool is_pkcs1(const unsigned char* der, long length) {
  asn1_sequence_ptr items(d2i_ASN1_SEQUENCE_ANY(nullptr, &der, length));
  return items && sk_ASN1_TYPE_num(items.get()) >= 2 &&
         ASN1_TYPE_get(sk_ASN1_TYPE_value(items.get(), 1)) == V_ASN1_INTEGER;
}

// DER: a PKCS#1 RSAPrivateKey structure. Key files are small; a file of
// more than a megabyte is no key.
pkey_ptr read_der_key(BIO* stream) {
  bio_ptr copy = read_up_to(stream, 1 << 20);
  char* bytes = nullptr;
  long length = copy ? BIO_get_mem_data(copy.get(), &bytes) : 0;
  const unsigned char* der = reinterpret_cast<const unsigned char*>(bytes);
  if (length <= 0 || !is_pkcs1(der, length)) {
    return nullptr;
  }
  EVP_PKEY* key = nullptr;
  decoder_ptr decoder(OSSL_DECODER_CTX_new_for_pkey(&key, "DER", "type-specific", "RSA",
                                                    OSSL_KEYMGMT_SELECT_KEYPAIR, nullptr,
                                                    nullptr));
  size_t left = static_cast<size_t>(length);
  if (decoder) {
    OSSL_DECODER_from_data(decoder.get(), &der, &left);
  }
  return pkey_ptr(key);
}

}  // namespace

bool is_rsa_key(const EVP_PKEY* key) {
  return EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_is_a(key, "RSA-PSS");
}

int print_rsa_private_key(const EVP_PKEY* key) {
  if (!key_param(key, OSSL_PKEY_PARAM_RSA_D)) {
    report_error(false, "no private exponent");
    return 1;
  }
  if ((settings.output_mode & output_key) == 0) {
    return 0;
  }
  fputs(": RSA {\n", stdout);
  for (const key_number& number : key_numbers) {
    printf("\t%s 0x", number.label);
    bignum_ptr value = key_param(key, number.param);
    // A key may carry its private exponent without the numbers that only
    // speed up signing; such a number is written as zero.
    if (value) {
      print_hex_bignum(value.get());
    } else {
      fputs("00", stdout);
    }
    fputc('\n', stdout);
  }
  fputs("  }\n", stdout);
  return 0;
}

int print_rsa_key_file(BIO* stream, int format) {
  pkey_ptr key;
  if (format == format_pem) {
    key = read_pem_key(stream);
  } else if (format == format_der) {
    key = read_der_key(stream);
  }
  if (!key) {
    report_error(true, "reading RSA private key");
    return 1;
  }
  return print_rsa_private_key(key.get());
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "rsa_key.h"

#include <openssl/pem.h>

#include <string_view>

#include "bounded_read.h"
#include "der_items.h"
#include "derivation_budget.h"
#include "owners.h"
#include "pass_phrase.h"
#include "report_error.h"
#include "rsa_block.h"
#include "sealed_content.h"
#include "settings.h"

namespace {

// The three buffers of one PEM block, as the library's reader hands them out.
class pem_block {
 public:
  pem_block(char* name, char* header, unsigned char* data)
      : name_(name), header_(header), data_(data) {}
  ~pem_block() {
    OPENSSL_free(name_);
    OPENSSL_free(header_);
    OPENSSL_free(data_);
  }
  pem_block(const pem_block&) = delete;
  pem_block& operator=(const pem_block&) = delete;

 private:
  char* name_;
  char* header_;
  unsigned char* data_;
};

// What reading one key file may spend: derivations, and the pass phrase.
struct key_reading {
  derivation_budget budget;
  pass_phrase phrase;
};

// The block ciphers real traditional encrypted keys use, all in CBC mode;
// any other (a bit-at-a-time mode over a large body, say) is refused.
bool is_key_cipher(const EVP_CIPHER* cipher) {
  switch (EVP_CIPHER_get_nid(cipher)) {
    case NID_des_cbc:
    case NID_des_ede3_cbc:
    case NID_aes_128_cbc:
    case NID_aes_192_cbc:
    case NID_aes_256_cbc:
      return true;
    default:
      return false;
  }
}

// The key of a PKCS#1 structure, once it is seen to be within bounds.
pkey_ptr decode_pkcs1(const unsigned char* der, long length, refusal& why) {
  why = check_pkcs1_key(der, length);
  if (why != refusal::none) {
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
  why = key != nullptr ? refusal::none : refusal::unreadable;
  return pkey_ptr(key);
}

pkey_ptr decode_encrypted_pkcs8(const unsigned char* der, long length,
                                key_reading& reading, refusal& why) {
  why = refusal::unreadable;
  x509_sig_ptr sealed(d2i_X509_SIG(nullptr, &der, length));
  if (!sealed) {
    return nullptr;
  }
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* ciphertext = nullptr;
  X509_SIG_get0(sealed.get(), &algorithm, &ciphertext);
  p8_info_ptr info(static_cast<PKCS8_PRIV_KEY_INFO*>(decrypt_and_decode(
      reading.budget, algorithm, ciphertext, {pass_phrase::callback, &reading.phrase},
      ASN1_ITEM_rptr(PKCS8_PRIV_KEY_INFO), why)));
  if (reading.phrase.failed()) {
    why = refusal::reported;
  }
  return info ? rsa_key_from_pkcs8(info.get(), why) : nullptr;
}

// A traditional "RSA PRIVATE KEY" block, decrypted first when its headers
// say so.
pkey_ptr decode_traditional(const char* header, unsigned char* data, long length,
                            key_reading& reading, refusal& why) {
  why = refusal::unreadable;
  EVP_CIPHER_INFO cipher;
  if (PEM_get_EVP_CIPHER_INFO(const_cast<char*>(header), &cipher) != 1) {
    return nullptr;
  }
  if (cipher.cipher != nullptr &&
      (!is_key_cipher(cipher.cipher) ||
       PEM_do_header(&cipher, data, &length, pass_phrase::callback, &reading.phrase) !=
           1)) {
    why = reading.phrase.failed() ? refusal::reported : refusal::unreadable;
    return nullptr;
  }
  return decode_pkcs1(data, length, why);
}

// The first private key block of a PEM file: PKCS#1, PKCS#8 or encrypted
// PKCS#8. Blocks of other kinds before it (a certificate, say) are passed
// over; a private key of any other algorithm is refused by its label or
// its algorithm, before the library decodes it.
pkey_ptr read_pem_key(BIO* stream, key_reading& reading, refusal& why) {
  why = refusal::unreadable;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio(stream, &name, &header, &data, &length) != 1) {
      return nullptr;
    }
    pem_block block(name, header, data);
    const unsigned char* der = data;
    std::string_view label(name);
    if (label.find("PRIVATE KEY") == std::string_view::npos) {
      continue;
    }
    if (!within_item_limit(der, static_cast<size_t>(length), reading.budget)) {
      why = refusal::reported;
      return nullptr;
    }
    if (label == "RSA PRIVATE KEY") {
      return decode_traditional(header, data, length, reading, why);
    }
    if (label == "PRIVATE KEY") {
      p8_info_ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &der, length));
      return rsa_key_from_pkcs8(info.get(), why);
    }
    if (label == "ENCRYPTED PRIVATE KEY") {
      return decode_encrypted_pkcs8(der, length, reading, why);
    }
    return nullptr;
  }
}

// DER: a PKCS#1 RSAPrivateKey structure. (A PKCS#8 PrivateKeyInfo, which
// the library's decoder would also take, is refused.)
pkey_ptr read_der_key(BIO* stream, refusal& why) {
  char* bytes = nullptr;
  long length = BIO_get_mem_data(stream, &bytes);
  return decode_pkcs1(reinterpret_cast<const unsigned char*>(bytes), length, why);
}

}  // namespace

pkey_ptr rsa_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO* info, refusal& why) {
  why = info != nullptr ? check_pkcs8_key(info) : refusal::unreadable;
  pkey_ptr key(why == refusal::none ? EVP_PKCS82PKEY(info) : nullptr);
  if (why == refusal::none && !key) {
    why = refusal::unreadable;
  }
  return key;
}

int print_rsa_key_file(BIO* stream, int format) {
  bio_ptr copy = read_bounded(stream, max_key_bytes);
  if (!copy) {
    return 1;
  }
  pkey_ptr key;
  refusal why = refusal::unreadable;
  key_reading reading;
  if (format == format_pem) {
    key = read_pem_key(copy.get(), reading, why);
  } else if (format == format_der) {
    key = read_der_key(copy.get(), why);
  }
  if (!key) {
    return report_refusal(why, "reading RSA private key", "reading RSA private key");
  }
  return print_rsa_private_key(key.get());
}

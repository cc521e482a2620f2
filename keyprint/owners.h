// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <memory>

// Scoped owners for the library's objects, each released with its own
// free function.
template <auto free_function>
struct library_deleter {
  // The pointee type is deduced at the call, so one deleter serves every object type its free
  // function accepts; unique_ptr calls it only for a non-null pointer.
  template <typename T>
  void operator()(T* object) const {
    free_function(object);
  }
};

// The free function is part of the type, so these owners carry no deleter state and need none at
// construction.
template <typename T, auto free_function>
using library_ptr = std::unique_ptr<T, library_deleter<free_function>>;

using bio_ptr = library_ptr<BIO, BIO_free>;

// Bytes the library allocated for the caller.
struct openssl_freer {
  // OPENSSL_free is a macro, so it is wrapped in a call operator instead of being passed as a
  // template argument.
  void operator()(void* bytes) const { OPENSSL_free(bytes); }
};
using openssl_bytes = std::unique_ptr<unsigned char, openssl_freer>;
using bignum_ptr = library_ptr<BIGNUM, BN_clear_free>;
using decoder_ptr = library_ptr<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free>;
using pkey_ptr = library_ptr<EVP_PKEY, EVP_PKEY_free>;
using x509_ptr = library_ptr<X509, X509_free>;
using pkcs12_ptr = library_ptr<PKCS12, PKCS12_free>;
using p8_info_ptr = library_ptr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using x509_sig_ptr = library_ptr<X509_SIG, X509_SIG_free>;
using provider_ptr = library_ptr<OSSL_PROVIDER, OSSL_PROVIDER_unload>;
using keymgmt_ptr = library_ptr<EVP_KEYMGMT, EVP_KEYMGMT_free>;

// pop_free releases each element with the given function and then the stack itself, so the
// library_ptr owners of these stacks free the items they hold as well.
inline void free_content_infos(STACK_OF(PKCS7) * infos) {
  sk_PKCS7_pop_free(infos, PKCS7_free);
}
inline void free_safe_bags(STACK_OF(PKCS12_SAFEBAG) * bags) {
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
inline void free_asn1_sequence(STACK_OF(ASN1_TYPE) * items) {
  sk_ASN1_TYPE_pop_free(items, ASN1_TYPE_free);
}
using asn1_sequence_ptr = library_ptr<STACK_OF(ASN1_TYPE), free_asn1_sequence>;
using content_infos_ptr = library_ptr<STACK_OF(PKCS7), free_content_infos>;
using safe_bags_ptr = library_ptr<STACK_OF(PKCS12_SAFEBAG), free_safe_bags>;

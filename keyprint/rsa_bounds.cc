// SPDX-License-Identifier: GPL-3.0-or-later
#include "rsa_bounds.h"

#include <openssl/evp.h>
#include <openssl/objects.h>

#include "der_items.h"
#include "owners.h"

namespace {

// An INTEGER's magnitude in bytes, leading zero bytes left out.
int integer_bytes(const ASN1_TYPE* item) {
  const ASN1_STRING* value = item->value.integer;
  int length = ASN1_STRING_length(value);
  const unsigned char* data = ASN1_STRING_get0_data(value);
  int skip = 0;
  while (skip < length && data[skip] == 0) {
    ++skip;
  }
  return length - skip;
}

// Whether the library has keys of `algorithm`, asked by its dotted number,
// which the library's key managers answer to besides their names. Nothing
// is decoded.
bool knows_keys_of(const ASN1_OBJECT* algorithm) {
  char number[128];
  if (OBJ_obj2txt(number, sizeof number, algorithm, 1) <= 0) {
    return false;
  }
  keymgmt_ptr manager(EVP_KEYMGMT_fetch(nullptr, number, nullptr));
  return static_cast<bool>(manager);
}

}  // namespace

// The items of a key of max_primes primes: the sequence, nine integers,
// and the sequence of the other primes, each a sequence of three integers.
constexpr size_t max_key_items = 1 + 9 + 1 + (max_primes - 2) * 4;

refusal check_pkcs1_key(const unsigned char* der, long length) {
  // Counted before anything is decoded, so that a sequence of a million
  // items is not.
  der_count counted =
      count_der_items(der, length < 0 ? 0 : static_cast<size_t>(length), max_key_items);
  if (length < 0 || counted.items > max_key_items || counted.too_deep) {
    return refusal::too_large;
  }
  asn1_sequence_ptr items(d2i_ASN1_SEQUENCE_ANY(nullptr, &der, length));
  int count = items ? sk_ASN1_TYPE_num(items.get()) : 0;
  if (count < 9) {
    return refusal::unreadable;
  }
  for (int i = 0; i < 9; ++i) {
    if (ASN1_TYPE_get(sk_ASN1_TYPE_value(items.get(), i)) != V_ASN1_INTEGER) {
      return refusal::unreadable;
    }
  }
  if (integer_bytes(sk_ASN1_TYPE_value(items.get(), 1)) > max_modulus_bits / 8 ||
      integer_bytes(sk_ASN1_TYPE_value(items.get(), 2)) > max_public_exponent_bytes) {
    return refusal::too_large;
  }
  if (count == 9) {
    return refusal::none;
  }
  const ASN1_TYPE* others = sk_ASN1_TYPE_value(items.get(), 9);
  if (count > 10 || ASN1_TYPE_get(others) != V_ASN1_SEQUENCE) {
    return refusal::unreadable;
  }
  const unsigned char* other_der = others->value.sequence->data;
  asn1_sequence_ptr other_primes(
      d2i_ASN1_SEQUENCE_ANY(nullptr, &other_der, others->value.sequence->length));
  if (!other_primes) {
    return refusal::unreadable;
  }
  return 2 + sk_ASN1_TYPE_num(other_primes.get()) > max_primes ? refusal::too_large
                                                               : refusal::multi_prime;
}

refusal check_pkcs8_key(const PKCS8_PRIV_KEY_INFO* info) {
  const ASN1_OBJECT* algorithm = nullptr;
  const unsigned char* der = nullptr;
  int length = 0;
  if (PKCS8_pkey_get0(&algorithm, &der, &length, nullptr, info) != 1) {
    return refusal::unreadable;
  }
  int nid = OBJ_obj2nid(algorithm);
  if (nid != NID_rsaEncryption && nid != NID_rsassaPss) {
    return knows_keys_of(algorithm) ? refusal::not_rsa : refusal::unreadable;
  }
  return check_pkcs1_key(der, length);
}

refusal check_rsa_public_key(const BIGNUM* e, const BIGNUM* n) {
  return BN_num_bits(n) > max_modulus_bits || BN_num_bytes(e) > max_public_exponent_bytes
             ? refusal::too_large
             : refusal::none;
}

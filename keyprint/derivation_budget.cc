// SPDX-License-Identifier: GPL-3.0-or-later
#include "derivation_budget.h"

#include <openssl/evp.h>
#include <openssl/objects.h>

#include <algorithm>

#include "owners.h"
#include "report_error.h"
#include "settings.h"

namespace {

// Nanoseconds for one iteration of each hash's derivations, for one output
// block of the hash: PBKDF2 with the hash's HMAC, and the derivations that
// iterate the hash itself (the PKCS#12 one and PKCS#5 v1's, which cost the
// same); and picoseconds for each byte of salt, which each output block
// hashes once more (the PKCS#12 derivation adds it into its input as well).
// Measured with bench/derivation_costs on the machine kind the project is
// built on (2 cores), idle and while make check ran beside it: the highest
// of the runs, rounded up, since the time of one iteration varies by half
// from run to run there.
struct hash_cost {
  int hash_nid;
  int hmac_nid;  // the hash's HMAC as a PBKDF2 function, or NID_undef
  int64_t pbkdf2_ns;
  int64_t digest_ns;
  int64_t pbkdf2_salt_ps;
  int64_t digest_salt_ps;
};
constexpr hash_cost hash_costs[] = {
    {NID_sha1, NID_hmacWithSHA1, 530, 190, 1500, 6000},
    {NID_sha224, NID_hmacWithSHA224, 540, 200, 1500, 6000},
    {NID_sha256, NID_hmacWithSHA256, 560, 190, 1500, 6000},
    {NID_sha384, NID_hmacWithSHA384, 1320, 520, 3000, 8000},
    {NID_sha512, NID_hmacWithSHA512, 1110, 520, 3000, 8000},
    {NID_sha512_224, NID_hmacWithSHA512_224, 1030, 540, 3000, 8000},
    {NID_sha512_256, NID_hmacWithSHA512_256, 950, 460, 5000, 10000},
    {NID_sha3_224, NID_hmac_sha3_224, 1640, 770, 5000, 10000},
    {NID_sha3_256, NID_hmac_sha3_256, 1770, 850, 5000, 10000},
    {NID_sha3_384, NID_hmac_sha3_384, 1670, 800, 6000, 11000},
    {NID_sha3_512, NID_hmac_sha3_512, 1870, 780, 9000, 13000},
    {NID_md5, NID_undef, 670, 260, 3500, 8000},
    {NID_sm3, NID_undef, 1250, 520, 7500, 12000},
    {NID_ripemd160, NID_undef, 990, 430, 7500, 12000},
    {NID_md4, NID_undef, 570, 220, 2000, 7000},
    {NID_whirlpool, NID_undef, 2840, 1360, 13500, 17000},
};
// A hash that is not in the table costs as much as the dearest in it.
constexpr hash_cost unknown_hash_cost = {NID_undef, NID_undef, 2840, 1360, 13500, 17000};
constexpr bool dearest_of_all() {
  for (const hash_cost& cost : hash_costs) {
    if (cost.pbkdf2_ns > unknown_hash_cost.pbkdf2_ns ||
        cost.digest_ns > unknown_hash_cost.digest_ns ||
        cost.pbkdf2_salt_ps > unknown_hash_cost.pbkdf2_salt_ps ||
        cost.digest_salt_ps > unknown_hash_cost.digest_salt_ps) {
      return false;
    }
  }
  return true;
}
static_assert(dearest_of_all(), "an unknown hash must cost as much as any known one");

// scrypt: for each unit of N * r * p; for each unit of r * p beside it (its
// PBKDF2-HMAC-SHA256 runs, in and out, for a key of up to 64 bytes); and
// for each salt byte and unit of r * p (the run in hashes the salt for each
// of its 4 * r * p output blocks).
constexpr int64_t scrypt_unit_ns = 460;
constexpr int64_t scrypt_rp_ns = 4000;
constexpr int64_t scrypt_salt_ps = 5000;

const hash_cost& cost_of(int nid) {
  for (const hash_cost& cost : hash_costs) {
    if (cost.hash_nid == nid || cost.hmac_nid == nid) {
      return cost;
    }
  }
  return unknown_hash_cost;
}

// The bytes of one output block; an unknown hash counts MD5's, the
// shortest, and so the most blocks.
int64_t block_bytes(int hash_nid) {
  const EVP_MD* md = EVP_get_digestbynid(hash_nid);
  return md != nullptr ? EVP_MD_get_size(md) : 16;
}

// An absent count means one iteration; one too big for 64 bits, or not
// positive, is over any budget.
int64_t count_of(const ASN1_INTEGER* count) {
  if (count == nullptr) {
    return 1;
  }
  int64_t value = 0;
  return ASN1_INTEGER_get_int64(&value, count) == 1 && value > 0 ? value : INT64_MAX;
}

// A salt's length; an absent or odd one costs nothing to hash.
int64_t salt_bytes(const ASN1_STRING* salt) {
  return salt != nullptr ? ASN1_STRING_length(salt) : 0;
}

// Saturating a * b * c for non-negative factors.
int64_t product(int64_t a, int64_t b, int64_t c = 1) {
  if (a == 0 || b == 0 || c == 0) {
    return 0;
  }
  if (a > INT64_MAX / b || a * b > INT64_MAX / c) {
    return INT64_MAX;
  }
  return a * b * c;
}

// Saturating a + b for non-negative terms.
int64_t sum(int64_t a, int64_t b) {
  return a > INT64_MAX - b ? INT64_MAX : a + b;
}

// The blocks of `bytes` bytes of output, none for no output; the most bytes
// a count can say do not overflow.
int64_t blocks(int64_t bytes, int64_t block) {
  return bytes / block + (bytes % block != 0 ? 1 : 0);
}

template <typename T, auto free_function>
library_ptr<T, free_function> unpack(const ASN1_ITEM* item, const ASN1_TYPE* parameter) {
  return library_ptr<T, free_function>(static_cast<T*>(
      parameter != nullptr ? ASN1_TYPE_unpack_sequence(item, parameter) : nullptr));
}

// A cipher the library does not know gets the longest key and IV of any.
struct cipher_sizes {
  int64_t key_bytes = 64;
  int64_t iv_bytes = 16;
};
cipher_sizes sizes_of(int cipher_nid) {
  const EVP_CIPHER* cipher = EVP_get_cipherbynid(cipher_nid);
  if (cipher == nullptr) {
    return {};
  }
  return {EVP_CIPHER_get_key_length(cipher), EVP_CIPHER_get_iv_length(cipher)};
}

// PBKDF2 makes a run of its iterations for each output block the key needs.
int64_t pbkdf2_cost(const ASN1_TYPE* parameter, int cipher_nid) {
  auto kdf =
      unpack<PBKDF2PARAM, PBKDF2PARAM_free>(ASN1_ITEM_rptr(PBKDF2PARAM), parameter);
  if (!kdf) {
    return 0;  // the library refuses it before deriving anything
  }
  int prf = kdf->prf != nullptr ? OBJ_obj2nid(kdf->prf->algorithm) : NID_hmacWithSHA1;
  const hash_cost& cost = cost_of(prf);
  int64_t key_bytes = kdf->keylength != nullptr ? count_of(kdf->keylength)
                                                : sizes_of(cipher_nid).key_bytes;
  int64_t runs = std::max<int64_t>(1, blocks(key_bytes, block_bytes(cost.hash_nid)));
  const ASN1_TYPE* salt = kdf->salt;
  int64_t salt_length = salt != nullptr && salt->type == V_ASN1_OCTET_STRING
                            ? salt_bytes(salt->value.octet_string)
                            : 0;
  return sum(product(count_of(kdf->iter), cost.pbkdf2_ns, runs),
             product(runs, salt_length, cost.pbkdf2_salt_ps) / 1000);
}

int64_t scrypt_cost(const ASN1_TYPE* parameter) {
  auto kdf =
      unpack<SCRYPT_PARAMS, SCRYPT_PARAMS_free>(ASN1_ITEM_rptr(SCRYPT_PARAMS), parameter);
  if (!kdf) {
    return 0;
  }
  int64_t rp = product(count_of(kdf->blockSize), count_of(kdf->parallelizationParameter));
  return sum(sum(product(count_of(kdf->costParameter), rp, scrypt_unit_ns),
                 product(rp, scrypt_rp_ns)),
             product(rp, salt_bytes(kdf->salt), scrypt_salt_ps) / 1000);
}

// A PKCS#12 scheme derives the key and the IV apart, each in runs of its
// hash for the output blocks it needs; a PKCS#5 v1 scheme derives both in
// one run.
int64_t pbe_cost(const X509_ALGOR* algorithm) {
  auto pbe =
      unpack<PBEPARAM, PBEPARAM_free>(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter);
  if (!pbe) {
    return 0;
  }
  int cipher = NID_undef;
  int hash = NID_sha1;
  EVP_PBE_KEYGEN* keygen = nullptr;
  EVP_PBE_find(EVP_PBE_TYPE_OUTER, OBJ_obj2nid(algorithm->algorithm), &cipher, &hash,
               &keygen);
  int64_t runs = 1;
  if (keygen == PKCS12_PBE_keyivgen) {
    cipher_sizes sizes = sizes_of(cipher);
    int64_t block = block_bytes(hash);
    runs = blocks(sizes.key_bytes, block) + blocks(sizes.iv_bytes, block);
  }
  const hash_cost& cost = cost_of(hash);
  return sum(product(count_of(pbe->iter), cost.digest_ns, runs),
             product(runs, salt_bytes(pbe->salt), cost.digest_salt_ps) / 1000);
}

// The estimated cost of one decryption with `algorithm`, in nanoseconds.
int64_t decryption_cost_ns(const X509_ALGOR* algorithm) {
  if (OBJ_obj2nid(algorithm->algorithm) != NID_pbes2) {
    return pbe_cost(algorithm);
  }
  auto pbe2 =
      unpack<PBE2PARAM, PBE2PARAM_free>(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter);
  if (!pbe2 || pbe2->keyfunc == nullptr) {
    return 0;
  }
  int cipher =
      pbe2->encryption != nullptr ? OBJ_obj2nid(pbe2->encryption->algorithm) : NID_undef;
  switch (OBJ_obj2nid(pbe2->keyfunc->algorithm)) {
    case NID_id_pbkdf2:
      return pbkdf2_cost(pbe2->keyfunc->parameter, cipher);
    case NID_id_scrypt:
      return scrypt_cost(pbe2->keyfunc->parameter);
    default:
      return 0;  // no other derivation is known to the library
  }
}

}  // namespace

bool derivation_budget::spend(int64_t cost) {
  if (settings.only_hard_bounds) {
    return true;
  }
  if (cost > left_) {
    left_ = 0;
    report_error(false, "key derivation too costly");
    return false;
  }
  left_ -= cost;
  return true;
}

bool derivation_budget::spend_decryption(const X509_ALGOR* algorithm) {
  return spend(decryption_cost_ns(algorithm));
}

bool derivation_budget::spend_decodes(size_t count) {
  if (count > decodes_left_) {
    decodes_left_ = 0;
    report_error(false, "more than %d keys and certificates", max_decodes);
    return false;
  }
  decodes_left_ -= count;
  return true;
}

// The MAC key is one output block of the MAC's hash, by the PKCS#12
// derivation.
bool derivation_budget::spend_mac_checks(const PKCS12* bundle) {
  const ASN1_OCTET_STRING* mac = nullptr;
  const X509_ALGOR* digest = nullptr;
  const ASN1_OCTET_STRING* salt = nullptr;
  const ASN1_INTEGER* iterations = nullptr;
  PKCS12_get0_mac(&mac, &digest, &salt, &iterations, bundle);
  if (mac == nullptr) {
    return true;  // nothing is derived: the check fails at once
  }
  int hash = digest != nullptr ? OBJ_obj2nid(digest->algorithm) : NID_undef;
  const hash_cost& cost = cost_of(hash);
  return spend(sum(product(count_of(iterations), cost.digest_ns, 2),
                   product(salt_bytes(salt), cost.digest_salt_ps, 2) / 1000));
}

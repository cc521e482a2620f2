#include "derivation_cost.h"

#include <openssl/evp.h>
#include <openssl/objects.h>

#include <algorithm>

#include "owners.h"
#include "report_error.h"

namespace {

// Nanoseconds for one iteration of each hash's derivation (HMAC for
// PBKDF2, one hash for the PKCS#12 and PKCS#5 v1 derivations, which is
// cheaper: the HMAC figure is used for both), measured with the library's
// PBKDF2 on the machine kind the project is built on, then rounded up.
// An unknown hash costs as much as the dearest. scrypt is counted per unit
// of N·r·p.
struct hash_cost {
  int nid;
  int64_t ns;
};
constexpr hash_cost hash_costs[] = {
    {NID_sha1, 500},       {NID_hmacWithSHA1, 500},
    {NID_sha224, 560},     {NID_hmacWithSHA224, 560},
    {NID_sha256, 500},     {NID_hmacWithSHA256, 500},
    {NID_sha384, 860},     {NID_hmacWithSHA384, 860},
    {NID_sha512, 800},     {NID_hmacWithSHA512, 800},
    {NID_sha512_224, 780}, {NID_hmacWithSHA512_224, 780},
    {NID_sha512_256, 760}, {NID_hmacWithSHA512_256, 760},
    {NID_md5, 1080},       {NID_sm3, 980},
    {NID_sha3_256, 1200},  {NID_hmac_sha3_256, 1200},
    {NID_sha3_512, 1500},  {NID_hmac_sha3_512, 1500},
    {NID_ripemd160, 1000}, {NID_md4, 1080},
};
constexpr int64_t dearest_hash_ns = 2700;  // whirlpool, and any other
constexpr int64_t scrypt_unit_ns = 430;

int64_t budget_left = derivation_budget_ns;

int64_t iteration_ns(int hash_nid) {
  for (const hash_cost& cost : hash_costs) {
    if (cost.nid == hash_nid) {
      return cost.ns;
    }
  }
  return dearest_hash_ns;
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

int64_t blocks(int64_t bytes, int64_t block) {
  return std::max<int64_t>(1, (bytes + block - 1) / block);
}

template <typename T, auto free_function>
library_ptr<T, free_function> unpack(const ASN1_ITEM* item, const ASN1_TYPE* parameter) {
  return library_ptr<T, free_function>(static_cast<T*>(
      parameter != nullptr ? ASN1_TYPE_unpack_sequence(item, parameter) : nullptr));
}

// PBKDF2 makes as many runs of its iterations as the key needs output
// blocks of its hash.
int64_t pbkdf2_cost(const ASN1_TYPE* parameter, int cipher_nid) {
  auto kdf =
      unpack<PBKDF2PARAM, PBKDF2PARAM_free>(ASN1_ITEM_rptr(PBKDF2PARAM), parameter);
  if (!kdf) {
    return 0;  // the library refuses it before deriving anything
  }
  int prf = kdf->prf != nullptr ? OBJ_obj2nid(kdf->prf->algorithm) : NID_hmacWithSHA1;
  const EVP_CIPHER* cipher = EVP_get_cipherbynid(cipher_nid);
  int64_t key_bytes = kdf->keylength != nullptr ? count_of(kdf->keylength)
                      : cipher != nullptr       ? EVP_CIPHER_get_key_length(cipher)
                                                : 64;  // the longest key of any cipher
  int64_t hash_bytes = 20;                       // SHA-1's, and the shortest of any other
  switch (prf) {
    case NID_hmacWithSHA224:
    case NID_hmacWithSHA512_224:
      hash_bytes = 28;
      break;
    case NID_hmacWithSHA256:
    case NID_hmacWithSHA512_256:
    case NID_hmac_sha3_256:
      hash_bytes = 32;
      break;
    case NID_hmacWithSHA384:
      hash_bytes = 48;
      break;
    case NID_hmacWithSHA512:
    case NID_hmac_sha3_512:
      hash_bytes = 64;
      break;
    default:
      break;
  }
  return product(count_of(kdf->iter), iteration_ns(prf), blocks(key_bytes, hash_bytes));
}

int64_t scrypt_cost(const ASN1_TYPE* parameter) {
  auto kdf =
      unpack<SCRYPT_PARAMS, SCRYPT_PARAMS_free>(ASN1_ITEM_rptr(SCRYPT_PARAMS), parameter);
  if (!kdf) {
    return 0;
  }
  return product(product(count_of(kdf->costParameter), count_of(kdf->blockSize),
                         count_of(kdf->parallelizationParameter)),
                 scrypt_unit_ns);
}

// The estimated cost of one decryption with `algorithm`, in nanoseconds.
int64_t decryption_cost_ns(const X509_ALGOR* algorithm) {
  int scheme = OBJ_obj2nid(algorithm->algorithm);
  if (scheme != NID_pbes2) {
    // PKCS#12 schemes derive key and IV apart with SHA-1, three blocks at
    // most; PKCS#5 v1 schemes derive both in one run of their hash.
    auto pbe =
        unpack<PBEPARAM, PBEPARAM_free>(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter);
    if (!pbe) {
      return 0;
    }
    int cipher = NID_undef;
    int hash = NID_sha1;
    EVP_PBE_find(EVP_PBE_TYPE_OUTER, scheme, &cipher, &hash, nullptr);
    bool pkcs12_scheme = scheme >= NID_pbe_WithSHA1And128BitRC4 &&
                         scheme <= NID_pbe_WithSHA1And40BitRC2_CBC;
    return product(count_of(pbe->iter), iteration_ns(hash), pkcs12_scheme ? 3 : 1);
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

bool spend(int64_t cost) {
  if (cost > budget_left) {
    budget_left = 0;
    report_error(false, "key derivation too costly");
    return false;
  }
  budget_left -= cost;
  return true;
}

}  // namespace

void start_derivation_budget() {
  budget_left = derivation_budget_ns;
}

bool spend_decryption(const X509_ALGOR* algorithm) {
  return spend(decryption_cost_ns(algorithm));
}

bool spend_mac_derivation(const PKCS12* bundle) {
  const ASN1_OCTET_STRING* mac = nullptr;
  const X509_ALGOR* digest = nullptr;
  const ASN1_INTEGER* iterations = nullptr;
  PKCS12_get0_mac(&mac, &digest, nullptr, &iterations, bundle);
  if (mac == nullptr) {
    return true;  // nothing is derived: the check fails at once
  }
  int hash = digest != nullptr ? OBJ_obj2nid(digest->algorithm) : NID_undef;
  return spend(product(count_of(iterations), iteration_ns(hash)));
}

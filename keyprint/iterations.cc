#include "iterations.h"

#include <openssl/objects.h>

#include "owners.h"
#include "report_error.h"

namespace {

int64_t iterations_spent = 0;

// An absent count means one iteration; one too big for 64 bits is over
// any limit.
int64_t count_of(const ASN1_INTEGER* iterations) {
  if (iterations == nullptr) {
    return 1;
  }
  int64_t count = 0;
  return ASN1_INTEGER_get_int64(&count, iterations) == 1 ? count : INT64_MAX;
}

bool spend(int64_t count, const char* what) {
  if (count > max_iterations) {
    report_error(false, "%s iteration count too large", what);
    return false;
  }
  iterations_spent += count > 0 ? count : 0;
  if (iterations_spent > max_total_iterations) {
    report_error(false, "total iteration count too large");
    return false;
  }
  return true;
}

template <typename T, auto free_function>
library_ptr<T, free_function> unpack(const ASN1_ITEM* item, const ASN1_TYPE* parameter) {
  return library_ptr<T, free_function>(static_cast<T*>(
      parameter != nullptr ? ASN1_TYPE_unpack_sequence(item, parameter) : nullptr));
}

// The count of a PBES2 scheme's PBKDF2, or of an older scheme's own
// parameters. Parameters that do not decode cost nothing here: the
// library refuses them before deriving a key.
int64_t decryption_count(const X509_ALGOR* algorithm) {
  if (OBJ_obj2nid(algorithm->algorithm) != NID_pbes2) {
    auto pbe =
        unpack<PBEPARAM, PBEPARAM_free>(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter);
    return pbe ? count_of(pbe->iter) : 0;
  }
  auto pbe2 =
      unpack<PBE2PARAM, PBE2PARAM_free>(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter);
  if (!pbe2 || OBJ_obj2nid(pbe2->keyfunc->algorithm) != NID_id_pbkdf2) {
    return 0;
  }
  auto kdf = unpack<PBKDF2PARAM, PBKDF2PARAM_free>(ASN1_ITEM_rptr(PBKDF2PARAM),
                                                   pbe2->keyfunc->parameter);
  return kdf ? count_of(kdf->iter) : 0;
}

}  // namespace

void start_iteration_count() {
  iterations_spent = 0;
}

bool spend_mac_iterations(const PKCS12* bundle) {
  const ASN1_OCTET_STRING* mac = nullptr;
  const ASN1_INTEGER* iterations = nullptr;
  PKCS12_get0_mac(&mac, nullptr, nullptr, &iterations, bundle);
  return mac == nullptr || spend(count_of(iterations), "MAC");
}

bool spend_decryption_iterations(const X509_ALGOR* algorithm, const char* what) {
  return spend(decryption_count(algorithm), what);
}

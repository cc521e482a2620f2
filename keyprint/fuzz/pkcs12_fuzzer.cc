// The bundle reader on arbitrary bytes. A changed byte breaks the MAC, so
// the walk over the bags is also driven directly, with the empty password
// the seed bundles were made with.

#include <openssl/pkcs12.h>

#include "derivation_budget.h"
#include "fuzz_settings.h"
#include "owners.h"
#include "pkcs12.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for_each_output_mode(data, size, [](BIO* stream) { print_pkcs12_file(stream); });
  for_each_output_mode(data, size, [](BIO* stream) {
    pkcs12_ptr bundle(d2i_PKCS12_bio(stream, nullptr));
    if (bundle) {
      derivation_budget budget;
      print_pkcs12_contents(bundle.get(), "", budget);
    }
  });
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "algorithms.h"

#include <openssl/err.h>

#include "owners.h"

namespace {

// Loading a provider explicitly means the default one must be loaded by
// hand too. Both stay loaded until the process ends.
struct legacy_providers {
  provider_ptr default_provider{OSSL_PROVIDER_load(nullptr, "default")};
  provider_ptr legacy_provider{OSSL_PROVIDER_load(nullptr, "legacy")};

  legacy_providers() { ERR_clear_error(); }  // a missing module is no error of the input
};

}  // namespace

void load_legacy_algorithms() {
  static legacy_providers loaded;
}

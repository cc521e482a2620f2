// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>

#include "run_limits.h"

// A file names the parameters of its own key derivations: iteration counts,
// hashes, salts, scrypt's N, r and p. Before each derivation runs its cost
// is estimated from them and counted against the budget of the run, so
// that no hostile file keeps keyprint busy for more than about two
// seconds; so are the keys and certificates it decodes (run_limits.h). Each
// run, and each input a fuzzer tries, has a budget of its own.
class derivation_budget {
 public:
  // Counts the checks of a bundle's MAC: two, with the empty password and
  // then with one given or typed, counted at once so that no password is
  // asked for that could not be checked. False, with the error line
  // written, when that would go over the budget.
  bool spend_mac_checks(const PKCS12* bundle);

  // Counts one decryption with `algorithm`: a PKCS#12 or PKCS#5 v1 scheme,
  // or PBES2 with PBKDF2 or scrypt.
  bool spend_decryption(const X509_ALGOR* algorithm);

  // Counts keys or certificates about to be decoded. False, with the
  // error line written, past max_decodes.
  bool spend_decodes(size_t count = 1);

 private:
  bool spend(int64_t cost);

  int64_t left_ = derivation_budget_ns;
  size_t decodes_left_ = max_decodes;
};

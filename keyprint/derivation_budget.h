#pragma once

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>

// A file names the parameters of its own key derivations: iteration counts,
// hashes, salts, scrypt's N, r and p. Before each derivation runs its cost
// is estimated from them and counted against the budget of the run, so
// that no hostile file keeps keyprint busy for more than about two
// seconds; so are the keys and certificates it decodes. Each run, and each
// input a fuzzer tries, has a budget of its own.
class derivation_budget {
 public:
  static constexpr int64_t total_ns = 2'000'000'000;
  // Decoding a key or certificate costs up to half a millisecond; real
  // bundles hold a few, and certificates that no key is tied to are not
  // decoded.
  static constexpr int max_decodes = 1000;

  // Counts the checks of a bundle's MAC: two, with the empty password and
  // then with one given or typed, counted at once so that no password is
  // asked for that could not be checked. False, with the error line
  // written, when that would go over the budget.
  bool spend_mac_checks(const PKCS12* bundle);

  // Counts one decryption with `algorithm`: a PKCS#12 or PKCS#5 v1 scheme,
  // or PBES2 with PBKDF2 or scrypt.
  bool spend_decryption(const X509_ALGOR* algorithm);

  // Counts one key or certificate about to be decoded. False, with the
  // error line written, past max_decodes.
  bool spend_decode();

 private:
  bool spend(int64_t cost);

  int64_t left_ = total_ns;
  int decodes_left_ = max_decodes;
};

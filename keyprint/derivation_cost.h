#pragma once

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>

// A file names the parameters of its own key derivations: iteration counts,
// hashes, scrypt's N, r and p. Before each derivation runs its cost is
// estimated from them and counted against one budget for the run, so that
// no hostile file keeps keyprint busy for more than about two seconds.
// Costs are in nanoseconds as measured on a small machine (2 cores).
constexpr int64_t derivation_budget_ns = 2'000'000'000;

// Starts the budget again (once a run; the tests call it between cases).
void start_derivation_budget();

// Counts one check of a bundle's MAC. False, with the error line written,
// when that would go over the budget.
bool spend_mac_derivation(const PKCS12* bundle);

// Counts one decryption with `algorithm`: a PKCS#12 or PKCS#5 v1 scheme,
// or PBES2 with PBKDF2 or scrypt.
bool spend_decryption(const X509_ALGOR* algorithm);

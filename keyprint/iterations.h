#pragma once

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>

// A bundle names the iteration counts of its own key derivations. These
// limits keep a hostile one from making keyprint work for minutes; real
// bundles use a few million iterations at most.
constexpr int64_t max_iterations = 10'000'000;        // one derivation
constexpr int64_t max_total_iterations = 50'000'000;  // all of one bundle

// Starts counting for a new bundle.
void start_iteration_count();

// Counts one check of the bundle's MAC. False, with the error line
// written, when that would go over a limit.
bool spend_mac_iterations(const PKCS12* bundle);

// Counts one decryption with `algorithm` (a PKCS#12 or PKCS#5 scheme);
// `what` names it in the error line.
bool spend_decryption_iterations(const X509_ALGOR* algorithm, const char* what);

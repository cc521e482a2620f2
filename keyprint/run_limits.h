// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// Every limit keyprint holds a file to, in one place. The checks before
// decoding give a precise, early message; the two hard bounds at the end
// hold whatever those checks get wrong.

// What a file may hold at most. Real keys are a few kilobytes, real
// certificates and bundles well under a megabyte.
constexpr size_t max_key_bytes = size_t{1} << 20;
constexpr size_t max_certificate_bytes = size_t{4} << 20;
constexpr size_t max_bundle_bytes = size_t{4} << 20;

// Decoded, each ASN.1 item takes the library tens to a hundred bytes, so a
// few megabytes of tiny items would take hundreds of megabytes. A
// structure is counted before the library decodes it: the most it may
// hold is max_der_items, several times what the largest real bundles hold
// (a few hundred items a certificate, a few thousand in a bag list).
constexpr size_t max_der_items = 200'000;
// The library nests constructed items no deeper than 30; real content
// encapsulated in strings adds a few levels. Deeper is refused.
constexpr int max_der_depth = 64;

// The RSA keys keyprint builds, from a key file, a bundle or a certificate:
// only of two primes (the block has room for no more), and only of a size
// whose decoding and printing stay cheap.
constexpr int max_modulus_bits = 16384;
constexpr int max_primes = 5;                     // the most the library generates itself
constexpr int max_public_exponent_bytes = 65535;  // the most a key line can hold

// The key derivations of one run, priced before each runs (derivation
// budget), and the keys and certificates it decodes, at up to half a
// millisecond each: real bundles hold a few.
constexpr int64_t derivation_budget_ns = 2'000'000'000;
constexpr int max_decodes = 1000;

// A password or pass phrase: bytes kept of a line.
constexpr size_t max_secret_bytes = 1023;

// The hard bounds. The crypto library may hold at most this much memory;
// and the process may use this much CPU time (waiting at the prompt or
// on a pipe is not counted), just above the derivation budget and what
// max_decodes decodes cost.
constexpr size_t max_crypto_memory = size_t{64} << 20;
constexpr int max_cpu_seconds = 3;

#pragma once

#include <openssl/bio.h>

#include <cstddef>

#include "owners.h"

// What a file may hold at most, so that time and memory stay bounded
// whatever it claims of its own length. Real keys are a few kilobytes, real
// certificates and bundles well under a megabyte.
constexpr size_t max_key_bytes = size_t{1} << 20;
constexpr size_t max_certificate_bytes = size_t{4} << 20;
constexpr size_t max_bundle_bytes = size_t{4} << 20;

// A copy in memory of what `stream` holds, or null, with the error line
// written, when it holds more than `limit` bytes. A read error ends the
// copy where it stands; the reader then refuses what it got.
bio_ptr read_bounded(BIO* stream, size_t limit);

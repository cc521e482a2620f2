// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/bio.h>

#include <cstddef>

#include "owners.h"
#include "run_limits.h"

// A copy in memory of what `stream` holds, or null, with the error line
// written, when it holds more than `limit` bytes. A read error ends the
// copy where it stands; the reader then refuses what it got.
bio_ptr read_bounded(BIO* stream, size_t limit);

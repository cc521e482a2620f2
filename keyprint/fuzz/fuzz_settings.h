// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/bio.h>

#include <cstdint>
#include <functional>

// Runs `read` once for every output mode a user can ask for, over a fresh
// stream holding the fuzzer's bytes each time.
void for_each_output_mode(const uint8_t* data, size_t size,
                          const std::function<void(BIO*)>& read);

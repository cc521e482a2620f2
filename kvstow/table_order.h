// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gdbm.h>

#include <cstdint>
#include <string_view>

// Where the library puts a key: entries stored in ascending order of this
// value go to the table's buckets one after another, so that each bucket
// is read and written once for a run of stores instead of once for each.
// 0 for every key where the library's hash cannot be had, which leaves the
// entries in line order.
uint32_t table_order(std::string_view key);

using key_hash = int (*)(datum key);

// The library's own hash: present where the build found it and saw the
// library place keys by it, and the library loaded with the program has
// it; null otherwise.
key_hash library_hash();

// Whether a walk of a table that the library builds in memory meets its
// keys in rising order of `hash`'s top bits, from the first quarter of the
// directory to the last: the library places keys by that hash.
bool orders_like_the_library(key_hash hash);

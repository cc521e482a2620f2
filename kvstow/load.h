// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// Memory that loading holds for lines read but not yet stored: their keys
// and values, what it keeps of each line and its messages. A chunk of that
// size is stored in the table's own order, then the next is read.
constexpr size_t load_chunk_bytes = size_t{32} << 20;

// Builds a new table from the valid key:value lines of standard input and
// puts it in place of any file named `name`. Returns the exit status: 0, or
// 255 when the table cannot be made or written, the old one then untouched.
int kvstow_new(const char* name);

// The same, reading the lines from `input` instead of standard input, in
// chunks of at most `chunk_bytes` (a terminal's lines one at a time).
int kvstow_load(const char* name, int input, size_t chunk_bytes = load_chunk_bytes);

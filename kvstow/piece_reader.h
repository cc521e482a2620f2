// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

#include "line_scan.h"

// Reads a descriptor in pieces as a line reader with a 4096-byte buffer
// would: each piece ends after a newline or holds max_piece bytes,
// whichever comes first; only the last piece before end of input may be
// shorter without a newline. Unlike fgets it knows every piece's length,
// so NUL bytes are data.
class piece_reader {
 public:
  static constexpr size_t max_piece = ::max_piece;

  explicit piece_reader(int fd) : fd_(fd) {}
  piece_reader(const piece_reader&) = delete;
  piece_reader& operator=(const piece_reader&) = delete;

  // The next piece, valid until the next call. False at end of input or
  // on a read error, which error() then holds as an errno value.
  bool next(std::string_view& piece);
  int error() const { return error_; }

 private:
  bool fill();

  int fd_;
  int error_ = 0;
  bool at_end_ = false;
  size_t start_ = 0;
  size_t end_ = 0;
  char buffer_[1 << 16];
};

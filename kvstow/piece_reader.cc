// SPDX-License-Identifier: GPL-3.0-or-later
#include "piece_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

// Moves what is left to the front and reads once more. False when nothing
// more can come.
bool piece_reader::fill() {
  if (at_end_) {
    return false;
  }
  memmove(buffer_, buffer_ + start_, end_ - start_);
  end_ -= start_;
  start_ = 0;
  for (;;) {
    ssize_t n = read(fd_, buffer_ + end_, sizeof buffer_ - end_);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      error_ = errno;
    }
    at_end_ = true;
    return false;
  }
}

bool piece_reader::next(std::string_view& piece) {
  size_t scanned = 0;
  for (;;) {
    size_t available = end_ - start_;
    size_t limit = available < max_piece ? available : max_piece;
    const void* newline = memchr(buffer_ + start_ + scanned, '\n', limit - scanned);
    size_t length = 0;
    if (newline != nullptr) {
      length =
          static_cast<size_t>(static_cast<const char*>(newline) - (buffer_ + start_)) + 1;
    } else if (available >= max_piece) {
      length = max_piece;
    } else {
      scanned = limit;
      if (fill()) {
        continue;
      }
      // A read error ends the input: the caller must not store a partial
      // piece that the error cut short.
      if (error_ != 0 || available == 0) {
        return false;
      }
      length = available;
    }
    piece = std::string_view(buffer_ + start_, length);
    start_ += length;
    return true;
  }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

#include "run_limits.h"

// A secret (a bundle's password, an encrypted key's pass phrase) in memory
// that is locked where the system allows it, so that it is never swapped
// out, and wiped when the object goes, on every path. Lines are read into
// it a byte at a time, so that no copy stays behind in a stdio buffer and
// nothing after the line is taken from the descriptor.
class secret {
 public:
  static constexpr size_t capacity = max_secret_bytes;  // bytes kept of a longer line

  secret();
  ~secret();
  secret(const secret&) = delete;
  secret& operator=(const secret&) = delete;

  const char* text() const { return buffer_; }

  // Reads one typed line and keeps it without its newline. What does not
  // fit is read and thrown away, so that none of it reaches the next
  // program to read the terminal. End of input ends the line. Returns 0 or
  // an errno value.
  int read_line(int fd);

  // Reads the first line of a file or descriptor a script gives, without
  // its newline, and no more than capacity + 1 bytes. End of input ends the
  // line. Returns 0, an errno value, line_too_long when no line end comes
  // within capacity bytes, or holds_nul for a line with a NUL byte, which
  // the text would silently end at.
  static constexpr int line_too_long = -1;
  static constexpr int holds_nul = -2;
  int read_first_line(int fd);

  // Reads the first line of a terminal a script gives: as read_first_line
  // reports it, but read to its end as read_line reads it, so that nothing
  // of an overlong line is left for the next program to read the terminal.
  int read_typed_first_line(int fd);

 private:
  // Reads to the line end or end of input, keeping at most capacity bytes;
  // `length` is the line's, counted to one past capacity. Returns 0 or an
  // errno value.
  int read_to_line_end(int fd, size_t& length);

  char buffer_[capacity + 1] = {};
};

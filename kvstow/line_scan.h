// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

// The line format. A line is the bytes up to a newline, read in pieces as
// a line reader with a 4096-byte buffer reads them: a line is taken only
// when it comes whole in one piece of at most max_piece bytes, its newline
// included (4094 bytes before it). The key is every byte before the first
// ':', the value every byte after it; neither may be empty. A line of only
// spaces and tabs, or an empty one, is blank.
constexpr size_t max_piece = 4095;

// What loading needs to know of one piece of input.
struct piece_scan {
  bool ends_line = false;  // false for a piece of an overlong line
  bool blank = false;      // only spaces and tabs before the line end
  long colon = -1;         // position of the first ':', or -1
  long value_length = -1;  // bytes between the colon and the line end
};

// A piece ends its line when it ends with a newline, or when it is shorter
// than a full read (the last line of the input, without a newline). A full
// read without a newline is part of an overlong line.
piece_scan scan_piece(std::string_view piece, size_t full_piece);

// What a piece of input is, and so what loading does with it.
struct line_verdict {
  enum kind_t { blank, entry, invalid, overlong_part } kind = blank;
  int line = 0;  // the 1-based number of an entry's or invalid line
  std::string_view key{};
  std::string_view value{};
};

// Gives each piece of the input its verdict, in input order. The pieces of
// an overlong line are parts of it until the one that ends it, which makes
// the whole line invalid, reported once with its own number.
class line_scanner {
 public:
  line_verdict next(std::string_view piece);

  // At the end of the input an overlong last line without a newline is
  // invalid as if it had one; otherwise there is nothing (blank).
  line_verdict end_of_input();

 private:
  int line_ = 0;
  bool overlong_ = false;
};

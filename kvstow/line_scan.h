#pragma once

#include <string_view>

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

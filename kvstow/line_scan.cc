// SPDX-License-Identifier: GPL-3.0-or-later
#include "line_scan.h"

#include <utility>

piece_scan scan_piece(std::string_view piece, size_t full_piece) {
  piece_scan scan;
  bool has_newline = !piece.empty() && piece.back() == '\n';
  // A full read without a newline is part of an overlong line; with max_piece 4095, a 4094-byte
  // piece without one can only be the input's last line.
  if (!has_newline && piece.size() >= full_piece) {
    return scan;  // overlong: not blank, no value
  }
  scan.ends_line = true;
  std::string_view line = has_newline ? piece.substr(0, piece.size() - 1) : piece;
  scan.blank = line.find_first_not_of(" \t") == std::string_view::npos;
  size_t colon = line.find(':');
  scan.colon = colon == std::string_view::npos ? -1 : static_cast<long>(colon);
  // For "ab:c\n" the line is "ab:c", colon 2, and value_length 4 - 2 - 1 = 1.
  scan.value_length = static_cast<long>(line.size()) - scan.colon - 1;
  return scan;
}

line_verdict line_scanner::next(std::string_view piece) {
  piece_scan scan = scan_piece(piece, max_piece);
  if (!scan.ends_line) {
    overlong_ = true;
    return {line_verdict::overlong_part};
  }
  ++line_;
  // Clearing the flag here makes the piece that ends an overlong line report the whole line once
  // as invalid.
  if (std::exchange(overlong_, false) ||
      (!scan.blank && (scan.colon <= 0 || scan.value_length <= 0))) {
    return {line_verdict::invalid, line_};
  }
  if (scan.blank) {
    return {line_verdict::blank, line_};
  }
  const auto colon = static_cast<size_t>(scan.colon);
  return {line_verdict::entry, line_, piece.substr(0, colon),
          piece.substr(colon + 1, static_cast<size_t>(scan.value_length))};
}

line_verdict line_scanner::end_of_input() {
  if (!std::exchange(overlong_, false)) {
    return {};
  }
  // The overlong last line never got an ending piece, so its number is counted here.
  return {line_verdict::invalid, ++line_};
}

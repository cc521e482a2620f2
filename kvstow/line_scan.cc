#include "line_scan.h"

piece_scan scan_piece(std::string_view piece, size_t full_piece) {
  piece_scan scan;
  bool has_newline = !piece.empty() && piece.back() == '\n';
  if (!has_newline && piece.size() >= full_piece) {
    return scan;  // overlong: not blank, no value
  }
  scan.ends_line = true;
  std::string_view line = has_newline ? piece.substr(0, piece.size() - 1) : piece;
  scan.blank = line.find_first_not_of(" \t") == std::string_view::npos;
  size_t colon = line.find(':');
  scan.colon = colon == std::string_view::npos ? -1 : static_cast<long>(colon);
  scan.value_length = static_cast<long>(line.size()) - scan.colon - 1;
  return scan;
}

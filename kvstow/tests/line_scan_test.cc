// SPDX-License-Identifier: GPL-3.0-or-later
#include "line_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ScanPiece, Table) {
  using namespace std::string_literals;
  // Each row pairs a piece with the scan it must give; colon is an offset from the piece's first
  // byte, so leading spaces count.
  const struct {
    std::string piece;
    piece_scan expected;
  } cases[] = {
      {"a:b\n", {true, false, 1, 1}},
      {"a:b:c\n", {true, false, 1, 3}},
      {"  a:b\n", {true, false, 3, 1}},
      {":x\n", {true, false, 0, 1}},
      {"k:\n", {true, false, 1, 0}},
      {"none\n", {true, false, -1, 4}},
      {"\n", {true, true, -1, 0}},
      {" \t \n", {true, true, -1, 3}},
      {"a:b\r\n", {true, false, 1, 2}},
      {"k\0:v\0\n"s, {true, false, 2, 2}},
      {"last:x", {true, false, 4, 1}},  // short piece without newline: last line
      {std::string(10, 'x'), {true, false, -1, 10}},
      {std::string(10, ' '), {true, true, -1, 10}},
      {std::string(16, ' '), {false, false, -1, -1}},  // a full piece: overlong
      {std::string(15, ' ') + "\n", {true, true, -1, 15}},
  };
  for (const auto& c : cases) {
    // With a limit of 16, a piece of 16 bytes and no newline is a line not yet ended, while a
    // shorter one is taken as the input's last line; 15 spaces plus a newline still fit.
    piece_scan scan = scan_piece(c.piece, 16);
    EXPECT_EQ(scan.ends_line, c.expected.ends_line) << c.piece;
    EXPECT_EQ(scan.blank, c.expected.blank) << c.piece;
    // Colon and value length are checked only for an ended, non-blank line, where value_length is
    // the line's length without its newline, less colon, less one: "a:b:c\n" gives 5-1-1=3 and
    // "none\n" 4-(-1)-1=4.
    if (scan.ends_line && !scan.blank) {
      EXPECT_EQ(scan.colon, c.expected.colon) << c.piece;
      EXPECT_EQ(scan.value_length, c.expected.value_length) << c.piece;
    }
  }
}

}  // namespace

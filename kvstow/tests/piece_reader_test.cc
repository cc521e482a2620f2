// SPDX-License-Identifier: GPL-3.0-or-later
#include "piece_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

// Writes `input` to a file and reads it back piece by piece, copying each view into a string, and
// expects no read error once `next` returns false.
std::vector<std::string> pieces_of(const std::string& input) {
  temp_dir dir;
  write_file(dir.file("input"), input);
  int fd = open(dir.file("input").c_str(), O_RDONLY);
  piece_reader reader(fd);
  std::vector<std::string> pieces;
  std::string_view piece;
  while (reader.next(piece)) {
    pieces.emplace_back(piece);
  }
  EXPECT_EQ(reader.error(), 0);
  close(fd);
  return pieces;
}

TEST(PieceReader, SplitsAfterNewlinesAndAtFullReads) {
  using namespace std::string_literals;
  // `full` is exactly one maximal piece: a piece ends after each newline or once it holds
  // max_piece bytes, so `full` + "\n" splits into `full` and "\n", while one byte less fits with
  // its newline.
  const std::string full(piece_reader::max_piece, 'x');
  const struct {
    std::string input;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", {}},
      {"a:b\n", {"a:b\n"}},
      {"a\n\nb", {"a\n", "\n", "b"}},
      {"k\0:v\n\0\n"s, {"k\0:v\n"s, "\0\n"s}},
      {full.substr(1) + "\n", {full.substr(1) + "\n"}},
      {full + "\n", {full, "\n"}},
      {full + "yz\nq", {full, "yz\n", "q"}},
      {full + full, {full, full}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pieces_of(c.input), c.pieces);
  }
}

// Lines that straddle the reader's own buffer come out whole.
TEST(PieceReader, LinesAcrossItsBuffer) {
  std::string input;
  std::vector<std::string> expected;
  // Line lengths cycle through 97 sizes over about 300000 bytes, so line ends fall at many offsets
  // of the reader's buffer.
  for (int i = 0; input.size() < 300000; ++i) {
    std::string line =
        std::to_string(i) + ":" + std::string(static_cast<size_t>(i % 97), 'v') + "\n";
    input += line;
    expected.push_back(line);
  }
  EXPECT_EQ(pieces_of(input), expected);
}

TEST(PieceReader, ReadErrorIsNotEndOfInput) {
  // Reading a directory fails with EISDIR; `next` returns false just as it does at end of input,
  // and only `error()` tells the two apart.
  int fd = open("/", O_RDONLY | O_DIRECTORY);
  piece_reader reader(fd);
  std::string_view piece;
  EXPECT_FALSE(reader.next(piece));
  EXPECT_EQ(reader.error(), EISDIR);
  close(fd);
}

}  // namespace

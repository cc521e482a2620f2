// SPDX-License-Identifier: GPL-3.0-or-later
// Seeded random inputs against a plain model of the line rules: the table
// and the messages must be exactly what the model expects.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "line_model.h"
#include "run_process.h"
#include "table_reader.h"
#include "temp_dir.h"

namespace {

std::string random_text(std::mt19937& random, size_t length) {
  // The explicit length keeps the NUL byte in the 13-character alphabet, and the colon appears
  // twice so separators come up often.
  static const std::string alphabet("ab:c \t\r\0xyz:", 13);
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += alphabet[random() % alphabet.size()];
  }
  return text;
}

// Picks one of ten kinds of line: empty, blank, short random text, lines near the length limit,
// overlong text, a repeated key, or (most often) a fresh valid line.
std::string random_line(std::mt19937& random, std::vector<std::string>& keys) {
  switch (random() % 10) {
    case 0:
      return "";
    case 1:
      return std::string(random() % 5, ' ') + std::string(random() % 3, '\t');
    case 2:
      return random_text(random, random() % 30);
    case 3:
      // Lengths of 4092 to 4103 bytes fall on both sides of the model's 4094-byte limit; a key
      // made of spaces is still not blank because of the ":v".
      return std::string(4090 + random() % 12, random() % 2 ? 'k' : ' ') + ":v";
    case 4:
      return random_text(random, 4095 + random() % 9000);
    case 5:
      if (!keys.empty()) {
        return keys[random() % keys.size()] + ":again";
      }
      // With no key made yet, a repeat is impossible, so a fresh key is made instead.
      [[fallthrough]];
    default: {
      std::string key(1, 'k');
      key += random_text(random, random() % 12);
      // Cutting at the first colon keeps colons out of the key, and the leading 'k' keeps it from
      // being empty.
      key = key.substr(0, key.find(':'));
      keys.push_back(key);
      return key + ":" + "v" + random_text(random, random() % 40);
    }
  }
}

TEST(LoadModel, RandomInputsMatchTheModel) {
  const std::string kvstow_binary = KVSTOW_BIN;
  temp_dir dir;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    std::vector<std::string> keys;
    std::string input;
    // Up to 299 lines, and zero lines gives an empty input.
    int lines = static_cast<int>(random() % 300);
    for (int i = 0; i < lines; ++i) {
      input += random_line(random, keys);
      // The last line ends with a newline only about half the time, so both forms of a final line
      // are tried.
      if (i + 1 < lines || random() % 2) {
        input += '\n';
      }
    }
    load_expectation expected = model_load(input);
    run_result r = run_program(kvstow_binary, {dir.file("t.db")}, input);
    // A load exits with status 0 even when lines are invalid or repeated; those only add messages.
    EXPECT_EQ(r.status, 0) << "seed " << seed;
    EXPECT_EQ(r.err, expected.messages) << "seed " << seed;
    EXPECT_EQ(read_table(dir.file("t.db")), expected.table) << "seed " << seed;
  }
}

// More than one chunk: duplicates of keys stored in an earlier chunk, and
// every message still in line order.
TEST(LoadModel, InputOfManyChunks) {
  if (running_wrapped()) {
    GTEST_SKIP() << "40 MB of input takes minutes under the wrapper";
  }
  const std::string kvstow_binary = KVSTOW_BIN;
  temp_dir dir;
  std::string input;
  for (int i = 0; i < 700000; ++i) {
    // Multiples of 1009, i=0 among them, become lines with no colon.
    if (i % 1009 == 0) {
      input += "no colon " + std::to_string(i) + "\n";
    } else if (i % 997 == 0) {
      // The key i/3 belongs to a line written much earlier, so these repeats reach back across the
      // input, usually to a key already stored.
      input += "key" + std::to_string(i / 3) + ":again\n";
    } else {
      input += "key" + std::to_string(i) + ":" + std::string(40, 'v') + "\n";
    }
  }
  load_expectation expected = model_load(input);
  run_result r = run_program(kvstow_binary, {dir.file("t.db")}, input);
  EXPECT_EQ(r.status, 0);
  // EXPECT_TRUE reports a mismatch without printing both long message strings.
  EXPECT_TRUE(r.err == expected.messages);
  EXPECT_EQ(read_table(dir.file("t.db")), expected.table);
}

}  // namespace

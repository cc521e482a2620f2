// SPDX-License-Identifier: GPL-3.0-or-later
#include "line_model.h"

// Gives the table and messages a load must produce for `input`, judging each line on its own as it
// comes, so messages appear in line order.
load_expectation model_load(const std::string& input) {
  load_expectation result;
  size_t start = 0;
  int number = 0;
  while (start < input.size()) {
    size_t newline = input.find('\n', start);
    // A last line without a newline still counts, and a final newline starts no extra empty line,
    // so "a:b\n" and "a:b" each give one line.
    size_t end = newline == std::string::npos ? input.size() : newline;
    std::string line = input.substr(start, end - start);
    start = end + 1;
    ++number;
    bool blank = line.find_first_not_of(" \t") == std::string::npos;
    size_t colon = line.find(':');
    // Lines over 4094 bytes are invalid even when blank; other lines need a colon that is neither
    // first nor last, so ":x" and "k:" are reported.
    if (line.size() > 4094 || (!blank && (colon == std::string::npos || colon == 0 ||
                                          colon + 1 == line.size()))) {
      result.messages +=
          "kvstow: invalid input on line: " + std::to_string(number) + " \n";
    } else if (!blank) {
      std::string key = line.substr(0, colon);
      // The first value for a key stays; a later one only adds a message, with the key cut at its
      // first NUL byte.
      if (!result.table.emplace(key, line.substr(colon + 1)).second) {
        result.messages +=
            "kvstow: dupicate key: " + key.substr(0, key.find('\0')) + "\n";
      }
    }
  }
  return result;
}

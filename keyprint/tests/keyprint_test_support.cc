// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyprint_test_support.h"

std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

void expect_output(const std::vector<std::string>& args, const std::string& out) {
  run_result r = keyprint(args);
  EXPECT_EQ(r.out, out) << testing::PrintToString(args);
  EXPECT_EQ(r.err, "") << testing::PrintToString(args);
  EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
}

void file_test::expect_refused(const std::vector<bad_file>& files,
                               const std::string& output, const std::string& message) {
  for (const bad_file& file : files) {
    std::vector<std::string> args = {"-q", output};
    args.insert(args.end(), file.options.begin(), file.options.end());
    args.push_back(write(file.name, file.contents));
    run_result r = keyprint(args);
    EXPECT_EQ(r.out, dir_.file(file.name) + ": Error " + message + "\n") << file.name;
    EXPECT_EQ(r.err, "") << file.name;
    EXPECT_EQ(r.status, 1) << file.name;
  }
}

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

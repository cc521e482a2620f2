#include "hex.h"

#include <gtest/gtest.h>

#include "owners.h"

TEST(HexBignum, FillsWholeBytes) {
  const struct {
    const char* decimal;
    const char* hex;
  } cases[] = {
      {"0", "00"},     {"1", "01"},         {"15", "0F"},      {"16", "10"},
      {"255", "FF"},   {"256", "0100"},     {"4095", "0FFF"},  {"4096", "1000"},
      {"65537", "010001"},
      {"340282366920938463463374607431768211456", "0100000000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    BIGNUM* raw = nullptr;
    ASSERT_GT(BN_dec2bn(&raw, c.decimal), 0);
    bignum_ptr n(raw);
    EXPECT_EQ(hex_bignum(n.get()), c.hex) << c.decimal;
  }
}

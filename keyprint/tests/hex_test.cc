// SPDX-License-Identifier: GPL-3.0-or-later
#include "hex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "owners.h"

TEST(HexBignum, FillsWholeBytes) {
  const struct {
    const char* decimal;
    const char* hex;
  } cases[] = {
      {"0", "00"},
      {"1", "01"},
      {"15", "0F"},
      {"16", "10"},
      {"255", "FF"},
      {"256", "0100"},
      {"4095", "0FFF"},
      {"4096", "1000"},
      {"65537", "010001"},
      {"340282366920938463463374607431768211456", "0100000000000000000000000000000000"},
      {"-255", "-FF"},
  };
  for (const auto& c : cases) {
    BIGNUM* raw = nullptr;
    ASSERT_GT(BN_dec2bn(&raw, c.decimal), 0);
    bignum_ptr n(raw);
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    print_hex_bignum(n.get(), out);
    fclose(out);
    EXPECT_EQ(std::string(text, length), c.hex) << c.decimal;
    free(text);
  }
}

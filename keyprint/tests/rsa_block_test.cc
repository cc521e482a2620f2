// SPDX-License-Identifier: GPL-3.0-or-later
// The block printer on keys that no key file yields.

#include <gtest/gtest.h>

#include "fixtures.h"
#include "key_param.h"
#include "rsa_block.h"
#include "settings.h"

namespace {

TEST(RsaBlock, PublicKeyHasNoPrivateExponent) {
  pkey_ptr full = fixtures::rsa_key(1024);
  pkey_ptr key = fixtures::rsa_public(key_param(full.get(), "n").get(),
                                      key_param(full.get(), "e").get());
  settings.output_mode = output_key;
  settings.current_file = "public.der";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(print_rsa_private_key(key.get()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "public.der: Error no private exponent\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  settings = run_settings();
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/bio.h>

// Bits of output_mode.
constexpr int output_certificate = 1;
constexpr int output_key = 2;

// Values of input_format.
constexpr int format_der = 1;
constexpr int format_pem = 3;

// What this run prints and how: filled by the command line, read by the
// readers and printers.
struct run_settings {
  int output_mode = 0;
  const char* side_prefix = "";
  bool raw_output = false;
  bool quiet = false;
  bool interactive = false;
  const char* current_file = nullptr;
  BIO* error_sink = nullptr;  // standard error, for the library's error queue
  // Where a script gives a bundle's password, instead of the prompt.
  const char* password_file = nullptr;
  int password_fd = -1;
  // Set only in a test build, to see the hard bounds hold alone: no item
  // count and no derivation prices before decoding.
  bool only_hard_bounds = false;
};

extern run_settings settings;

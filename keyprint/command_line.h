// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Values of input_type.
constexpr int type_pkcs12 = 1;
constexpr int type_x509 = 2;
constexpr int type_rsa = 3;

enum class next_step { run, usage, version };

// What the command line asks for, beside the run settings it fills.
struct command_line {
  next_step step = next_step::run;
  int status = 0;  // 1 once a directory change failed or the line is misused
  int input_type = 0;
  int input_format = 0;
  const char* file = nullptr;
};

// Parses options and the file name into `settings` and the result, applying
// the defaults. Changes directory at once for -C.
command_line parse_command_line(int argc, char** argv);

// The synopsis line, then the option summary unless quiet; on standard error.
void print_usage(const char* program);

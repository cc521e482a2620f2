// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// What the command line asks for: a table and whether to dump it, or the
// usage text with the status to end with.
struct kvstow_command {
  std::string table;
  bool undo = false;
  bool show_usage = false;
  int usage_status = 0;  // 0: asked for, on standard output; 255: misuse
};

kvstow_command kvstow_options(int argc, const char** argv);

// Writes the usage text: on standard output for status 0, else on
// standard error.
void kvstow_usage(int status);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <gdbm.h>

#include <cstdio>
#include <cstring>
#include <string>

// Builds each failure message as one line, the operation's name followed by every part after ": ",
// and writes it to standard error before returning the exit status 255. The other methods only
// choose the parts, taking the system's and GNU dbm's texts for the error numbers they are given.
int reporter::fail(std::initializer_list<std::string_view> parts) const {
  std::string line = operation_;
  for (std::string_view part : parts) {
    line.append(": ").append(part);
  }
  line += '\n';
  // One fwrite for the whole line, so that its parts do not go out as separate writes.
  fwrite(line.data(), 1, line.size(), stderr);
  return 255;
}

int reporter::gdbm_failure(const char* step, int library_error, int system_error) const {
  const char* system_text = strerror(system_error);
  return fail({step, gdbm_strerror(library_error), system_text});
}

int reporter::open_failure(int library_error, int system_error) const {
  return gdbm_failure("gdbm_open", library_error, system_error);
}

int reporter::system_failure(const char* step, std::string_view name,
                             int system_error) const {
  return fail({step, name, strerror(system_error)});
}

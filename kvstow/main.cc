// SPDX-License-Identifier: GPL-3.0-or-later
// kvstow: builds a GNU dbm table from key:value lines on standard input,
// or with --undo prints a table back as such lines.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "dump.h"
#include "load.h"
#include "options.h"
#include "std_descriptors.h"

namespace {

int run(const kvstow_command& command) {
  if (command.show_usage) {
    kvstow_usage(command.usage_status);
    if (command.usage_status == 0 && (fflush(stdout) != 0 || ferror(stdout))) {
      fprintf(stderr, "kvstow: writing standard output: %s\n", strerror(errno));
      return 255;
    }
    return command.usage_status;
  }
  return command.undo ? kvstow_undo(command.table.c_str())
                      : kvstow_new(command.table.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (!occupy_standard_descriptors()) {
    fprintf(stderr, "kvstow: filling a closed standard descriptor: %s\n",
            strerror(errno));
    return 255;
  }
  // A file size limit makes a write of a load or a dump fail with EFBIG,
  // reported like any failed write, instead of killing the process.
  // Ignored, it gets no cleanup handler.
  signal(SIGXFSZ, SIG_IGN);
  bool undo = false;
  try {
    kvstow_command command = kvstow_options(argc, const_cast<const char**>(argv));
    undo = command.undo;
    return run(command);
  } catch (const std::bad_alloc&) {
    // Unwinding has closed the new table and removed its file: the old one
    // stays as it was.
    fputs(undo ? "kvstow_undo: out of memory\n" : "kvstow_new: out of memory\n", stderr);
    return 255;
  }
}

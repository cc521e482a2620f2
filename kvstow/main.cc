// kvstow: builds a GNU dbm table from key:value lines on standard input,
// or with --undo prints a table back as such lines.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dump.h"
#include "load.h"
#include "options.h"
#include "std_descriptors.h"

int main(int argc, char** argv) {
  occupy_standard_descriptors();
  kvstow_command command = kvstow_options(argc, const_cast<const char**>(argv));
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

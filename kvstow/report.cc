#include "report.h"

#include <gdbm.h>

#include <cstdio>
#include <cstring>

int report_gdbm_failure(const char* operation, const char* step, int library_error,
                        int system_error) {
  const char* system_text = strerror(system_error);
  fprintf(stderr, "%s: %s: %s: %s\n", operation, step, gdbm_strerror(library_error),
          system_text);
  return 255;
}

int report_gdbm_failure(const char* step, int library_error, int system_error) {
  return report_gdbm_failure("kvstow_new", step, library_error, system_error);
}

int report_system_failure(const char* step, const char* name, int system_error) {
  fprintf(stderr, "kvstow_new: %s: %s: %s\n", step, name, strerror(system_error));
  return 255;
}

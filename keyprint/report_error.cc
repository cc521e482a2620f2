#include "report_error.h"

#include <openssl/err.h>

#include <cstdarg>
#include <cstdio>

#include "settings.h"

void report_error(bool show_library_errors, const char* format, ...) {
  // Lines printed so far come first when both streams reach one place
  // (--quiet, or 2>&1).
  fflush(stdout);
  if (settings.current_file != nullptr) {
    fprintf(stderr, "%s: ", settings.current_file);
  }
  fputs("Error ", stderr);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
  if (show_library_errors && !settings.quiet && settings.error_sink != nullptr) {
    ERR_print_errors(settings.error_sink);
  }
}

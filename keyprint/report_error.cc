// SPDX-License-Identifier: GPL-3.0-or-later
#include "report_error.h"

#include <openssl/err.h>

#include <cstdarg>
#include <cstdio>

#include "hard_bounds.h"
#include "run_limits.h"
#include "settings.h"

namespace {

// Set by the first memory-bound line, so that each later failure in the run adds no line at all.
bool memory_bound_reported = false;

void write_line(const char* format, va_list args) {
  // Lines printed so far come first when both streams reach one place
  // (--quiet, or 2>&1).
  fflush(stdout);
  if (settings.current_file != nullptr) {
    fprintf(stderr, "%s: ", settings.current_file);
  }
  fputs("Error ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
}

void write_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void write_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_line(format, args);
  va_end(args);
}

}  // namespace

void report_memory_bound() {
  if (!memory_bound_reported) {
    memory_bound_reported = true;
    // max_crypto_memory is 64 << 20 bytes; shifting it right by 20 gives 64 for the message.
    write_line("file too large to decode in %zu MiB", max_crypto_memory >> 20);
  }
}

void report_error(bool show_library_errors, const char* format, ...) {
  // Once the bound has refused an allocation, any later failure is traced to that bound. Its
  // single line replaces the caller's message, and the library's queue is left unprinted.
  if (crypto_memory_exhausted()) {
    report_memory_bound();
    return;
  }
  va_list args;
  va_start(args, format);
  write_line(format, args);
  va_end(args);
  // The library's queue is printed only when the caller asks, output is not quiet, and a sink is
  // set.
  if (show_library_errors && !settings.quiet && settings.error_sink != nullptr) {
    ERR_print_errors(settings.error_sink);
  }
}

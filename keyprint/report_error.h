#pragma once

// Writes "FILE: Error MESSAGE" on standard error and, when asked and not
// quiet, the library's queued errors after it.
void report_error(bool show_library_errors, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

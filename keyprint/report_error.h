// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Writes "FILE: Error MESSAGE" on standard error and, when asked and not
// quiet, the library's queued errors after it. Once the crypto library's
// memory bound has refused an allocation, every failure is that bound's:
// its one line is written instead, once.
void report_error(bool show_library_errors, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The memory bound's line, unless it is written already.
void report_memory_bound();

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The backstops that hold whatever a file claims and however the checks
// before decoding judge it (run_limits.h).

// Routes the crypto library's allocations through a counter that fails
// any that would take what it holds past max_crypto_memory. Must come
// before the library allocates anything: first thing in main.
void bound_crypto_memory();

// True once an allocation was refused; the failures that follow are the
// memory bound's.
bool crypto_memory_exhausted();

// Ends the process with an error line and status 1 (echo back on if it is
// at the prompt) once it has used max_cpu_seconds of CPU time.
void bound_cpu_time();

// The signal the CPU bound's handler takes once it is set, else 0.
int cpu_bound_signal();

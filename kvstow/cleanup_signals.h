// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <signal.h>

// The temporary file of a load is removed when a signal whose default
// action ends the process ends it; the signal then ends it as it would
// have. SIGKILL alone can leave the file behind.

// Installs the handlers, except for signals that are ignored, which stay
// ignored.
void install_cleanup_handlers();

// The file a handler removes: `name` in the directory `directory`, or
// nullptr for none. The name must stay valid until it is replaced.
void set_file_to_remove(int directory, const char* name);

// Holds the cleanup signals off while the file they remove changes, so
// that a handler never sees half a change.
class cleanup_signals_held {
 public:
  cleanup_signals_held();
  ~cleanup_signals_held();
  cleanup_signals_held(const cleanup_signals_held&) = delete;
  cleanup_signals_held& operator=(const cleanup_signals_held&) = delete;

 private:
  sigset_t old_;
};

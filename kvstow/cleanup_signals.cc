// SPDX-License-Identifier: GPL-3.0-or-later
#include "cleanup_signals.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

volatile int directory_to_remove_in = -1;
const char* volatile file_to_remove = nullptr;

// Every signal whose default action ends the process, real-time ones
// included: all but those that cannot be caught and those that by default
// stop or continue the process or are ignored. (The C library keeps a few
// real-time signals of its own, which cannot be caught either.)
bool ends_the_process(int signal_number) {
  switch (signal_number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return true;
  }
}

// Only async-signal-safe calls: unlinkat, signal, raise.
void remove_file_and_die(int signal_number) {
  if (file_to_remove != nullptr) {
    unlinkat(directory_to_remove_in, file_to_remove, 0);
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered, by default, once the handler returns
}

sigset_t cleanup_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (ends_the_process(signal_number)) {
      sigaddset(&set, signal_number);
    }
  }
  return set;
}

}  // namespace

void install_cleanup_handlers() {
  struct sigaction action {};
  action.sa_handler = remove_file_and_die;
  action.sa_mask = cleanup_set();
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction old;
    if (ends_the_process(signal_number) && sigaction(signal_number, nullptr, &old) == 0 &&
        old.sa_handler != SIG_IGN) {
      sigaction(signal_number, &action, nullptr);
    }
  }
}

void set_file_to_remove(int directory, const char* name) {
  cleanup_signals_held held;
  directory_to_remove_in = directory;
  file_to_remove = name;
}

cleanup_signals_held::cleanup_signals_held() {
  sigset_t set = cleanup_set();
  sigprocmask(SIG_BLOCK, &set, &old_);
}

cleanup_signals_held::~cleanup_signals_held() {
  sigprocmask(SIG_SETMASK, &old_, nullptr);
}

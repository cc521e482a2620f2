#include "cleanup_signals.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

volatile int directory_to_remove_in = -1;
const char* volatile file_to_remove = nullptr;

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
  for (int signal_number : cleanup_signals) {
    sigaddset(&set, signal_number);
  }
  return set;
}

}  // namespace

void install_cleanup_handlers() {
  struct sigaction action {};
  action.sa_handler = remove_file_and_die;
  action.sa_mask = cleanup_set();
  for (int signal_number : cleanup_signals) {
    struct sigaction old;
    sigaction(signal_number, nullptr, &old);
    if (old.sa_handler != SIG_IGN) {
      sigaction(signal_number, &action, nullptr);
    }
  }
  signal(SIGXFSZ, SIG_IGN);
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

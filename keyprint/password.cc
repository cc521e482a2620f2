#include "password.h"

#include <openssl/crypto.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

namespace {

char password_buffer[1024];

termios saved_terminal;
termios silent_terminal;
volatile sig_atomic_t echo_is_off = 0;

void set_action(int signal_number, void (*handler)(int), struct sigaction* old_action) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, old_action);
}

// Echo back on, then let the signal do what it would have done.
void on_terminating_signal(int signal_number) {
  tcsetattr(0, TCSADRAIN, &saved_terminal);
  OPENSSL_cleanse(password_buffer, sizeof password_buffer);
  set_action(signal_number, SIG_DFL, nullptr);
  raise(signal_number);  // delivered when the handler returns
}

// Echo back on while stopped, and off again once continued. The stop happens
// inside the handler, so this also holds where the stop is discarded (an
// orphaned process group) and no SIGCONT ever comes.
void on_stop(int) {
  int saved_errno = errno;
  tcsetattr(0, TCSADRAIN, &saved_terminal);
  struct sigaction this_handler;
  set_action(SIGTSTP, SIG_DFL, &this_handler);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &this_handler, nullptr);
  if (echo_is_off) {
    tcsetattr(0, TCSADRAIN, &silent_terminal);
  }
  errno = saved_errno;
}

// Handlers for the time echo is off; the destructor puts the old ones back.
// A signal the caller chose to ignore stays ignored.
class signal_guard {
 public:
  signal_guard() {
    for (size_t i = 0; i < std::size(signals); ++i) {
      sigaction(signals[i], nullptr, &old_[i]);
      if (old_[i].sa_handler != SIG_IGN) {
        set_action(signals[i], signals[i] == SIGTSTP ? on_stop : on_terminating_signal,
                   nullptr);
      }
    }
  }
  ~signal_guard() {
    for (size_t i = 0; i < std::size(signals); ++i) {
      sigaction(signals[i], &old_[i], nullptr);
    }
  }
  signal_guard(const signal_guard&) = delete;
  signal_guard& operator=(const signal_guard&) = delete;

 private:
  static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
  struct sigaction old_[std::size(signals)];
};

// One line from descriptor 0, byte by byte, so that no copy of the password
// stays behind in a stdio buffer. End of input keeps what the buffer held.
void read_line() {
  size_t length = 0;
  char c;
  while (length < sizeof password_buffer - 1) {
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    password_buffer[length++] = c;
    if (c == '\n') {
      break;
    }
  }
  if (length > 0) {
    password_buffer[length] = '\0';
  }
}

}  // namespace

const char* read_password() {
  fputs("Password: ", stdout);
  fflush(stdout);
  tcgetattr(0, &saved_terminal);
  silent_terminal = saved_terminal;
  silent_terminal.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  {
    signal_guard guard;
    echo_is_off = 1;
    tcsetattr(0, TCSADRAIN, &silent_terminal);
    read_line();
    tcsetattr(0, TCSADRAIN, &saved_terminal);
    echo_is_off = 0;
  }
  fputc('\n', stdout);
  for (char* p = password_buffer; *p != '\0'; ++p) {
    if (*p == '\n') {
      *p = '\0';
      break;
    }
  }
  return password_buffer;
}

void wipe_password() {
  OPENSSL_cleanse(password_buffer, sizeof password_buffer);
}

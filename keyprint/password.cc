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

constexpr int terminating_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Echo back on, then let the signal do what it would have done.
void on_terminating_signal(int signal_number) {
  tcsetattr(0, TCSADRAIN, &saved_terminal);
  OPENSSL_cleanse(password_buffer, sizeof password_buffer);
  signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered when the handler returns
}

void on_stop(int) {
  tcsetattr(0, TCSADRAIN, &saved_terminal);
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);  // stops the process when the handler returns
}

void install(int signal_number, void (*handler)(int), struct sigaction* old_action) {
  struct sigaction action{};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, nullptr, old_action);
  if (old_action->sa_handler != SIG_IGN) {  // keep what the caller chose to ignore
    sigaction(signal_number, &action, nullptr);
  }
}

void on_continue(int) {
  if (echo_is_off) {
    tcsetattr(0, TCSADRAIN, &silent_terminal);
  }
  struct sigaction ignored;
  install(SIGTSTP, on_stop, &ignored);
}

// Handlers for the time echo is off; the destructor puts the old ones back.
class signal_guard {
 public:
  signal_guard() {
    for (size_t i = 0; i < std::size(terminating_signals); ++i) {
      install(terminating_signals[i], on_terminating_signal, &old_terminating_[i]);
    }
    install(SIGTSTP, on_stop, &old_stop_);
    install(SIGCONT, on_continue, &old_continue_);
  }
  ~signal_guard() {
    for (size_t i = 0; i < std::size(terminating_signals); ++i) {
      sigaction(terminating_signals[i], &old_terminating_[i], nullptr);
    }
    sigaction(SIGTSTP, &old_stop_, nullptr);
    sigaction(SIGCONT, &old_continue_, nullptr);
  }
  signal_guard(const signal_guard&) = delete;
  signal_guard& operator=(const signal_guard&) = delete;

 private:
  struct sigaction old_terminating_[std::size(terminating_signals)];
  struct sigaction old_stop_;
  struct sigaction old_continue_;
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

#include "password.h"

#include <openssl/crypto.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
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

// Every signal that ends or stops the process while echo is off. The stop
// signals stop it with echo on, and turn echo off again when continued.
constexpr int signals[] = {SIGALRM, SIGHUP,  SIGINT,  SIGPIPE, SIGQUIT, SIGTERM,
                           SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2};

bool is_stop(int signal_number) {
  return signal_number == SIGTSTP || signal_number == SIGTTIN || signal_number == SIGTTOU;
}

// While one handler runs the others wait, so none can leave echo off by
// arriving in the middle of another.
void set_action(int signal_number, void (*handler)(int), struct sigaction* old_action) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int other : signals) {
    sigaddset(&action.sa_mask, other);
  }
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
void on_stop(int signal_number) {
  int saved_errno = errno;
  tcsetattr(0, TCSADRAIN, &saved_terminal);
  struct sigaction this_handler;
  set_action(signal_number, SIG_DFL, &this_handler);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal_number);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(signal_number, &this_handler, nullptr);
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
        set_action(signals[i], is_stop(signals[i]) ? on_stop : on_terminating_signal,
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
  struct sigaction old_[std::size(signals)];
};

// One line from descriptor 0, byte by byte, so that no copy of the password
// stays behind in a stdio buffer. What does not fit is read and thrown
// away, so that none of it reaches the next program to read the terminal.
// End of input keeps what the buffer held.
void read_line() {
  size_t length = 0;
  char c = '\0';
  for (;;) {
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    if (length < sizeof password_buffer - 1) {
      password_buffer[length++] = c;
    }
    if (c == '\n') {
      break;
    }
  }
  OPENSSL_cleanse(&c, sizeof c);
  if (length > 0) {
    password_buffer[length] = '\0';
  }
}

}  // namespace

const char* read_password() {
  // From here on no core dump and no other user's debugger may see the
  // password, and it is never swapped out where the system allows that.
  prctl(PR_SET_DUMPABLE, 0);
  mlock(password_buffer, sizeof password_buffer);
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

// SPDX-License-Identifier: GPL-3.0-or-later
#include "secret_prompt.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "hard_bounds.h"
#include "settings.h"

namespace {

int terminal = 0;  // the descriptor read with echo off
termios saved_terminal;
termios silent_terminal;
volatile sig_atomic_t echo_is_off = 0;
volatile sig_atomic_t terminal_saved = 0;  // from before echo goes off until it is back

bool is_stop(int signal_number) {
  return signal_number == SIGTSTP || signal_number == SIGTTIN || signal_number == SIGTTOU;
}

// Every signal that ends or stops the process by default, real-time ones
// included: all but those it cannot catch and those that by default are
// ignored or continue it. The stop signals stop it with echo on, and turn
// echo off again when continued. (The C library keeps a few signals of its
// own, which cannot be caught either.)
bool is_guarded(int signal_number) {
  switch (signal_number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return true;
  }
}

// While one handler runs the others wait, so none can leave echo off by
// arriving in the middle of another.
void set_action(int signal_number, void (*handler)(int), struct sigaction* old_action) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int other = 1; other < NSIG; ++other) {
    if (is_guarded(other)) {
      sigaddset(&action.sa_mask, other);
    }
  }
  sigaction(signal_number, &action, old_action);
}

// Echo back on, then the signal's own effect. The password goes with the
// process: its memory is locked and the process makes no core dump.
void on_terminating_signal(int signal_number) {
  restore_echo();
  signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered when the handler returns
}

// Echo back on while stopped, and off again once continued. The stop happens
// inside the handler, so this also holds where the stop is discarded (an
// orphaned process group) and no SIGCONT ever comes.
void on_stop(int signal_number) {
  int saved_errno = errno;
  restore_echo();
  signal(signal_number, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal_number);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  set_action(signal_number, on_stop, nullptr);
  if (echo_is_off) {
    tcsetattr(terminal, TCSANOW, &silent_terminal);
  }
  errno = saved_errno;
}

// Handlers for the time echo is off; the destructor puts the old ones back.
// A signal the caller chose to ignore stays ignored, and the CPU bound's
// keeps its handler, which puts echo back itself.
class signal_guard {
 public:
  signal_guard() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      guarded_[signal_number] =
          is_guarded(signal_number) &&
          sigaction(signal_number, nullptr, &old_[signal_number]) == 0 &&
          old_[signal_number].sa_handler != SIG_IGN &&
          signal_number != cpu_bound_signal();
      if (guarded_[signal_number]) {
        set_action(signal_number,
                   is_stop(signal_number) ? on_stop : on_terminating_signal, nullptr);
      }
    }
  }
  ~signal_guard() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (guarded_[signal_number]) {
        sigaction(signal_number, &old_[signal_number], nullptr);
      }
    }
  }
  signal_guard(const signal_guard&) = delete;
  signal_guard& operator=(const signal_guard&) = delete;

 private:
  bool guarded_[NSIG] = {};
  struct sigaction old_[NSIG];
};

// Where the prompt goes, so that it never lands in redirected output.
class prompt_stream {
 public:
  prompt_stream() {
    if (settings.interactive) {
      stream_ = stdout;
    } else if ((tty_ = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC)) >= 0) {
      stream_ = fdopen(tty_, "w");
    } else if (isatty(2)) {
      stream_ = stderr;
    }
  }
  ~prompt_stream() {
    if (tty_ >= 0) {
      stream_ != nullptr ? fclose(stream_) : close(tty_);
    }
  }
  prompt_stream(const prompt_stream&) = delete;
  prompt_stream& operator=(const prompt_stream&) = delete;

  bool usable() const { return stream_ != nullptr; }
  void write(const char* text) {
    fputs(text, stream_);
    fflush(stream_);
  }

 private:
  int tty_ = -1;
  FILE* stream_ = nullptr;
};

bool echo_is_off_now() {
  termios now;
  return tcgetattr(terminal, &now) == 0 && (now.c_lflag & (ECHO | ECHONL)) == 0;
}

// One line from the terminal `fd` with echo off, by `read_line`; `prompt`,
// where it is usable, shows "Password: " first.
prompt_result read_silently(int fd, secret& typed, int (secret::*read_line)(int),
                            prompt_stream* prompt, int& error) {
  terminal = fd;
  if (tcgetattr(fd, &saved_terminal) != 0) {
    error = errno;
    return prompt_result::terminal_failed;
  }
  terminal_saved = 1;
  silent_terminal = saved_terminal;
  silent_terminal.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  auto write = [&](const char* text) {
    if (prompt != nullptr) {
      prompt->write(text);
    }
  };
  write("Password: ");
  signal_guard guard;
  echo_is_off = 1;
  // TCSAFLUSH drops what was typed ahead: it was shown on the screen. A
  // change that only partly took is no change: the read happens only with
  // echo seen to be off.
  error = tcsetattr(fd, TCSAFLUSH, &silent_terminal) != 0 ? errno
          : echo_is_off_now()                             ? 0
                                                          : EIO;
  if (error != 0) {
    echo_is_off = 0;
    tcsetattr(fd, TCSANOW, &saved_terminal);
    terminal_saved = 0;
    write("\n");
    return prompt_result::terminal_failed;
  }
  error = (typed.*read_line)(fd);
  echo_is_off = 0;
  int restored = tcsetattr(fd, TCSADRAIN, &saved_terminal) == 0 ? 0 : errno;
  terminal_saved = 0;
  write("\n");
  if (restored != 0) {
    error = restored;
    return prompt_result::terminal_failed;
  }
  return error == 0 ? prompt_result::read : prompt_result::read_failed;
}

}  // namespace

void restore_echo() {
  if (terminal_saved) {
    tcsetattr(terminal, TCSANOW, &saved_terminal);
  }
}

prompt_result read_terminal_descriptor(int fd, secret& given, int& error) {
  return read_silently(fd, given, &secret::read_typed_first_line, nullptr, error);
}

prompt_result prompt_for_password(secret& typed, int& error) {
  if (!isatty(0)) {
    return prompt_result::no_terminal;
  }
  prompt_stream prompt;
  if (!prompt.usable()) {
    return prompt_result::no_terminal;
  }
  return read_silently(0, typed, &secret::read_line, &prompt, error);
}

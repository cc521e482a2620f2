// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A file for standard input (0, read from it) or standard output (1,
// written to it) instead of the terminal; fd -1 for none.
struct pty_redirect {
  int fd = -1;
  std::string path;
};

// A program run on a fresh pseudo-terminal (standard input, output and
// error all on it), driven like a person at the keyboard.
class pty_session {
 public:
  // With own_group, the program runs in a process group of its own under
  // a waiting parent, as a shell's job does, so that SIGTSTP stops it.
  // `away` puts standard input or output somewhere other than the terminal.
  pty_session(const std::string& program, const std::vector<std::string>& args,
              bool own_group = false, const pty_redirect& away = {});
  ~pty_session();
  pty_session(const pty_session&) = delete;
  pty_session& operator=(const pty_session&) = delete;

  // Reads until `text` has appeared in the output; false after 10 seconds.
  bool wait_for_output(const std::string& text);
  // Waits until the terminal's echo flag is `on`; false after 10 seconds.
  bool wait_for_echo(bool on);
  bool echo_on() const;
  void type(const std::string& keys);
  // The foreground process group: the program itself.
  pid_t program() const;
  // Reads to the end and returns the exit status (128 + signal if killed);
  // throws, naming the program, when it outlives the tests' time limit
  // (the destructor then kills it).
  int finish();
  const std::string& output() const { return output_; }

 private:
  bool read_some(int timeout_ms);

  int64_t deadline_;  // now_ms()
  std::string command_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
};

#pragma once

#include <cstddef>

// A password in memory that is locked where the system allows it, so that
// it is never swapped out, and wiped when the object goes, on every path.
class locked_password {
 public:
  static constexpr size_t capacity = 1023;  // bytes kept of a longer line

  locked_password();
  ~locked_password();
  locked_password(const locked_password&) = delete;
  locked_password& operator=(const locked_password&) = delete;

  const char* text() const { return buffer_; }

  // Reads one line from a terminal, byte by byte so that no copy stays
  // behind in a stdio buffer, and keeps it without its newline. What does
  // not fit is read and thrown away, so that none of it reaches the next
  // program to read the terminal. End of input ends the line. Returns 0 or
  // an errno value.
  int read_line(int fd);

  // Reads the first line of a file or descriptor a script gives, without
  // its newline: at most capacity + 1 bytes in all, a regular file in as
  // few reads as it takes, anything else byte by byte so that nothing after
  // the line is taken from it. End of input ends the line. Returns 0, an
  // errno value, or line_too_long when no line end comes within capacity
  // bytes.
  static constexpr int line_too_long = -1;
  int read_first_line(int fd);

 private:
  char buffer_[capacity + 1] = {};
};

// Asks for a password on the terminal that standard input is: "Password: "
// goes to standard output when it is that terminal too, else to the
// controlling terminal, else to standard error when it is a terminal. The
// line is read with echo off; echo comes back on even when a signal
// interrupts or stops the process during the read. Where echo cannot be
// turned off (or on again) nothing is read, or what was read is not used;
// `error` then holds the errno value.
enum class prompt_result { read, no_terminal, terminal_failed, read_failed };
prompt_result prompt_for_password(locked_password& typed, int& error);

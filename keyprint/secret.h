#pragma once

#include <cstddef>

// The one place a secret (a bundle's password, an encrypted key's pass
// phrase) comes from and lives in.

// A secret in memory that is locked where the system allows it, so that it
// is never swapped out, and wiped when the object goes, on every path.
class secret {
 public:
  static constexpr size_t capacity = 1023;  // bytes kept of a longer line

  secret();
  ~secret();
  secret(const secret&) = delete;
  secret& operator=(const secret&) = delete;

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
  // errno value, line_too_long when no line end comes within capacity
  // bytes, or holds_nul for a line with a NUL byte, which the text would
  // silently end at.
  static constexpr int line_too_long = -1;
  static constexpr int holds_nul = -2;
  int read_first_line(int fd);

 private:
  char buffer_[capacity + 1] = {};
};

// From here on no core dump and no other user's debugger can see this
// process's memory: the one step, taken before a key file or bundle is
// read or a password is read or typed.
void keep_secrets_out_of_core_dumps();

// Checks, before the input file is opened, that a password descriptor the
// command line names is open, so that it can never be the input file.
// Returns 0, or writes the error line, which names it, and returns 1.
int check_secret_source();

// Where the secret for the input file comes from when the command line
// names no password file or descriptor: an encrypted key falls back on the
// crypto library's own prompt, a bundle on keyprint's terminal prompt.
enum class secret_fallback { library_prompt, terminal_prompt };

enum class secret_found {
  read,            // in `found`: given, or typed at the terminal prompt
  none,            // no source, and no terminal to ask on
  library_prompt,  // the caller lets the library ask
  failed,          // the error line, which names the source, is written
};

// The secret for this file, or none: the first line of the named password
// file or descriptor, else the fallback.
secret_found find_secret(secret& found, secret_fallback fallback);

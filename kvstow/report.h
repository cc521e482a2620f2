// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <initializer_list>
#include <string_view>

// The failure messages of one operation on standard error, each line
// beginning with the operation's name: "kvstow_new" for a load,
// "kvstow_undo" for a dump. Each call returns the exit status 255.
class reporter {
 public:
  explicit constexpr reporter(const char* operation) : operation_(operation) {}

  // "OPERATION: PART: PART...".
  int fail(std::initializer_list<std::string_view> parts) const;

  // "OPERATION: STEP: " GNU dbm's text for `library_error`, then the
  // system's text for `system_error`.
  int gdbm_failure(const char* step, int library_error, int system_error) const;

  // "OPERATION: gdbm_open: " and the texts as above: the table could not
  // be found, opened or made, in the words the library's own open uses.
  int open_failure(int library_error, int system_error) const;

  // "OPERATION: STEP: NAME: " and the system's text for `system_error`.
  int system_failure(const char* step, std::string_view name, int system_error) const;

 private:
  const char* operation_;
};

inline constexpr reporter load_messages("kvstow_new");
inline constexpr reporter dump_messages("kvstow_undo");

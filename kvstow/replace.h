// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gdbm_owner.h"
#include "table_place.h"
#include "temporary_name.h"
#include "unique_fd.h"

// A new table built in an unnamed file in the directory of the one it
// replaces, and named and renamed over it only once it is complete and on
// disk. Until then the name keeps the old table, which readers may go on
// using; a failure, a signal or a crash leaves no file behind. Only the
// table found is replaced, never a file that took its name. Where there
// was no table, the new one is named without replacing a file that took
// the name meanwhile. Where the system has no unnamed files, or no /proc
// to name one by, a named temporary file stands in, removed on failure and
// on every signal that ends the process. Where the directory cannot be
// written but the old table can, the table is rewritten in place instead,
// without that protection.
class table_replacement {
 public:
  table_replacement() = default;
  table_replacement(const table_replacement&) = delete;
  table_replacement& operator=(const table_replacement&) = delete;

  // Opens the new table for `name`, which `input` (the lines to load) must
  // not be. Returns 0, or writes the message and returns 255.
  int open(const char* name, int input);

  GDBM_FILE table() const { return table_.get(); }

  // Closes the new table and puts it in place of the old one. Returns 0,
  // or writes the message and returns 255, the old table untouched unless
  // the message says that the new one is in place.
  int commit();

 private:
  int open_old_table(int input);
  int create_new_file();
  int refuse_append_only();
  int open_table(int fd);
  int finish_file();
  int link_unnamed_file(const char* name);
  int replace_old_table();
  int exchange_for_old_table();
  int name_new_table();
  int sync_directory();
  int fail(const char* step, int error);

  const char* name_ = nullptr;  // as given, for messages
  table_place place_;
  unique_fd old_;             // the old table, when there is one
  unique_fd new_;             // the new table's file, while it is built
  temporary_name temporary_;  // its name in the directory, once it has one
  gdbm_ptr table_;            // closed first, before the temporary file goes
};

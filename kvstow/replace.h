#pragma once

#include <sys/stat.h>

#include <string>

#include "gdbm_owner.h"

// A new table built in a temporary file beside the one it replaces, and
// renamed over it only once it is complete and on disk. Until then the name
// keeps the old table; a failure or an interrupting signal removes the
// temporary file. Where the directory cannot be written but the old table
// can, the table is rewritten in place instead, without that protection.
class table_replacement {
 public:
  table_replacement() = default;
  ~table_replacement();
  table_replacement(const table_replacement&) = delete;
  table_replacement& operator=(const table_replacement&) = delete;

  // Opens the new table for `name`, which `input` (the lines to load) must
  // not be. Returns 0, or writes the message and returns 255.
  int open(const char* name, int input);

  GDBM_FILE table() const { return table_.get(); }

  // Closes the new table and puts it in place of the old one. Returns 0,
  // or writes the message and returns 255, the old table untouched.
  int commit();

 private:
  int open_old_table(int input);
  int create_temporary();
  int open_in_place();
  int finish_file();
  int fail(const char* step, int error);

  const char* name_ = nullptr;  // as given, for messages
  std::string target_;          // the file the name leads to, links followed
  std::string temporary_;       // empty when writing in place
  int old_fd_ = -1;             // the old table, locked while it is replaced
  struct stat old_ {};
  int fd_ = -1;  // the temporary file
  gdbm_ptr table_;
};

#pragma once

#include <sys/stat.h>

// True when the open descriptor `fd` is `file` itself (same device and
// inode): a load reading its own table, or a dump writing into it, would
// damage the table.
inline bool is_same_file(int fd, const struct stat& file) {
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_dev == file.st_dev &&
         info.st_ino == file.st_ino;
}

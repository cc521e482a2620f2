#include "dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gdbm_owner.h"
#include "report.h"
#include "same_file.h"
#include "unique_fd.h"

namespace {

void write_bytes(const char* bytes, int length) {
  fwrite_unlocked(bytes, 1, static_cast<size_t>(length), stdout);
}

// The walk ends with "item not found"; anything else is a damaged table
// or a failed read.
int walk_failed(const char* step) {
  fprintf(stderr, "kvstow_undo: %s: %s\n", step, gdbm_strerror(gdbm_errno));
  return 255;
}

// A value that is not there gives the key and ':' alone; one that cannot
// be read fails the dump.
bool write_entry(GDBM_FILE table, datum key) {
  datum value = gdbm_fetch(table, key);
  datum_bytes owned_value(value.dptr);
  if (value.dptr == nullptr && gdbm_errno != GDBM_ITEM_NOT_FOUND) {
    return false;
  }
  write_bytes(key.dptr, key.dsize);
  putchar_unlocked(':');
  if (value.dptr != nullptr) {
    write_bytes(value.dptr, value.dsize);
  }
  putchar_unlocked('\n');
  return true;
}

int open_failed(int library_error, int system_error) {
  return report_gdbm_failure("kvstow_undo", "gdbm_open", library_error, system_error);
}

// Opens the table to read. A name that is not a regular file is refused
// before it is opened, so that no pipe or device ever is, and a table that
// is standard output would be written into by its own dump.
int open_table(const char* name, gdbm_ptr& table) {
  struct stat info;
  bool regular = stat(name, &info) != 0 || S_ISREG(info.st_mode);
  unique_fd fd(regular ? open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
  if (regular && !fd) {
    return open_failed(GDBM_FILE_OPEN_ERROR, errno);
  }
  if (regular && fstat(fd.get(), &info) != 0) {
    return open_failed(GDBM_FILE_STAT_ERROR, errno);
  }
  if (!S_ISREG(info.st_mode)) {
    fprintf(stderr, "kvstow_undo: %s: not a regular file\n", name);
    return 255;
  }
  if (is_same_file(STDOUT_FILENO, info)) {
    fprintf(stderr, "kvstow_undo: writing standard output: %s: it is the table itself\n",
            name);
    return 255;
  }
  table.reset(gdbm_fd_open(fd.release(), name, 0, GDBM_READER | GDBM_CLOERROR, nullptr));
  return table ? 0 : open_failed(gdbm_errno, errno);
}

}  // namespace

int kvstow_undo(const char* name) {
  gdbm_ptr table;
  if (int status = open_table(name, table); status != 0) {
    return status;
  }
  datum key = gdbm_firstkey(table.get());
  datum_bytes owned_key(key.dptr);
  if (key.dptr == nullptr) {
    if (gdbm_errno != GDBM_ITEM_NOT_FOUND) {
      return walk_failed("gdbm_firstkey");
    }
    fputs("kvstow: kvstow_undo: no first key\n", stderr);
    return 0;
  }
  static char output_buffer[1 << 16];
  setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  while (key.dptr != nullptr) {
    if (!write_entry(table.get(), key)) {
      return walk_failed("gdbm_fetch");
    }
    key = gdbm_nextkey(table.get(), key);
    owned_key.reset(key.dptr);
  }
  if (gdbm_errno != GDBM_ITEM_NOT_FOUND) {
    return walk_failed("gdbm_nextkey");
  }
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "kvstow_undo: writing standard output: %s\n", strerror(errno));
    return 255;
  }
  return 0;
}

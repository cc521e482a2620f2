// SPDX-License-Identifier: GPL-3.0-or-later
#include "dump.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gdbm_owner.h"
#include "report.h"
#include "table_place.h"

namespace {

void write_bytes(const char* bytes, int length) {
  fwrite_unlocked(bytes, 1, static_cast<size_t>(length), stdout);
}

// The walk ends with "item not found"; anything else is a damaged table
// or a failed read.
int walk_failed(const char* step) {
  return dump_messages.fail({step, gdbm_strerror(gdbm_errno)});
}

int output_failed() {
  return dump_messages.fail({"writing standard output", strerror(errno)});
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

// Opens the table to read, found as a load finds it. A table that is
// standard output would be written into by its own dump.
int open_table(const char* name, gdbm_ptr& table) {
  table_place place;
  if (int status = find_table(name, dump_messages, place); status != 0) {
    return status;
  }
  if (!place.file) {
    return dump_messages.open_failure(GDBM_FILE_OPEN_ERROR, ENOENT);
  }
  unique_fd fd;
  if (int status = open_found_table(
          name, place,
          {dump_messages, O_RDONLY, STDOUT_FILENO, "writing standard output"}, fd);
      status != 0) {
    return status;
  }
  table.reset(gdbm_fd_open(fd.release(), name, 0, GDBM_READER | GDBM_CLOERROR, nullptr));
  return table ? 0 : dump_messages.open_failure(gdbm_errno, errno);
}

// Writes every entry, each read before any of it is written, holding the
// current key in `owned_key`. Returns the exit status.
int walk(GDBM_FILE table, datum_bytes& owned_key) {
  datum key = gdbm_firstkey(table);
  owned_key.reset(key.dptr);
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
    if (!write_entry(table, key)) {
      return walk_failed("gdbm_fetch");
    }
    // A failed write loses its block: nothing after it is written, not
    // even at exit, so that the output is a prefix of the dump.
    if (ferror_unlocked(stdout)) {
      const int status = output_failed();
      __fpurge(stdout);
      return status;
    }
    key = gdbm_nextkey(table, key);
    owned_key.reset(key.dptr);
  }
  if (gdbm_errno != GDBM_ITEM_NOT_FOUND) {
    return walk_failed("gdbm_nextkey");
  }
  if (fflush(stdout) != 0 || ferror(stdout)) {
    return output_failed();
  }
  return 0;
}

sigjmp_buf table_shrank;

void on_bus_error(int) {
  siglongjmp(table_shrank, 1);
}

}  // namespace

int kvstow_undo(const char* name) {
  gdbm_ptr table;
  if (int status = open_table(name, table); status != 0) {
    return status;
  }
  // The library reads the table through a memory map: a page that a table
  // cut short meanwhile no longer has raises SIGBUS. The walk then ends
  // where it stands, having written whole lines only, and the key it held
  // is freed with the program's statics. Reading without the map would
  // cost seven times as much.
  static datum_bytes held_key;
  struct sigaction action {};
  action.sa_handler = on_bus_error;
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGBUS, &action, nullptr);
  if (sigsetjmp(table_shrank, 1) != 0) {
    return dump_messages.fail({name, "the table shrank while it was read"});
  }
  return walk(table.get(), held_key);
}

#include "dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gdbm_owner.h"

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

}  // namespace

int kvstow_undo(const char* name) {
  gdbm_ptr table(gdbm_open(name, 0, GDBM_READER, 0644, nullptr));
  if (!table) {
    const char* system_text = strerror(errno);
    fprintf(stderr, "kvstow_undo: gdbm_open: %s: %s\n", gdbm_strerror(gdbm_errno),
            system_text);
    return 255;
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

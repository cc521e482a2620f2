// SPDX-License-Identifier: GPL-3.0-or-later
// The bare dump loop: gdbm_firstkey, gdbm_fetch, gdbm_nextkey, fwrite.
//
//   dump_walk TABLE > lines

#include <gdbm.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s TABLE\n", argv[0]);
    return 2;
  }
  GDBM_FILE table = gdbm_open(argv[1], 0, GDBM_READER, 0644, nullptr);
  if (table == nullptr) {
    fprintf(stderr, "gdbm_open: %s\n", gdbm_strerror(gdbm_errno));
    return 1;
  }
  // Each record becomes key, colon, value and newline, written as raw bytes.
  datum key = gdbm_firstkey(table);
  while (key.dptr != nullptr) {
    datum value = gdbm_fetch(table, key);
    fwrite(key.dptr, 1, static_cast<size_t>(key.dsize), stdout);
    fputc(':', stdout);
    fwrite(value.dptr, 1, static_cast<size_t>(value.dsize), stdout);
    fputc('\n', stdout);
    free(value.dptr);
    // The next key is fetched from the current one, so the current key's bytes can only be freed
    // after this call.
    datum next = gdbm_nextkey(table, key);
    free(key.dptr);
    key = next;
  }
  gdbm_close(table);
  // A write error still held in the stdio buffer shows up here as status 1.
  return fflush(stdout) == 0 ? 0 : 1;
}

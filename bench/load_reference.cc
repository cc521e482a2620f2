// SPDX-License-Identifier: GPL-3.0-or-later
// The line-by-line floor: fgets a line, split it at the first colon, one
// gdbm_store per line with the library's default settings and its memory
// mapping off, then fsync of the file. The fastest way to store lines one
// at a time as they come, with which kvstow's load is compared.
//
//   load_reference TABLE < lines

#include <fcntl.h>
#include <gdbm.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s TABLE < lines\n", argv[0]);
    return 2;
  }
  GDBM_FILE table =
      gdbm_open(argv[1], 0, GDBM_NEWDB | GDBM_FAST | GDBM_NOMMAP, 0644, nullptr);
  if (table == nullptr) {
    fprintf(stderr, "gdbm_open: %s\n", gdbm_strerror(gdbm_errno));
    return 1;
  }
  static char line[4096];
  while (fgets(line, sizeof line, stdin) != nullptr) {
    char* colon = strchr(line, ':');
    size_t length = strcspn(line, "\n");
    if (colon == nullptr || colon == line || colon + 1 >= line + length) {
      continue;
    }
    datum key = {line, static_cast<int>(colon - line)};
    datum value = {colon + 1, static_cast<int>(line + length - colon - 1)};
    gdbm_store(table, key, value, GDBM_INSERT);
  }
  if (gdbm_close(table) != 0) {
    return 1;
  }
  int fd = open(argv[1], O_RDONLY);
  return fd >= 0 && fsync(fd) == 0 && close(fd) == 0 ? 0 : 1;
}

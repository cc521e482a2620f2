// The reference store loop: fgets a line, split it at the first colon, one
// gdbm_store per line with the library's default settings and its memory
// mapping off, then fsync of the file. It writes the same bytes as kvstow
// by the fastest way through the library's store path.
//
//   load_reference [--map N] TABLE < lines
//
// --map N keeps the mapping on for the first N stores instead, to measure
// what mapping is worth.

#include <fcntl.h>
#include <gdbm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  long mapped = 0;
  if (argc == 4 && strcmp(argv[1], "--map") == 0) {
    mapped = atol(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: %s [--map N] TABLE < lines\n", argv[0]);
    return 2;
  }
  int flags = GDBM_NEWDB | GDBM_FAST | (mapped > 0 ? 0 : GDBM_NOMMAP);
  GDBM_FILE table = gdbm_open(argv[1], 0, flags, 0644, nullptr);
  if (table == nullptr) {
    fprintf(stderr, "gdbm_open: %s\n", gdbm_strerror(gdbm_errno));
    return 1;
  }
  static char line[4096];
  long stored = 0;
  while (fgets(line, sizeof line, stdin) != nullptr) {
    char* colon = strchr(line, ':');
    size_t length = strcspn(line, "\n");
    if (colon == nullptr || colon == line || colon + 1 >= line + length) {
      continue;
    }
    datum key = {line, static_cast<int>(colon - line)};
    datum value = {colon + 1, static_cast<int>(line + length - colon - 1)};
    if (gdbm_store(table, key, value, GDBM_INSERT) == 0 && ++stored == mapped) {
      int off = 0;
      gdbm_setopt(table, GDBM_SETMMAP, &off, sizeof off);
    }
  }
  if (gdbm_close(table) != 0) {
    return 1;
  }
  int fd = open(argv[1], O_RDONLY);
  return fd >= 0 && fsync(fd) == 0 && close(fd) == 0 ? 0 : 1;
}

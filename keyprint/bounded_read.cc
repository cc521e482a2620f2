// SPDX-License-Identifier: GPL-3.0-or-later
#include "bounded_read.h"

#include "report_error.h"

bio_ptr read_bounded(BIO* stream, size_t limit) {
  bio_ptr copy(BIO_new(BIO_s_mem()));
  char buffer[4096];
  size_t total = 0;
  int n;
  while (copy && (n = BIO_read(stream, buffer, sizeof buffer)) > 0) {
    total += static_cast<size_t>(n);
    // Because the total is checked before each write, at most `limit` bytes are ever copied. The
    // message shows the limit in MiB, so 1048576 >> 20 prints 1.
    if (total > limit) {
      report_error(false, "file larger than %zu MiB", limit >> 20);
      return nullptr;
    }
    if (BIO_write(copy.get(), buffer, n) != n) {
      return nullptr;
    }
  }
  return copy;
}

#include "load.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "line_scan.h"
#include "piece_reader.h"
#include "replace.h"
#include "report.h"

namespace {

// Memory mapping makes a small table faster to build (a third less time at
// 10,000 lines, by more than the spread between runs); past this many
// entries the library maps the growing file again and again, and plain
// writes do as well. Neither way changes a byte of the file.
constexpr long mapped_entries = 32768;

void stop_mapping(GDBM_FILE table) {
  int off = 0;
  gdbm_setopt(table, GDBM_SETMMAP, &off, sizeof off);
}

datum as_datum(std::string_view bytes) {
  return {const_cast<char*>(bytes.data()), static_cast<int>(bytes.size())};
}

class loader {
 public:
  explicit loader(GDBM_FILE table) : table_(table) {}

  // Handles one piece of input; false when the table refused a store.
  bool take(std::string_view piece) {
    piece_scan scan = scan_piece(piece, piece_reader::max_piece);
    if (scan.ends_line) {
      ++line_number_;
    }
    if (error_pending_ || (!scan.blank && (scan.colon <= 0 || scan.value_length <= 0))) {
      invalid(scan.ends_line);
      return true;
    }
    if (scan.blank) {
      return true;
    }
    return store(piece.substr(0, static_cast<size_t>(scan.colon)),
                 piece.substr(static_cast<size_t>(scan.colon) + 1,
                              static_cast<size_t>(scan.value_length)));
  }

  // An overlong last line without a newline is reported as if it had one.
  void finish() {
    if (error_pending_) {
      ++line_number_;
      invalid(true);
    }
  }

 private:
  // An overlong line is reported once, with its own number, when it ends.
  void invalid(bool ends_line) {
    error_pending_ = !ends_line;
    if (ends_line) {
      fprintf(stderr, "kvstow: invalid input on line: %d \n", line_number_);
    }
  }

  bool store(std::string_view key, std::string_view value) {
    int result = gdbm_store(table_, as_datum(key), as_datum(value), GDBM_INSERT);
    if (result == 0 && ++stored_ == mapped_entries) {
      stop_mapping(table_);
    }
    if (result > 0) {
      // The key shows up to its first NUL byte; the first value stays.
      fprintf(stderr, "kvstow: dupicate key: %.*s\n", static_cast<int>(key.size()),
              key.data());
    }
    return result >= 0;
  }

  GDBM_FILE table_;
  int line_number_ = 0;
  long stored_ = 0;
  bool error_pending_ = false;
};

}  // namespace

int kvstow_new(const char* name) {
  return kvstow_load(name, STDIN_FILENO);
}

int kvstow_load(const char* name, int input_fd) {
  table_replacement replacement;
  if (int status = replacement.open(name, input_fd); status != 0) {
    return status;
  }
  loader lines(replacement.table());
  piece_reader input(input_fd);
  std::string_view piece;
  while (input.next(piece)) {
    if (!lines.take(piece)) {
      return report_gdbm_failure("gdbm_store", gdbm_errno, errno);
    }
  }
  if (input.error() != 0) {
    fprintf(stderr, "kvstow_new: reading standard input: %s\n", strerror(input.error()));
    return 255;
  }
  lines.finish();
  return replacement.commit();
}

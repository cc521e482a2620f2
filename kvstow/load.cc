// SPDX-License-Identifier: GPL-3.0-or-later
#include "load.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "line_scan.h"
#include "piece_reader.h"
#include "replace.h"
#include "report.h"
#include "table_order.h"

namespace {

// Buckets the library keeps in memory. Stores in the table's own order
// touch one bucket after another, so a few suffice, and memory does not
// grow with the table.
constexpr size_t cached_buckets = 64;

datum as_datum(std::string_view bytes) {
  return {const_cast<char*>(bytes.data()), static_cast<int>(bytes.size())};
}

// A valid line waiting in the chunk; its key and value follow each other
// in the chunk's bytes, at offsets that rise in input order. A line holds
// at most 4094 bytes, so each length fits in 16 bits.
struct pending_entry {
  uint32_t order;
  int line;
  uint32_t offset;
  uint16_t key_length;
  uint16_t value_length;
};

// A message waiting for its line's turn: an invalid line, or the entry of
// a duplicate key.
struct pending_message {
  int line;
  const pending_entry* duplicate;  // nullptr for an invalid line
};

// Holds the valid lines in a chunk, and stores each full chunk sorted by where the
// library puts its keys. Entries and messages come out as a line-by-line
// load gives them: equal keys keep their input order, so the first value
// stays, and the messages are written in line order once their chunk is
// stored.
class loader {
 public:
  // Half of `chunk_bytes` holds keys and values, half what is kept of each
  // line: its entry and room for its message. All of it is reserved at
  // once, so that nothing grows (and is briefly held twice) while a chunk
  // fills.
  loader(GDBM_FILE table, size_t chunk_bytes)
      : table_(table),
        max_bytes_(chunk_bytes / 2 + max_piece),
        max_lines_(std::max<size_t>(1, chunk_bytes / 2 / per_line)) {
    bytes_.reserve(max_bytes_);
    entries_.reserve(max_lines_);
    messages_.reserve(max_lines_);
  }

  // Takes one piece of input as the line format judged it. Returns 0, or
  // writes the failure and returns 255.
  int take(const line_verdict& verdict) {
    if (verdict.kind == line_verdict::invalid) {
      messages_.push_back({verdict.line, nullptr});
    } else if (verdict.kind == line_verdict::entry) {
      add(verdict);
    }
    return full() ? store_chunk() : 0;
  }

  // Stores the chunk held, writing its messages. Returns 0, or writes the
  // failure and returns 255.
  int store_chunk() {
    std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.order != b.order ? a.order < b.order : a.offset < b.offset;
    });
    for (const pending_entry& entry : entries_) {
      std::string_view key(bytes_.data() + entry.offset, entry.key_length);
      std::string_view value(key.data() + key.size(), entry.value_length);
      int result = gdbm_store(table_, as_datum(key), as_datum(value), GDBM_INSERT);
      if (result > 0) {
        messages_.push_back({entry.line, &entry});
      } else if (result < 0) {
        // What a line-by-line load would have written before this line.
        int library_error = gdbm_errno;
        int system_error = errno;
        write_messages(entry.line);
        return load_messages.gdbm_failure("gdbm_store", library_error, system_error);
      }
    }
    write_messages(INT_MAX);
    bytes_.clear();
    entries_.clear();
    messages_.clear();
    return 0;
  }

 private:
  // Full when another line might not fit. Every line may come to need a
  // message: an invalid one at once, an entry when its key is a duplicate.
  bool full() const {
    return bytes_.size() + max_piece > max_bytes_ ||
           entries_.size() + messages_.size() >= max_lines_;
  }

  void add(const line_verdict& entry) {
    entries_.push_back({table_order(entry.key), entry.line,
                        static_cast<uint32_t>(bytes_.size()),
                        static_cast<uint16_t>(entry.key.size()),
                        static_cast<uint16_t>(entry.value.size())});
    bytes_.append(entry.key);
    bytes_.append(entry.value);
  }

  // The messages of the lines before `line`, in line order.
  void write_messages(int line) {
    std::sort(messages_.begin(), messages_.end(),
              [](const auto& a, const auto& b) { return a.line < b.line; });
    for (const pending_message& message : messages_) {
      if (message.line >= line) {
        break;
      }
      if (message.duplicate == nullptr) {
        fprintf(stderr, "kvstow: invalid input on line: %d \n", message.line);
      } else {
        // The key shows up to its first NUL byte; the first value stays.
        fprintf(stderr, "kvstow: dupicate key: %.*s\n",
                static_cast<int>(message.duplicate->key_length),
                bytes_.data() + message.duplicate->offset);
      }
    }
  }

  static constexpr size_t per_line = sizeof(pending_entry) + sizeof(pending_message);

  GDBM_FILE table_;
  size_t max_bytes_;
  size_t max_lines_;
  std::string bytes_;
  std::vector<pending_entry> entries_;
  std::vector<pending_message> messages_;
};

bool set_bucket_cache(GDBM_FILE table) {
  size_t buckets = cached_buckets;
  return gdbm_setopt(table, GDBM_SETCACHESIZE, &buckets, sizeof buckets) == 0;
}

}  // namespace

int kvstow_new(const char* name) {
  return kvstow_load(name, STDIN_FILENO);
}

int kvstow_load(const char* name, int input_fd, size_t chunk_bytes) {
  table_replacement replacement;
  if (int status = replacement.open(name, input_fd); status != 0) {
    return status;
  }
  if (!set_bucket_cache(replacement.table())) {
    return load_messages.gdbm_failure("gdbm_setopt", gdbm_errno, errno);
  }
  // A person typing sees each line stored, and its message, at once.
  loader lines(replacement.table(), isatty(input_fd) ? 0 : chunk_bytes);
  piece_reader input(input_fd);
  line_scanner scanner;
  std::string_view piece;
  while (input.next(piece)) {
    if (int status = lines.take(scanner.next(piece)); status != 0) {
      return status;
    }
  }
  // A read error ends the input where it stands, with the messages of the
  // lines before it.
  if (input.error() == 0) {
    if (int status = lines.take(scanner.end_of_input()); status != 0) {
      return status;
    }
  }
  if (int status = lines.store_chunk(); status != 0) {
    return status;
  }
  if (input.error() != 0) {
    return load_messages.fail({"reading standard input", strerror(input.error())});
  }
  return replacement.commit();
}

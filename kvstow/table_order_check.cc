// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the library places keys by a hash: configuring asks it of the
// library's own, the tests of others too.

#include <sys/mman.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>

#include "table_order.h"

namespace {

struct table_closer {
  void operator()(GDBM_FILE table) const { gdbm_close(table); }
};
using table_ptr = std::unique_ptr<std::remove_pointer_t<GDBM_FILE>, table_closer>;

// Enough keys in small blocks that the directory splits twice over: every
// bucket then lies in one quarter of it.
constexpr int probe_keys = 200;
constexpr int probe_block_size = 512;
// The hash has 31 bits; the top 2 name the quarter.
constexpr int quarter_shift = 29;

table_ptr table_in_memory() {
  int fd = memfd_create("kvstow-order", MFD_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  // The table owns the descriptor from here, and closes it on failure too.
  return table_ptr(gdbm_fd_open(fd, "kvstow-order", probe_block_size,
                                GDBM_NEWDB | GDBM_CLOERROR, nullptr));
}

}  // namespace

bool orders_like_the_library(key_hash hash) {
  table_ptr table = hash != nullptr ? table_in_memory() : nullptr;
  if (table == nullptr) {
    return false;
  }
  for (int i = 0; i < probe_keys; ++i) {
    std::string key = std::to_string(i);
    datum bytes{key.data(), static_cast<int>(key.size())};
    if (gdbm_store(table.get(), bytes, bytes, GDBM_INSERT) != 0) {
      return false;
    }
  }
  int walked = 0;
  uint32_t first = 0;
  uint32_t last = 0;
  for (datum key = gdbm_firstkey(table.get()); key.dptr != nullptr;) {
    std::unique_ptr<char, decltype(&free)> owner(key.dptr, &free);
    uint32_t quarter = static_cast<uint32_t>(hash(key)) >> quarter_shift;
    if (walked++ == 0) {
      first = quarter;
    } else if (quarter < last) {
      return false;
    }
    last = quarter;
    key = gdbm_nextkey(table.get(), key);
  }
  return walked > 0 && first == 0 && last == 3;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gdbm.h>

#include <cstdlib>
#include <memory>

// Closes a table that an early return leaves open. A path that must know
// whether closing worked releases the handle and closes it by hand.
struct gdbm_closer {
  void operator()(GDBM_FILE table) const { gdbm_close(table); }
};
using gdbm_ptr = std::unique_ptr<std::remove_pointer_t<GDBM_FILE>, gdbm_closer>;

// The buffer GNU dbm allocates for a key or value it hands out.
struct datum_freer {
  void operator()(char* bytes) const { free(bytes); }
};
using datum_bytes = std::unique_ptr<char, datum_freer>;

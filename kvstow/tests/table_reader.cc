// SPDX-License-Identifier: GPL-3.0-or-later
#include "table_reader.h"

#include <gdbm.h>

#include <stdexcept>

#include "gdbm_owner.h"

std::map<std::string, std::string> read_table(const std::string& path) {
  // Opened read-only; gdbm_open returns null when it fails, and that ends the read with an
  // exception naming the path.
  gdbm_ptr table(gdbm_open(path.c_str(), 0, GDBM_READER, 0, nullptr));
  if (!table) {
    throw std::runtime_error("cannot open table " + path);
  }
  std::map<std::string, std::string> entries;
  datum key = gdbm_firstkey(table.get());
  datum_bytes owned_key(key.dptr);
  // The scan ends when gdbm_nextkey gives a null pointer, so an empty table yields an empty map.
  while (key.dptr != nullptr) {
    datum value = gdbm_fetch(table.get(), key);
    datum_bytes owned_value(value.dptr);
    // Keys and values are counted bytes with no terminator, so each string takes its length from
    // dsize.
    entries.emplace(std::string(key.dptr, static_cast<size_t>(key.dsize)),
                    std::string(value.dptr, static_cast<size_t>(value.dsize)));
    key = gdbm_nextkey(table.get(), key);
    // gdbm_nextkey reads the current key's bytes, so owned_key takes the new pointer only after
    // that call.
    owned_key.reset(key.dptr);
  }
  return entries;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "table_order.h"

#ifdef KVSTOW_HAVE_GDBM_HASH
// The library's own hash of a key, from which it picks the bucket (its top
// bits index the directory). GNU dbm exports it but declares it in no
// public header, so it is declared here, once; weak, so that a library
// without it still loads the program, with the hash null. The build has
// seen its library place keys by it (table_order_check.cc).
extern "C" int _gdbm_hash(datum key) __attribute__((weak));

key_hash library_hash() {
  return _gdbm_hash;
}
#else
key_hash library_hash() {
  return nullptr;
}
#endif

uint32_t table_order(std::string_view key) {
  key_hash hash = library_hash();
  if (hash == nullptr) {
    return 0;
  }
  datum bytes{const_cast<char*>(key.data()), static_cast<int>(key.size())};
  return static_cast<uint32_t>(hash(bytes));
}

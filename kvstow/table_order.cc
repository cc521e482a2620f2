#include "table_order.h"

#include <gdbm.h>

#ifdef KVSTOW_HAVE_GDBM_HASH
// The library's own hash of a key, from which it picks the bucket (its top
// bits index the directory). GNU dbm exports it but declares it in no
// public header, so it is declared here, once; the build checks that the
// symbol is there and leaves it out where it is not.
extern "C" int _gdbm_hash(datum key);

uint32_t table_order(std::string_view key) {
  datum bytes{const_cast<char*>(key.data()), static_cast<int>(key.size())};
  return static_cast<uint32_t>(_gdbm_hash(bytes));
}
#else
uint32_t table_order(std::string_view) {
  return 0;
}
#endif

#pragma once

#include <cstdint>
#include <string_view>

// Where the library puts a key: entries stored in ascending order of this
// value go to the table's buckets one after another, so that each bucket
// is read and written once for a run of stores instead of once for each.
// 0 for every key where the library does not export its hash, which leaves
// the entries in line order.
uint32_t table_order(std::string_view key);

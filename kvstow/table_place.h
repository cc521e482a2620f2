#pragma once

#include <sys/stat.h>

#include <string>

#include "unique_fd.h"

// Where a table's name leads once every symbolic link on the way is
// followed: the directory that holds the table, or will, and the table's
// name in it. The new table is built in that directory and renamed over
// that name, so that a link stays a link.
struct table_place {
  unique_fd directory;         // opened for lookups only: no read permission needed
  std::string directory_name;  // for messages
  std::string base;
};

// Walks `name` one part at a time as the system's own lookup would, but
// follows a link only where the kernel's link protection lets the caller
// follow it, whatever the system's setting: a link in a sticky,
// world-writable directory only when the caller or the directory's owner
// owns it. Returns 0, or writes the message and returns 255.
int find_table(const char* name, table_place& place);

// True for a sticky directory that every user may write, where a file or
// link owned by neither the caller nor the directory's owner may have been
// planted by anyone.
bool planted_by_another_user(const struct stat& directory, const struct stat& file);

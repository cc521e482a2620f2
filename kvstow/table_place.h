// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

#include <string>

#include "report.h"
#include "unique_fd.h"

// Where a table's name leads once every symbolic link on the way is
// followed: the directory that holds the table, or will, the table's name
// in it, and the file found there. The name is looked up once; every
// decision is made on what was found, and the file is opened through it,
// never by its name again. The new table is built in that directory and
// renamed over that name, so that a link stays a link.
struct table_place {
  unique_fd directory;         // opened for lookups only: no read permission needed
  std::string directory_name;  // for messages
  struct stat directory_stat {};
  std::string base;  // empty where a /proc link led to a file, not to a name
  unique_fd file;    // O_PATH, not the file itself: none where nothing has the name
  struct stat file_stat {};
  bool directory_only = false;  // the name, or the last link's text, ends in '/'
};

// Walks `name` one part at a time as the system's own lookup would, but
// follows a link only where the kernel's link protection lets the caller
// follow it, whatever the system's setting: a link in a sticky,
// world-writable directory only when the caller or the directory's owner
// owns it. A link in /proc, whose text need not be a path, is followed as
// the kernel follows it. A name, or a last link's text, that ends in '/'
// and leads to a file that is not a directory, or to none, is refused as
// the system refuses it. Returns 0, or writes the message and returns 255.
int find_table(const char* name, const reporter& messages, table_place& place);

// How an operation opens the table it found.
struct table_use {
  const reporter& messages;
  int access;                // O_RDONLY for a dump, O_RDWR for a load
  int stream;                // the load's input, or the dump's output
  const char* stream_words;  // "reading standard input", "writing standard output"
};

// Refuses, on the status the lookup found and before any open, a file that
// is not a regular one, one that is the operation's own stream, and, for a
// load, a file in a sticky, world-writable directory that its owner may
// have planted: owned by neither the caller nor the directory's owner, or
// with more than one link, whose permissions someone else may have chosen.
// Then opens the file itself into `fd`, never a pipe or device, whatever
// the name has become. Returns 0, or writes the message and returns 255.
int open_found_table(const char* name, const table_place& place, const table_use& use,
                     unique_fd& fd);

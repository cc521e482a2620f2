// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

// The new table's temporary name in the table's directory,
// ".BASE.kvstow-new-XXXXXX" (or ".kvstow-new-XXXXXX" where that would be
// longer than a name may be). While it is held, the cleanup signals remove
// the file it names, and so does its owner when it goes, unless the name
// was kept.
class temporary_name {
 public:
  temporary_name() = default;
  ~temporary_name();
  temporary_name(const temporary_name&) = delete;
  temporary_name& operator=(const temporary_name&) = delete;

  // Calls `make` (which creates a file by the name it is given in
  // `directory` and returns 0 or more, or -1 with errno) with fresh names
  // for the table `base` until one is free, and holds the name it made.
  // Returns what `make` last returned.
  int make(int directory, const std::string& base,
           const std::function<int(const char*)>& make);

  bool held() const { return !name_.empty(); }
  const char* c_str() const { return name_.c_str(); }

  // The file is the table's now, under another name: nothing to remove.
  void keep();

  // Removes the file it names now, and the name from the handlers, with
  // the cleanup signals held off: a signal meanwhile finds the name
  // registered and removes it, or finds it gone. Returns unlinkat's result.
  int remove();

  // Removes what loads of the table `base` that were killed between making
  // their name and renaming it left in `directory`: names of this pattern
  // for that table, of regular files with one link, owned by the caller,
  // unchanged for more than stale_seconds and locked by no load (a load
  // holds its new table's file locked while the name is its own), so that
  // a load under way never loses its file. A directory that cannot be
  // read is left as it is.
  static void remove_stale(int directory, const std::string& base);
  static constexpr int stale_seconds = 3;

 private:
  int directory_ = -1;
  std::string name_;
};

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

 private:
  int directory_ = -1;
  std::string name_;
};

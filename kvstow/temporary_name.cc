// SPDX-License-Identifier: GPL-3.0-or-later
#include "temporary_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <memory>

#include "cleanup_signals.h"
#include "unique_fd.h"

namespace {

// Gives a new table its temporary name, gives the name back, and sweeps away names that killed
// loads left. make appends random letters from this table to a prefix built from the table's base
// name, and registers the name with the cleanup signal handlers. remove and the destructor unlink
// that file, while keep only forgets it. remove_stale removes abandoned files whose names follow
// the same pattern.
constexpr char letters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t random_letters = 6;

// For "table.db" the stem is ".table.db.kvstow-new-", 21 characters, and adding the 6 letters
// gives 27, which is within NAME_MAX.
std::string prefix_for(const std::string& base) {
  const std::string stem = "." + base + ".kvstow-new-";
  return stem.size() + random_letters <= NAME_MAX ? stem : ".kvstow-new-";
}

bool has_pattern(const std::string& name, const std::string& prefix) {
  return name.size() == prefix.size() + random_letters && name.starts_with(prefix) &&
         name.find_first_not_of(letters, prefix.size()) == std::string::npos;
}

// The lock is tried last. It fails while a running load holds its file locked, so that load's file
// is never taken.
bool is_stale(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
         info.st_uid == geteuid() &&
         info.st_ctime < time(nullptr) - temporary_name::stale_seconds &&
         flock(fd, LOCK_EX | LOCK_NB) == 0;
}

struct directory_closer {
  void operator()(DIR* listing) const { closedir(listing); }
};

}  // namespace

temporary_name::~temporary_name() {
  if (held()) {
    remove();
  }
}

int temporary_name::make(int directory, const std::string& base,
                         const std::function<int(const char*)>& make) {
  const std::string prefix = prefix_for(base);
  // No handler may see a name whose file is not made yet, or miss one that is.
  cleanup_signals_held held;
  std::string name;
  int result = -1;
  for (int tries = 0; tries < 100; ++tries) {
    unsigned char random[random_letters];
    if (getrandom(random, sizeof random, 0) != sizeof random) {
      return -1;
    }
    name = prefix;
    for (unsigned char byte : random) {
      // The modulus 62 leaves out the string's closing NUL: a byte of 200 gives index 14, which is
      // 'O'.
      name += letters[byte % (sizeof letters - 1)];
    }
    result = make(name.c_str());
    // Only EEXIST leads to another name; any other failure ends the loop with make's -1.
    if (result >= 0 || errno != EEXIST) {
      break;
    }
  }
  if (result >= 0) {
    directory_ = directory;
    name_ = std::move(name);
    set_file_to_remove(directory_, name_.c_str());
  }
  return result;
}

int temporary_name::remove() {
  cleanup_signals_held held;
  const int result = unlinkat(directory_, name_.c_str(), 0);
  // The name is unregistered even when unlinkat fails.
  keep();
  return result;
}

void temporary_name::keep() {
  set_file_to_remove(-1, nullptr);
  name_.clear();
}

void temporary_name::remove_stale(int directory, const std::string& base) {
  const std::string prefix = prefix_for(base);
  std::unique_ptr<DIR, directory_closer> listing(
      fdopendir(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  // If the directory cannot be opened, openat returns -1 and fdopendir returns null, so no entry
  // is read.
  while (const dirent* entry = listing ? readdir(listing.get()) : nullptr) {
    if (!has_pattern(entry->d_name, prefix)) {
      continue;
    }
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    unique_fd file(openat(directory, entry->d_name, flags));
    if (file && is_stale(file.get())) {
      unlinkat(directory, entry->d_name, 0);
    }
  }
}

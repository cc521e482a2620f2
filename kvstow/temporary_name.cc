#include "temporary_name.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "cleanup_signals.h"

temporary_name::~temporary_name() {
  if (held()) {
    set_file_to_remove(-1, nullptr);
    unlinkat(directory_, name_.c_str(), 0);
  }
}

int temporary_name::make(int directory, const std::string& base,
                         const std::function<int(const char*)>& make) {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string stem = "." + base + ".kvstow-new-";
  const std::string prefix = stem.size() + 6 <= NAME_MAX ? stem : ".kvstow-new-";
  // No handler may see a name whose file is not made yet, or miss one that is.
  cleanup_signals_held held;
  std::string name;
  int result = -1;
  for (int tries = 0; tries < 100; ++tries) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != sizeof random) {
      return -1;
    }
    name = prefix;
    for (unsigned char byte : random) {
      name += letters[byte % (sizeof letters - 1)];
    }
    result = make(name.c_str());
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

void temporary_name::keep() {
  set_file_to_remove(-1, nullptr);
  name_.clear();
}

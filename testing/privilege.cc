// SPDX-License-Identifier: GPL-3.0-or-later
#include "privilege.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The child's exit status when the calls succeed but the kernel reports other ids; otherwise the
// status carries errno.
constexpr int ids_unchanged = 255;

// True when the kernel gives this process `uid` as all four of its user ids.
bool kernel_says_uid(uid_t uid) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // rfind from position 0 tests only whether the line starts with "Uid:".
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream ids(line.substr(4));
      uid_t id = 0;
      int matching = 0;
      // The line holds the real, effective, saved and filesystem ids; counting stops at the first
      // mismatch, so "Uid: 0 1000 1000 1000" asked for 1000 gives 0.
      while (ids >> id && id == uid) {
        ++matching;
      }
      return matching == 4;
    }
  }
  return false;
}

}  // namespace

std::string cannot_become(uid_t uid) {
  pid_t child = fork();
  // The switch happens in a child, so the test process keeps its own ids.
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
        setresuid(uid, uid, uid) != 0) {
      // The failed call's errno becomes the exit status, which the parent turns back into text
      // with strerror.
      _exit(errno);
    }
    _exit(kernel_says_uid(uid) ? 0 : ids_unchanged);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    return std::string("cannot start a child: ") + strerror(errno);
  }
  const std::string what = "a child cannot become uid " + std::to_string(uid) + ": ";
  if (!WIFEXITED(status)) {
    return what + "it ended on a signal";
  }
  if (WEXITSTATUS(status) == ids_unchanged) {
    return what + "the calls succeed but the kernel keeps its ids (fakeroot?)";
  }
  return WEXITSTATUS(status) == 0 ? "" : what + strerror(WEXITSTATUS(status));
}

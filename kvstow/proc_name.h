// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The name /proc gives this process's open descriptor `fd`: a link that
// leads to the open file itself, whatever its name has become.
inline std::string proc_name(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

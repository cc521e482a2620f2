// SPDX-License-Identifier: GPL-3.0-or-later
#include "std_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

bool occupy_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // open takes the lowest free number, which is this one.
    if (fcntl(fd, F_GETFD) == -1 && open("/", O_PATH) != fd) {
      return false;
    }
  }
  return true;
}

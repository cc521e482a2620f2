// SPDX-License-Identifier: GPL-3.0-or-later
#include "std_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

void occupy_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      // open takes the lowest free number, which is this one.
      open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    }
  }
}

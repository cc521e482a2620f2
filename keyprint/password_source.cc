/*
 * Reads the password from the file or descriptor named on the command line, and on failure writes
 * one error line that names the source and a readable cause.
 */
#include "password_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report_error.h"
#include "settings.h"

namespace {

// line_too_long is -1, not an errno value, so strerror could not describe it.
const char* reason(int error) {
  return error == locked_password::line_too_long
             ? "first line longer than 1023 characters"
             : strerror(error);
}

}  // namespace

bool password_given() {
  return settings.password_file != nullptr || settings.password_fd >= 0;
}

int read_given_password(locked_password& given) {
  if (settings.password_file != nullptr) {
    int fd = open(settings.password_file, O_RDONLY | O_CLOEXEC);
    // errno from a failed open is taken here, before anything else can change it.
    int error = fd < 0 ? errno : given.read_first_line(fd);
    if (fd >= 0) {
      close(fd);
    }
    if (error != 0) {
      report_error(false, "reading password file %s: %s", settings.password_file,
                   reason(error));
      return 1;
    }
    return 0;
  }
  if (int error = given.read_first_line(settings.password_fd); error != 0) {
    report_error(false, "reading password from descriptor %d: %s", settings.password_fd,
                 reason(error));
    return 1;
  }
  return 0;
}

#include "secret.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report_error.h"
#include "secret_prompt.h"
#include "settings.h"

secret::secret() {
  mlock(buffer_, sizeof buffer_);
}

secret::~secret() {
  OPENSSL_cleanse(buffer_, sizeof buffer_);
  munlock(buffer_, sizeof buffer_);
}

int secret::read_line(int fd) {
  size_t length = 0;
  char c = '\0';
  int error = 0;
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      error = errno;
    }
    if (n <= 0 || c == '\n') {
      break;
    }
    if (length < capacity) {
      buffer_[length++] = c;
    }
  }
  OPENSSL_cleanse(&c, sizeof c);
  buffer_[length] = '\0';
  return error;
}

int secret::read_first_line(int fd) {
  struct stat info;
  const bool whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  size_t length = 0;
  bool ended = false;
  while (!ended && length < sizeof buffer_) {
    ssize_t n = read(fd, buffer_ + length, whole ? sizeof buffer_ - length : 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      OPENSSL_cleanse(buffer_, sizeof buffer_);
      return errno;
    }
    if (n == 0) {
      break;
    }
    const char* newline =
        static_cast<const char*>(memchr(buffer_ + length, '\n', static_cast<size_t>(n)));
    ended = newline != nullptr;
    length =
        ended ? static_cast<size_t>(newline - buffer_) : length + static_cast<size_t>(n);
  }
  int error = length > capacity                          ? line_too_long
              : memchr(buffer_, '\0', length) != nullptr ? holds_nul
                                                         : 0;
  // What a regular file held after the line goes too, and all of a line
  // that is not used.
  const size_t kept = error == 0 ? length : 0;
  OPENSSL_cleanse(buffer_ + kept, sizeof buffer_ - kept);
  return error;
}

void keep_secrets_out_of_core_dumps() {
  prctl(PR_SET_DUMPABLE, 0);
}

namespace {

// The command line names a password file or descriptor; the file wins.
bool given() {
  return settings.password_file != nullptr || settings.password_fd >= 0;
}

bool descriptor_given() {
  return settings.password_file == nullptr && settings.password_fd >= 0;
}

const char* reason(int error) {
  switch (error) {
    case secret::line_too_long:
      return "first line longer than 1023 characters";
    case secret::holds_nul:
      return "first line holds a NUL byte";
    default:
      return strerror(error);
  }
}

int report_descriptor_error(int error) {
  report_error(false, "reading password from descriptor %d: %s", settings.password_fd,
               reason(error));
  return 1;
}

// The first line of the password file or descriptor. Returns 0, or writes
// the error line, which names the source, and returns 1.
int read_given_secret(secret& given) {
  if (descriptor_given()) {
    int error = given.read_first_line(settings.password_fd);
    return error == 0 ? 0 : report_descriptor_error(error);
  }
  int fd = open(settings.password_file, O_RDONLY | O_CLOEXEC);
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

secret_found prompt_at_the_terminal(secret& typed) {
  int error = 0;
  switch (prompt_for_password(typed, error)) {
    case prompt_result::read:
      return secret_found::read;
    case prompt_result::no_terminal:
      return secret_found::none;
    case prompt_result::terminal_failed:
      report_error(false, "setting terminal echo: %s", strerror(error));
      return secret_found::failed;
    case prompt_result::read_failed:
      break;
  }
  report_error(false, "reading password: %s", strerror(error));
  return secret_found::failed;
}

}  // namespace

int check_secret_source() {
  if (descriptor_given() && fcntl(settings.password_fd, F_GETFD) < 0) {
    return report_descriptor_error(errno);
  }
  return 0;
}

secret_found find_secret(secret& found, secret_fallback fallback) {
  if (given()) {
    return read_given_secret(found) == 0 ? secret_found::read : secret_found::failed;
  }
  return fallback == secret_fallback::library_prompt ? secret_found::library_prompt
                                                     : prompt_at_the_terminal(found);
}

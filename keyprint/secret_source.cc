// SPDX-License-Identifier: GPL-3.0-or-later
#include "secret_source.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "report_error.h"
#include "secret_prompt.h"
#include "settings.h"

namespace {

// The command line names a password file or descriptor; the file wins.
bool given() {
  return settings.password_file != nullptr || settings.password_fd >= 0;
}

bool descriptor_given() {
  return settings.password_file == nullptr && settings.password_fd >= 0;
}

// The error line for a source that could not be read, named as "file
// NAME" or "from descriptor N". Returns 1.
int report_unreadable(const char* source, const char* name, int number, int error) {
  char numbered[32];
  if (name == nullptr) {
    snprintf(numbered, sizeof numbered, "%d", number);
    name = numbered;
  }
  if (error == secret::line_too_long) {
    report_error(false, "reading password %s%s: first line longer than %zu characters",
                 source, name, secret::capacity);
  } else {
    report_error(
        false, "reading password %s%s: %s", source, name,
        error == secret::holds_nul ? "first line holds a NUL byte" : strerror(error));
  }
  return 1;
}

int report_descriptor_error(int error) {
  return report_unreadable("from descriptor ", nullptr, settings.password_fd, error);
}

// A terminal is read with echo off, as the prompt reads it.
int read_descriptor(int fd, secret& given) {
  if (!isatty(fd)) {
    return given.read_first_line(fd);
  }
  int error = 0;
  read_terminal_descriptor(fd, given, error);
  return error;
}

// The first line of the password file or descriptor. Returns 0, or writes
// the error line, which names the source, and returns 1.
int read_given_secret(secret& given) {
  if (descriptor_given()) {
    int error = read_descriptor(settings.password_fd, given);
    return error == 0 ? 0 : report_descriptor_error(error);
  }
  int fd = open(settings.password_file, O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : given.read_first_line(fd);
  if (fd >= 0) {
    close(fd);
  }
  return error == 0 ? 0 : report_unreadable("file ", settings.password_file, 0, error);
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

void keep_secrets_out_of_core_dumps() {
  prctl(PR_SET_DUMPABLE, 0);
}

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

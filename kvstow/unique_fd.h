// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <unistd.h>

#include <utility>

// A file descriptor, closed when its owner goes.
class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  ~unique_fd() { reset(); }
  // The moved-from owner is left holding -1, so its destructor closes nothing.
  unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
  unique_fd& operator=(unique_fd&& other) noexcept {
    // Releasing first makes a self-move keep the descriptor: fd_ is already -1 when reset runs, so
    // nothing is closed.
    reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  // Any negative value counts as holding no descriptor.
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

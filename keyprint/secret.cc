// SPDX-License-Identifier: GPL-3.0-or-later
#include "secret.h"

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

secret::secret() {
  // The result of mlock is not checked, so where the system refuses the lock the buffer simply
  // stays unlocked.
  mlock(buffer_, sizeof buffer_);
}

secret::~secret() {
  // The buffer is wiped first and only then unlocked, so the bytes are already gone when it can be
  // paged again.
  OPENSSL_cleanse(buffer_, sizeof buffer_);
  munlock(buffer_, sizeof buffer_);
}

int secret::read_to_line_end(int fd, size_t& length) {
  char c = '\0';
  int error = 0;
  // Counting stops at capacity + 1. That is enough to tell a line that is too long (length >
  // capacity), and the count stays bounded however long the input runs.
  length = 0;  // counts no further than one past capacity
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      error = errno;
    }
    // A read error, end of input, and a newline all end the line. The newline itself is never
    // stored.
    if (n <= 0 || c == '\n') {
      break;
    }
    // Bytes past capacity are read and dropped. For example, with capacity 1023 a 1500-byte line
    // keeps its first 1023 bytes and ends with length 1024.
    if (length < capacity) {
      buffer_[length] = c;
    }
    if (length <= capacity) {
      ++length;
    }
  }
  // The last byte read is also wiped from the stack.
  OPENSSL_cleanse(&c, sizeof c);
  buffer_[length < capacity ? length : capacity] = '\0';
  return error;
}

int secret::read_line(int fd) {
  size_t length = 0;
  return read_to_line_end(fd, length);
}

int secret::read_typed_first_line(int fd) {
  size_t length = 0;
  int error = read_to_line_end(fd, length);
  if (error == 0) {
    // line_too_long is tested first, so memchr never scans past the 1023 bytes actually held.
    error = length > capacity                          ? line_too_long
            : memchr(buffer_, '\0', length) != nullptr ? holds_nul
                                                       : 0;
  }
  if (error != 0) {
    // On any error the whole buffer is wiped, so no partial secret stays behind.
    OPENSSL_cleanse(buffer_, sizeof buffer_);
  }
  return error;
}

int secret::read_first_line(int fd) {
  size_t length = 0;
  // At most capacity + 1 bytes are read, straight into the buffer, so nothing after that is taken
  // from the descriptor.
  while (length < sizeof buffer_) {
    ssize_t n = read(fd, buffer_ + length, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      OPENSSL_cleanse(buffer_, sizeof buffer_);
      return errno;
    }
    // A newline is stored at buffer_[length] but not counted. The cleanse below removes it.
    if (n == 0 || buffer_[length] == '\n') {
      break;
    }
    ++length;
  }
  // A length of capacity + 1 means no line end came within capacity bytes. For example, 1024 bytes
  // with no newline gives length 1024, which is greater than 1023.
  int error = length > capacity                          ? line_too_long
              : memchr(buffer_, '\0', length) != nullptr ? holds_nul
                                                         : 0;
  // The line end goes too, and all of a line that is not used.
  const size_t kept = error == 0 ? length : 0;
  OPENSSL_cleanse(buffer_ + kept, sizeof buffer_ - kept);
  return error;
}

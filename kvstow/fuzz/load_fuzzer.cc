// SPDX-License-Identifier: GPL-3.0-or-later
// Loading on arbitrary bytes as standard input. After each input the table
// and the messages must be exactly what the plain model of the line rules
// expects.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "line_model.h"
#include "load.h"
#include "table_reader.h"
#include "temp_dir.h"

namespace {

std::string read_fd(int fd) {
  std::string text;
  char buffer[4096];
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// A file of the given contents, opened for reading and already unlinked.
int input_file(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) {
    abort();
  }
  unlink(path.c_str());
  lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static temp_dir dir;
  const std::string table = dir.file("table.db");
  int input = input_file(dir.file("input"), data, size);
  int messages = open(dir.file("messages").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  int saved_stderr = dup(2);
  dup2(messages, 2);
  // Small chunks, so that inputs cross from one chunk to the next.
  int status = kvstow_load(table.c_str(), input, 256);
  dup2(saved_stderr, 2);
  close(saved_stderr);
  close(input);

  load_expectation expected =
      model_load(std::string(reinterpret_cast<const char*>(data), size));
  if (status != 0 || read_table(table) != expected.table ||
      read_fd(messages) != expected.messages) {
    fprintf(stderr, "loading differs from the model (status %d)\n", status);
    abort();
  }
  close(messages);
  return 0;
}

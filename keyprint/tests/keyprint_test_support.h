// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the keyprint end-to-end tests share: the binary, the golden folder
// and a folder of generated fixtures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_process.h"
#include "temp_dir.h"

inline const std::string keyprint_binary = KEYPRINT_BIN;
inline const std::string golden_dir = GOLDEN_DIR;

inline run_result keyprint(std::vector<std::string> args) {
  return run_program(keyprint_binary, std::move(args));
}

inline std::string golden(const std::string& name) {
  return golden_dir + "/" + name;
}

std::string to_hex(const std::string& bytes);

// A run that must succeed, printing exactly `out` and nothing on standard error.
void expect_output(const std::vector<std::string>& args, const std::string& out);

// An input file that a reader must refuse, and the options it is read with.
struct bad_file {
  std::string name;
  std::string contents;
  std::vector<std::string> options;
};

// Tests that write their input files into a fresh folder.
class file_test : public testing::Test {
 protected:
  // Each file, read quietly with `output` and its own options, must give
  // exactly the error line "FILE: Error MESSAGE" and status 1.
  void expect_refused(const std::vector<bad_file>& files, const std::string& output,
                      const std::string& message);

  // Writes the file and returns its path.
  std::string write(const std::string& name, const std::string& contents) {
    write_file(dir_.file(name), contents);
    return dir_.file(name);
  }
  temp_dir dir_;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "run_process.h"
#include "table_reader.h"
#include "temp_dir.h"

using entries = std::map<std::string, std::string>;

// KVSTOW_BIN must be defined when this header is compiled; it names the program every fixture
// method runs.
inline const std::string kvstow_binary = KVSTOW_BIN;

// The built kvstow run on tables in a fresh directory.
class Kvstow : public testing::Test {
 protected:
  // Sends input on standard input, with the table's path as the only argument.
  run_result load(const std::string& input, const std::string& name = "table.db") {
    return run_program(kvstow_binary, {dir_.file(name)}, input);
  }
  run_result dump(const std::string& name = "table.db") {
    return run_program(kvstow_binary, {"--undo", dir_.file(name)});
  }
  // Reads the file directly rather than through the program, so what dump prints can be checked
  // against it.
  entries table(const std::string& name = "table.db") {
    return read_table(dir_.file(name));
  }
  // A new fixture is built for each test, so tables never carry over between tests.
  temp_dir dir_;
};

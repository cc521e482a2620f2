// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <string>

// What loading must make of an input, stated line by line the plain way:
// the table it must hold and the messages it must write.
struct load_expectation {
  std::map<std::string, std::string> table;
  std::string messages;
};

load_expectation model_load(const std::string& input);

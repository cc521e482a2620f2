// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <string>

// Every entry of a table, read straight through GNU dbm.
std::map<std::string, std::string> read_table(const std::string& path);

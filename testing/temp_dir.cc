// SPDX-License-Identifier: GPL-3.0-or-later
#include "temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

temp_dir::temp_dir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp, so the pattern becomes "/tmp/keytools-XXXXXX".
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/keytools-XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX in place, so the filled-in pattern is the created path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  path_ = pattern;
}

temp_dir::~temp_dir() {
  // Removal errors are captured and dropped, not thrown from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // One check covers both a failed open and a failed write, since writing to a stream that never
  // opened only sets its failure state.
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::vector<std::string> directory_listing(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename());
  }
  // directory_iterator yields entries in no fixed order, so sorting makes listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

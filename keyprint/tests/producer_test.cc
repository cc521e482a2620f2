// SPDX-License-Identifier: GPL-3.0-or-later
// Keys and bundles written by the programs that write them in the wild,
// with their default and common settings (producers/make.sh made them):
// each prints exactly what an independent reading of it expects, none
// refused as too costly.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "keyprint_test_support.h"

namespace {

const std::string producers_dir = PRODUCERS_DIR;

TEST(ProducerFiles, PrintWhatAnIndependentReadingExpects) {
  if (running_wrapped()) {
    GTEST_SKIP() << "a second of key derivation is a minute under the wrapper";
  }
  temp_dir dir;
  write_file(dir.file("empty"), "");
  int files = 0;
  double most_cpu = 0;
  std::string dearest;
  for (const auto& entry : std::filesystem::directory_iterator(producers_dir)) {
    const std::string path = entry.path().string();
    const std::string name = entry.path().filename().string();
    const std::string type = name.ends_with(".p12") ? "pkcs12" : "rsa";
    if (!name.ends_with(".p12") && !name.ends_with(".pem")) {
      continue;
    }
    ++files;
    const std::string password =
        name.ends_with("-empty.pem") ? dir.file("empty") : producers_dir + "/password";
    // The key block, then the certificate lines; a bundle may hold its
    // certificate first.
    std::string expected = read_file(path + ".expected");
    const bool refused = expected.starts_with("@: ");
    if (refused) {
      expected.replace(0, 1, path);
    }
    const size_t lines = expected.find("\tid=@~");
    const std::string swapped = lines == std::string::npos
                                    ? expected
                                    : expected.substr(lines) + expected.substr(0, lines);
    run_result r = keyprint({"-q", "-k", type == "pkcs12" && !refused ? "-c" : "-k",
                             "--type=" + type, "--password-file=" + password, path});
    EXPECT_TRUE(r.out == expected || r.out == swapped) << name << ":\n" << r.out;
    EXPECT_EQ(r.status, refused ? 1 : 0) << name;
    if (r.cpu_seconds > most_cpu) {
      most_cpu = r.cpu_seconds;
      dearest = name;
    }
  }
  EXPECT_EQ(files, 28);
  // For the record: this machine's time varies too much from run to run to
  // bound it here; the hostile-input test bounds the refusals.
  std::cout << "dearest producer file: " << dearest << ", " << most_cpu << " s of CPU"
            << std::endl;
}

}  // namespace

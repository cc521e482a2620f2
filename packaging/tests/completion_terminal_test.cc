// SPDX-License-Identifier: GPL-3.0-or-later
// The completions as a user meets them: an interactive bash on a
// pseudo-terminal, keys typed, and the words the line ends up with read
// back. Stand-in functions for the programs print the words they get.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "pty_session.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

TEST(Completion, AsTypedInBash) {
  if (running_wrapped()) {
    GTEST_SKIP() << "the wrapper would run bash, not the programs";
  }
  temp_dir dir;
  write_file(dir.file("cert.pem"), "");
  // A name with a space must come back as a single word, so completion has to quote it.
  write_file(dir.file("a b.pem"), "");
  // With both cert.pem and certs present, "-C cert" expecting only "certs/" shows that -C
  // completes directories alone.
  ASSERT_EQ(mkdir(dir.file("certs").c_str(), 0700), 0);
  // TERM=dumb, an empty INPUTRC and no startup files keep the user's own readline and shell
  // settings out of the line.
  pty_session bash(
      "env", {"TERM=dumb", "INPUTRC=/dev/null", "bash", "--norc", "--noprofile", "-i"});
  bash.type("PS1='$ '; cd '" + dir.path() +
            "'; source '" SOURCE_DIR "/keyprint/keyprint.bash'; source '" SOURCE_DIR
            "/kvstow/kvstow.bash'\n");
  bash.type(
      "keyprint() { printf 'got:'; printf ' [%s]' \"$@\"; echo; }; kvstow() { "
      "keyprint \"$@\"; }\n");
  const struct {
    std::string keys;
    std::string words;
  } cases[] = {
      {"keyprint --ty\tpk\t", "[--type=pkcs12]"},
      {"keyprint --for\t\tD\t", "[--format=DER]"},
      {"keyprint --type=pkcs12 --cert --pass\t",
       "[--type=pkcs12] [--cert] [--password-f]"},
      {"keyprint -c cert.\t", "[-c] [cert.pem]"},
      {"keyprint -c a\t", "[-c] [a b.pem]"},
      {"keyprint -C cert\t", "[-C] [certs/]"},
      {"kvstow --u\t", "[--undo]"},
      {"kvstow a\t", "[a b.pem]"},
  };
  int round = 0;
  for (const auto& c : cases) {
    // Each round gets its own marker, so output left from an earlier case cannot satisfy the wait.
    const std::string end = "end" + std::to_string(++round);
    bash.type(c.keys + "\n");
    bash.type("echo " + end + "\n");
    // The leading newline and trailing "\r\n" match only the marker on its own line, which is
    // echo's output, not the echoed command "echo endN".
    ASSERT_TRUE(bash.wait_for_output("\n" + end + "\r\n")) << c.keys << bash.output();
    const std::string& out = bash.output();
    // The last "got: " before the marker belongs to this round's keys.
    size_t at = out.rfind("got: ", out.rfind("\n" + end + "\r\n"));
    // For "got: [-c] [cert.pem]\r\n", at + 5 skips "got: " and the result is "[-c] [cert.pem]";
    // with no such line the result is empty and the case fails.
    std::string words =
        at == std::string::npos ? "" : out.substr(at + 5, out.find("\r\n", at) - at - 5);
    EXPECT_EQ(words, c.words) << c.keys;
  }
  bash.type("exit\n");
  EXPECT_EQ(bash.finish(), 0);
}

}  // namespace

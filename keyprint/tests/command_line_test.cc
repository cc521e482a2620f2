// SPDX-License-Identifier: GPL-3.0-or-later
// The command line as users type it: the built binary, real files.

#include <gtest/gtest.h>

#include "keyprint_test_support.h"

namespace {

// The option lines that follow the synopsis, as the help and misuse cases expect them. -R/--raw is
// accepted but is not among them.
const std::string option_summary =
    "\t-c --cert\tprint certificate data\n"
    "\t-k --key\tprint private RSA key data\n"
    "\t-l --left\tleft-side parameters for ipsec.conf\n"
    "\t-r --right\tright-side parameters for ipsec.conf\n"
    "\t   --type=[x509|rsa|pkcs12]\tselect input file type\n"
    "\t   --format=[PEM|DER]\tselect input file format\n"
    "\t-C --directory=dir\tchange into dir first\n"
    "\t-q --quiet\tsingle line error messages to stdout\n";

// The program name in the synopsis is the path the binary was started under, as in every expected
// line here.
std::string synopsis() {
  return "SYNOPSIS: " + keyprint_binary + " --cert|--key [--left|--right] options file\n";
}

std::string usage() {
  return synopsis() + option_summary;
}

// getopt's own messages start with the program name and a colon.
std::string getopt_prefix() {
  return keyprint_binary + ": ";
}

struct usage_case {
  std::vector<std::string> args;
  std::string err;
  int status;
};

// Every case must leave standard output empty. Values of --type and --format are matched with
// case, so X509 and pem are refused. -q cuts the text down to the synopsis only when it comes
// before the option that ends the run: "-q -h" gives the synopsis, while "-h -q" gives the whole
// text.
TEST(CommandLine, EndsInUsageText) {
  const std::string cert = golden("cert.pem");
  const usage_case cases[] = {
      // Misuse: status 1, the texts unchanged.
      {{cert}, usage(), 1},
      {{"-c", cert, cert}, usage(), 1},
      {{"-c"}, usage(), 1},
      {{"--type=X509", "-c", cert}, usage(), 1},
      {{"--type", "der", "-c", cert}, usage(), 1},
      {{"--format=pem", "-c", cert}, usage(), 1},
      {{"-q", "-c"}, synopsis(), 1},
      {{"--r", cert},
       getopt_prefix() + "option '--r' is ambiguous; possibilities: '--raw' '--right'\n" +
           usage(),
       1},
      {{"--bogus", "-c", cert},
       getopt_prefix() + "unrecognized option '--bogus'\n" + usage(),
       1},
      {{"-x", "-c", cert}, getopt_prefix() + "invalid option -- 'x'\n" + usage(), 1},
      {{"-c", cert, "-C"},
       getopt_prefix() + "option requires an argument -- 'C'\n" + usage(),
       1},
      {{"--left=yes", cert},
       getopt_prefix() + "option '--left' doesn't allow an argument\n" + usage(),
       1},
      {{"-c", cert, "--type"},
       getopt_prefix() + "option '--type' requires an argument\n" + usage(),
       1},
      // Help: status 0, or 1 after a failed directory change.
      {{"-h"}, usage(), 0},
      {{"--help", "-c", cert}, usage(), 0},
      {{"-q", "-h"}, synopsis(), 0},
      {{"-h", "-q"}, usage(), 0},
      {{"-C", "/nonexistent", "-h"},
       "/nonexistent: No such file or directory\n" + usage(),
       1},
  };
  // A failed -C makes help end with status 1 after its error line. PrintToString puts the argument
  // list into any failure message.
  for (const usage_case& c : cases) {
    run_result r = keyprint(c.args);
    std::string line = testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "") << line;
    EXPECT_EQ(r.err, c.err) << line;
    EXPECT_EQ(r.status, c.status) << line;
  }
}

// -v ends the run before later misuse is noticed and before the file is read. A failed -C before
// it still writes its error line, yet the status stays 0.
TEST(CommandLine, VersionEndsTheRunAtOnce) {
  const std::vector<std::string> lines[] = {
      {"-v"},
      {"-c", "-v", golden("cert.pem")},
      {"--version", "--bogus"},
      {"-C", "/nonexistent", "-v"},
  };
  for (const auto& args : lines) {
    run_result r = keyprint(args);
    // KEYPRINT_VERSION is a string literal, joined to the space at compile time.
    EXPECT_EQ(r.out, keyprint_binary + " " KEYPRINT_VERSION "\n");
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(keyprint({"-C", "/nonexistent", "-v"}).err,
            "/nonexistent: No such file or directory\n");
}

// The name printed is argv[0] as passed ("kp" here), not the binary's path.
TEST(CommandLine, UsesTheProgramNameAsInvoked) {
  if (running_wrapped()) {
    GTEST_SKIP() << "a wrapper runs the program under its path";
  }
  run_options options;
  options.argv = {"kp", "-v"};
  EXPECT_EQ(run_process(keyprint_binary, options).out, "kp " KEYPRINT_VERSION "\n");
  options.argv = {"kp", "-q", "-h"};
  EXPECT_EQ(run_process(keyprint_binary, options).err,
            "SYNOPSIS: kp --cert|--key [--left|--right] options file\n");
}

TEST(CommandLine, OptionsActInOrder) {
  const std::string cert_lines = read_file(golden("cert.expected"));
  const std::string key_block = read_file(golden("key.expected"));
  // The first of -c and -k chooses the type; --type is not undone by them.
  EXPECT_EQ(keyprint({"-c", "-k", golden("cert.pem")}).out, cert_lines);
  EXPECT_EQ(keyprint({"-k", "-c", golden("key.pem")}).out, key_block);
  EXPECT_EQ(keyprint({"--type=rsa", "-c", "-k", golden("key.pem")}).out, key_block);
  EXPECT_EQ(keyprint({"-k", "--type=x509", "-c", golden("cert.pem")}).out, cert_lines);
  // The later side wins; prefixes of long options are accepted.
  EXPECT_EQ(keyprint({"--left", "--right", golden("cert.pem")}).out,
            read_file(golden("cert-right.expected")));
  EXPECT_EQ(keyprint({"--cert", golden("cert.pem")}).out, cert_lines);
  // The file name may come before the options, and "--ri" is taken as --right.
  EXPECT_EQ(keyprint({golden("cert.pem"), "--ri"}).out,
            read_file(golden("cert-right.expected")));
}

// A certificate read as the key type prints nothing and succeeds, and so does a key read as the
// certificate type. A certificate file read as an RSA key still fails with status 1, so the reader
// does run.
TEST(CommandLine, ReadersRunWithoutPrintingWhenOutputIsNotAsked) {
  run_result r = keyprint({"-k", "--type=x509", golden("cert.pem")});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = keyprint({"-c", "--type=rsa", golden("key.pem")});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(keyprint({"-c", "--type=rsa", golden("cert.pem")}).status, 1);
}

TEST(CommandLine, DirectoryChange) {
  run_result r = keyprint({"-C", golden_dir, "-c", "cert.pem"});
  EXPECT_EQ(r.out, read_file(golden("cert.expected")));
  EXPECT_EQ(r.status, 0);
  // A failed -C does not stop the run: the lines still print, and only the status turns to 1.
  r = keyprint({"-C", "/nonexistent", "-c", golden("cert.pem")});
  EXPECT_EQ(r.err, "/nonexistent: No such file or directory\n");
  EXPECT_EQ(r.out, read_file(golden("cert.expected")));
  EXPECT_EQ(r.status, 1);
}

TEST(CommandLine, FileThatCannotBeOpened) {
  run_result r = keyprint({"-c", "/nonexistent.pem"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "/nonexistent.pem: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
  // With -q the error line goes to standard output, and standard error stays empty.
  r = keyprint({"-q", "-c", "/nonexistent.pem"});
  EXPECT_EQ(r.out, "/nonexistent.pem: No such file or directory\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

TEST(CommandLine, ErrorLinesAndQuiet) {
  const std::string key = golden("key.pem");
  run_result r = keyprint({"-c", key});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::string first_line = key + ": Error reading X509 certificate\n";
  ASSERT_GT(r.err.size(), first_line.size());
  EXPECT_EQ(r.err.substr(0, first_line.size()), first_line);
  // After the tool's own line, the library's error queue follows on standard error. With -q only
  // that one line is written, to standard output.
  EXPECT_NE(r.err.find(":error:", first_line.size()), std::string::npos)
      << "the library's queued errors follow";
  r = keyprint({"-q", "-c", key});
  EXPECT_EQ(r.out, first_line);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

// The input file must not take the number of a closed standard descriptor.
TEST(CommandLine, ClosedStandardDescriptors) {
  if (running_wrapped()) {
    GTEST_SKIP() << "valgrind cannot start with a standard descriptor closed";
  }
  run_options options;
  options.argv = {keyprint_binary, "-c", golden("cert.pem")};
  // A closed descriptor 1 is taken by /dev/null opened read-only, so the first write fails with
  // EBADF, is reported on standard error and makes the status 1. With descriptor 2 closed, the
  // output is unchanged.
  options.closed_fd = 1;
  run_result r = run_process(keyprint_binary, options);
  EXPECT_EQ(r.err, keyprint_binary + ": writing standard output: Bad file descriptor\n");
  EXPECT_EQ(r.status, 1);
  options.closed_fd = 2;
  r = run_process(keyprint_binary, options);
  EXPECT_EQ(r.out, read_file(golden("cert.expected")));
  EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, FailedOutputIsNotSuccess) {
  run_options options;
  options.argv = {keyprint_binary, "-c", golden("cert.pem")};
  // /dev/full refuses every write with ENOSPC. The failure is caught at output, and -v, which
  // prints only its version line, fails the same way.
  options.stdout_path = "/dev/full";
  run_result r = run_process(keyprint_binary, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            keyprint_binary + ": writing standard output: No space left on device\n");
  options.argv = {keyprint_binary, "-v"};
  EXPECT_EQ(run_process(keyprint_binary, options).status, 1);
}

}  // namespace

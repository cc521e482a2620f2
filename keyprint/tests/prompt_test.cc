// SPDX-License-Identifier: GPL-3.0-or-later
// The password prompt on a real pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fixtures.h"
#include "keyprint_test_support.h"
#include "privilege.h"
#include "pty_session.h"

namespace {

using fixtures::encryption;

// The terminal turns each line end into a carriage return and a line end.
std::string as_typed(std::string text) {
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) {
    text.erase(at, 1);
  }
  return text;
}

char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

class Prompt : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pkey_ptr key = fixtures::rsa_key(1024);
    x509_ptr cert = fixtures::certificate(key.get(), {{"CN", "leaf"}});
    x509_ptr ca = fixtures::certificate(key.get(), {{"CN", "ca"}});
    dir_ = new temp_dir;
    write_file(dir_->file("secret.p12"),
               fixtures::simple_bundle(key.get(), cert.get(), ca.get(), "s3cret",
                                       encryption::pbes2_aes));
    write_file(
        dir_->file("open.p12"),
        fixtures::simple_bundle(key.get(), cert.get(), ca.get(), "", encryption::legacy));
    write_file(dir_->file("key.pem"),
               fixtures::encode_key(key.get(), fixtures::key_form::pkcs1_pem));
    write_file(dir_->file("encrypted.pem"),
               fixtures::encode_key(key.get(), fixtures::key_form::encrypted_pkcs8_pem,
                                    "phrase"));
    key_block_ = new std::string(keyprint({"-k", dir_->file("key.pem")}).out);
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete key_block_;
  }

  static std::string bundle() { return dir_->file("secret.p12"); }
  static std::string mac_error() {
    return bundle() + ": Error verifying MAC: wrong password?\n";
  }

  static temp_dir* dir_;
  static std::string* key_block_;
};

temp_dir* Prompt::dir_;
std::string* Prompt::key_block_;

TEST_F(Prompt, RightPasswordOpensTheBundle) {
  pty_session session(keyprint_binary, {"-k", "--type=pkcs12", bundle()});
  ASSERT_TRUE(session.wait_for_output("Password: "));
  ASSERT_TRUE(session.wait_for_echo(false));
  session.type("s3cret\n");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_EQ(as_typed(session.output()), "Password: \n" + *key_block_);
  EXPECT_TRUE(session.echo_on());
}

TEST_F(Prompt, WrongPasswordOrEndOfInput) {
  for (const char* keys : {"guess\n", "\x04", "s3cret \n"}) {
    pty_session session(keyprint_binary, {"-q", "-k", "--type=pkcs12", bundle()});
    ASSERT_TRUE(session.wait_for_output("Password: "));
    ASSERT_TRUE(session.wait_for_echo(false));
    session.type(keys);
    EXPECT_EQ(session.finish(), 1);
    EXPECT_EQ(as_typed(session.output()), "Password: \n" + mac_error());
    EXPECT_TRUE(session.echo_on());
  }
}

TEST_F(Prompt, NoPromptWhenTheEmptyPasswordFits) {
  pty_session session(keyprint_binary, {"-k", "--type=pkcs12", dir_->file("open.p12")});
  EXPECT_EQ(session.finish(), 0);
  EXPECT_EQ(as_typed(session.output()), *key_block_);
}

TEST_F(Prompt, NoPromptWithoutATerminalToReadFrom) {
  run_result r = keyprint({"-q", "-k", "--type=pkcs12", bundle()});
  EXPECT_EQ(r.out, mac_error());
  EXPECT_EQ(r.status, 1);
  // A wrong prompt would read the end of input typed here.
  pty_session session(keyprint_binary, {"-q", "-k", "--type=pkcs12", bundle()}, false,
                      pty_redirect{0, "/dev/null"});
  session.type("\x04");
  EXPECT_EQ(session.finish(), 1);
  EXPECT_EQ(as_typed(session.output()), mac_error());
}

// Output redirected to a file: the prompt goes to the terminal, the key
// block to the file.
TEST_F(Prompt, RedirectedOutputStillPrompts) {
  const std::string output_file = dir_->file("out");
  pty_session session(keyprint_binary, {"-k", "--type=pkcs12", bundle()}, false,
                      pty_redirect{1, output_file});
  ASSERT_TRUE(session.wait_for_output("Password: "));
  ASSERT_TRUE(session.wait_for_echo(false));
  session.type("s3cret\n");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_EQ(as_typed(session.output()), "Password: \n");
  EXPECT_EQ(read_file(output_file), *key_block_);
}

// A script's password, from a file or a descriptor: no prompt either way.
TEST_F(Prompt, PasswordFromAFileOrADescriptor) {
  write_file(dir_->file("right"), "s3cret\n");
  write_file(dir_->file("wrong"), "s3cret \n");
  write_file(dir_->file("empty"), "");
  write_file(dir_->file("then more"), "s3cret\n" + std::string(10 << 20, 'x'));
  write_file(dir_->file("long"), std::string(1024, 'x') + "\n");
  write_file(dir_->file("longest"), std::string(1023, 'x') + "\n");
  write_file(dir_->file("no line end"), std::string(10 << 20, 'x'));
  write_file(dir_->file("nul"), std::string("s3cret\0garbage\n", 15));
  write_file(dir_->file("then next"), "s3cret\nNEXT\n");
  auto too_long = [&](const std::string& source) {
    return bundle() + ": Error reading password " + source +
           ": first line longer than 1023 characters\n";
  };
  const std::string through_fd_3 =
      "exec \"$0\" -q -k --type=pkcs12 --password-fd=3 \"$1\" 3<&0 </dev/null";
  const std::string through_fd_0 =
      "exec \"$0\" -q -k --type=pkcs12 --password-fd=0 \"$1\"";
  // The caller reads on after the password line, from a file or a pipe.
  const std::string file_then_next =
      "{ \"$0\" -q -k --type=pkcs12 --password-fd=3 \"$1\"; cat <&3; } 3<'" +
      dir_->file("then next") + "'";
  const std::string pipe_then_next =
      "{ \"$0\" -q -k --type=pkcs12 --password-fd=0 \"$1\"; cat; }";
  const struct {
    std::vector<std::string> args;
    std::string input;  // on descriptor 3 when the first arg is the shell
    std::string out;
    int status;
  } cases[] = {
      {{"--password-file=" + dir_->file("right")}, "", *key_block_, 0},
      {{"--password-file=" + dir_->file("wrong")}, "", mac_error(), 1},
      {{"--password-file=" + dir_->file("empty")}, "", mac_error(), 1},
      {{"--password-file=" + dir_->file("missing")},
       "",
       bundle() + ": Error reading password file " + dir_->file("missing") +
           ": No such file or directory\n",
       1},
      {{"--password-fd=9"},
       "",
       bundle() + ": Error reading password from descriptor 9: Bad file descriptor\n",
       1},
      // Closed, it is not taken for the bundle opened as descriptor 3.
      {{"--password-fd=3"},
       "",
       bundle() + ": Error reading password from descriptor 3: Bad file descriptor\n",
       1},
      {{"--password-file=" + dir_->file("nul")},
       "",
       bundle() + ": Error reading password file " + dir_->file("nul") +
           ": first line holds a NUL byte\n",
       1},
      {{"--password-file=" + dir_->file("then more")}, "", *key_block_, 0},
      {{"--password-file=" + dir_->file("longest")}, "", mac_error(), 1},
      {{"--password-file=" + dir_->file("long")},
       "",
       too_long("file " + dir_->file("long")),
       1},
      {{"--password-file=" + dir_->file("no line end")},
       "",
       too_long("file " + dir_->file("no line end")),
       1},
      {{"--password-file=/dev/zero"}, "", too_long("file /dev/zero"), 1},
      {{"/bin/sh", "-c", through_fd_3}, "s3cret", *key_block_, 0},
      {{"/bin/sh", "-c", through_fd_0}, "s3cret\n", *key_block_, 0},
      {{"/bin/sh", "-c", through_fd_3}, "guess\n", mac_error(), 1},
      {{"/bin/sh", "-c", through_fd_3}, "s3cret\nnext\n", *key_block_, 0},
      {{"/bin/sh", "-c", file_then_next}, "", *key_block_ + "NEXT\n", 0},
      {{"/bin/sh", "-c", pipe_then_next}, "s3cret\nNEXT\n", *key_block_ + "NEXT\n", 0},
      {{"/bin/sh", "-c", through_fd_3},
       std::string(2000, 'x'),
       too_long("from descriptor 3"),
       1},
  };
  for (const auto& c : cases) {
    std::string shown = testing::PrintToString(c.args);
    run_result r;
    if (c.args[0] == "/bin/sh") {
      r = run_program("/bin/sh", {"-c", c.args[2], keyprint_binary, bundle()}, c.input);
    } else {
      std::vector<std::string> args = {"-q", "-k", "--type=pkcs12", bundle()};
      args.insert(args.begin(), c.args.begin(), c.args.end());
      r = keyprint(args);
    }
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.status, c.status) << shown;
    // A regular file is not read a byte at a time: 10 MB would take seconds.
    if (!running_wrapped()) {
      EXPECT_LT(r.cpu_seconds, 0.5) << shown;
    }
  }
  // A descriptor is a number.
  run_result r = keyprint({"--password-fd=three", "-k", "--type=pkcs12", bundle()});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
}

// A terminal given as the password descriptor is read as the prompt reads,
// with no prompt: echo off, and back on after the line or a signal.
TEST_F(Prompt, TerminalDescriptorReadWithEchoOff) {
  for (int signal_number : {0, SIGTERM}) {
    pty_session session(keyprint_binary,
                        {"-k", "--type=pkcs12", "--password-fd=0", bundle()});
    ASSERT_TRUE(session.wait_for_echo(false));
    if (signal_number == 0) {
      session.type("s3cret\n");
      EXPECT_EQ(session.finish(), 0);
      EXPECT_EQ(as_typed(session.output()), *key_block_);
    } else {
      kill(session.program(), signal_number);
      EXPECT_EQ(session.finish(), 128 + signal_number);
    }
    EXPECT_TRUE(session.echo_on());
  }
  // An overlong line is refused and read to its end, leaving none of it to
  // the shell that reads the terminal next.
  pty_session session(
      "/bin/sh", {"-c", "\"$0\" \"$@\"; read -r rest; echo \"rest=[$rest]\"",
                  keyprint_binary, "-k", "--type=pkcs12", "--password-fd=0", bundle()});
  ASSERT_TRUE(session.wait_for_echo(false));
  session.type(std::string(1100, 'x') + "\n");
  ASSERT_TRUE(session.wait_for_output("longer than 1023 characters\r\n"));
  session.type("next\n");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_NE(session.output().find("rest=[next]"), std::string::npos) << session.output();
}

// When echo cannot be turned off, nothing is read.
TEST_F(Prompt, RefusesToReadWithEchoOn) {
  if (running_wrapped() ||
      run_program("/bin/sh", {"-c", "strace -o /dev/null true"}).status != 0) {
    GTEST_SKIP() << "strace cannot run here, or not under the test wrapper";
  }
  // The leak checker of a sanitizer build cannot run under a tracer.
  const std::string no_leak_check = "ASAN_OPTIONS=detect_leaks=0";
  // Which terminal call sets the silent attributes (TCSAFLUSH is TCSETSF).
  const std::string trace = dir_->file("trace");
  {
    pty_session probe("strace", {"-E", no_leak_check, "-o", trace, "-e", "trace=ioctl",
                                 keyprint_binary, "-q", "-k", "--type=pkcs12", bundle()});
    ASSERT_TRUE(probe.wait_for_echo(false));
    probe.type("s3cret\n");
    ASSERT_EQ(probe.finish(), 0);
  }
  std::istringstream lines(read_file(trace));
  int calls = 0;
  int silent_call = 0;
  for (std::string line; std::getline(lines, line) && silent_call == 0;) {
    if (line.rfind("ioctl(", 0) == 0) {
      ++calls;
      silent_call = line.find("TCSETSF") != std::string::npos ? calls : 0;
    }
  }
  ASSERT_GT(silent_call, 0);
  pty_session session("strace",
                      {"-E", no_leak_check, "-o", "/dev/null", "-e",
                       "inject=ioctl:error=EIO:when=" + std::to_string(silent_call),
                       keyprint_binary, "-q", "-k", "--type=pkcs12", bundle()});
  EXPECT_EQ(session.finish(), 1);
  EXPECT_EQ(
      as_typed(session.output()),
      "Password: \n" + bundle() + ": Error setting terminal echo: Input/output error\n");
  EXPECT_TRUE(session.echo_on());
}

// Every signal whose default action ends the process.
TEST_F(Prompt, InterruptLeavesEchoOn) {
  std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                              SIGALRM, SIGPIPE, SIGUSR1, SIGUSR2};
  // valgrind handles the others in its own way, and the run may not end.
  if (!running_wrapped()) {
    signals.insert(signals.end(), {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP,
                                   SIGSYS, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
                                   SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX});
  }
  for (int signal_number : signals) {
    pty_session session(keyprint_binary, {"-k", "--type=pkcs12", bundle()});
    ASSERT_TRUE(session.wait_for_output("Password: "));
    ASSERT_TRUE(session.wait_for_echo(false));
    if (signal_number == SIGINT) {
      session.type("\x03");  // as the keyboard sends it
    } else {
      kill(session.program(), signal_number);
    }
    EXPECT_EQ(session.finish(), 128 + signal_number);
    EXPECT_TRUE(session.echo_on()) << strsignal(signal_number);
  }
}

// No core dump can hold a key from the moment keyprint starts reading it:
// /proc's files of a process that may not dump belong to root. The key
// comes through a FIFO that stalls after its first line.
TEST_F(Prompt, KeyReadFromAStalledPipeIsKeptOutOfCoreDumps) {
  if (running_wrapped()) {
    GTEST_SKIP() << "the wrapper, not keyprint, would be the process looked at";
  }
  if (std::string why = cannot_become(4242); !why.empty()) {
    GTEST_SKIP() << "needs root, to run keyprint as another user: " << why;
  }
  temp_dir dir;
  const std::string fifo = dir.file("key");
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(chmod(fifo.c_str(), 0666), 0);
  run_options options;
  options.argv = {keyprint_binary, "-k", "--type=rsa", fifo};
  options.user = 4242;
  uid_t owner = 4242;
  options.after_input = [&](pid_t pid) {
    int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_GT(write(writer, "-----BEGIN RSA PRIVATE KEY-----\n", 32), 0);
    EXPECT_TRUE(wait_until_reading_a_pipe(pid));
    struct stat info {};
    stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &info);
    owner = info.st_uid;
    close(writer);
  };
  run_result r = run_process(keyprint_binary, options);
  EXPECT_EQ(owner, 0u);
  EXPECT_EQ(r.status, 1) << r.err;
}

TEST_F(Prompt, StopTurnsEchoOnUntilContinued) {
  if (running_wrapped()) {
    GTEST_SKIP() << "valgrind handles stop signals in its own way";
  }
  pty_session session(keyprint_binary, {"-k", "--type=pkcs12", bundle()}, true);
  ASSERT_TRUE(session.wait_for_output("Password: "));
  ASSERT_TRUE(session.wait_for_echo(false));
  pid_t program = session.program();
  session.type("\x1a");  // the keyboard's stop character
  EXPECT_TRUE(session.wait_for_echo(true));
  for (int i = 0; i < 5000 && process_state(program) != 'T'; ++i) {
    usleep(2000);
  }
  EXPECT_EQ(process_state(program), 'T');
  kill(program, SIGCONT);
  EXPECT_TRUE(session.wait_for_echo(false));
  session.type("s3cret\n");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_EQ(as_typed(session.output()).find("s3cret"), std::string::npos);
  EXPECT_NE(as_typed(session.output()).find(*key_block_), std::string::npos);
  EXPECT_TRUE(session.echo_on());
}

// A session leader's stop is discarded: echo must still be off afterwards.
TEST_F(Prompt, DiscardedStopKeepsEchoOff) {
  pty_session session(keyprint_binary, {"-k", "--type=pkcs12", bundle()});
  ASSERT_TRUE(session.wait_for_output("Password: "));
  ASSERT_TRUE(session.wait_for_echo(false));
  kill(session.program(), SIGTSTP);
  usleep(100000);
  EXPECT_TRUE(session.wait_for_echo(false));
  session.type("s3cret\n");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_EQ(as_typed(session.output()), "Password: \n" + *key_block_);
}

// What does not fit the password buffer is read and thrown away, so the
// next program to read the terminal gets none of it.
TEST_F(Prompt, OverlongLineIsReadToItsEnd) {
  pty_session session("/bin/sh",
                      {"-c", "\"$0\" \"$@\"; read -r rest; echo \"rest=[$rest]\"",
                       keyprint_binary, "-q", "-k", "--type=pkcs12", bundle()});
  ASSERT_TRUE(session.wait_for_output("Password: "));
  ASSERT_TRUE(session.wait_for_echo(false));
  session.type(std::string(1100, 'x') + "\n");
  ASSERT_TRUE(session.wait_for_output(mac_error().substr(0, 20)));
  session.type("next\n");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_NE(session.output().find("rest=[next]"), std::string::npos) << session.output();
}

TEST_F(Prompt, EncryptedKeyAsksInTheLibrarysWords) {
  pty_session session(keyprint_binary, {"-k", dir_->file("encrypted.pem")});
  ASSERT_TRUE(session.wait_for_output("pass phrase"));
  ASSERT_TRUE(session.wait_for_echo(false));
  session.type("phrase\n");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_NE(as_typed(session.output()).find(*key_block_), std::string::npos);
  EXPECT_EQ(session.output().find("phrase\r"), std::string::npos);
}

}  // namespace

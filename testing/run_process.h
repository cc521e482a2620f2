// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How to start a program: its arguments (argv[0] included) and where its
// standard descriptors come from or go to.
struct run_options {
  std::vector<std::string> argv;
  std::string input;       // fed through a pipe unless stdin_path is set
  std::string stdin_path;  // opened read-only, or write-only with stdin_write_only
  bool stdin_write_only = false;
  std::string stdout_path;    // opened for writing instead of a pipe
  long file_size_limit = -1;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  int closed_fd = -1;         // a standard descriptor the program starts without
  int user =
      -1;  // when set, the program runs as this bare uid (and gid), no account needed
  size_t input_chunk = 0;  // when set, input goes in writes of this size, 1 ms apart
  // Called with the child's pid once all input is written; standard input
  // stays open until it returns.
  std::function<void(pid_t)> after_input;
};

struct run_result {
  std::string out;
  std::string err;  // without the wrapper's lost-block records when a signal ended it
  int status = -1;  // exit status, or 128 + signal number
  double cpu_seconds = 0;  // user and system time of the process
  long max_rss_kb = 0;     // its peak resident memory
};

// Runs `program` with descriptors 0, 1 and 2 as `options` say and no
// other; throws when it outlives time_limit_seconds().
run_result run_process(const std::string& program, const run_options& options);

// How long, in seconds of wall time, a program a test runs may take: past
// it, it is killed (with its process group) and run_process throws, naming
// the command. KEYTOOLS_TEST_TIME_LIMIT may set it.
int time_limit_seconds();

// Now on the monotonic clock, in milliseconds: the unit of a deadline.
int64_t now_ms();

// Waits until the child `pid` has ended (leaving it to be reaped); false
// when `deadline` (now_ms()) passes first.
bool ends_by(pid_t pid, int64_t deadline);

// `argv` as one line, for messages; `program` when argv is empty.
std::string command_line(const std::string& program,
                         const std::vector<std::string>& argv);

// The command line to execute for `argv`: the program itself, or, when
// KEYTOOLS_TEST_WRAPPER is set (e.g. to a valgrind command), that wrapper
// followed by the program and its arguments. The wrapper runs the program
// under its path, so argv[0] is then the path.
std::vector<std::string> wrapped_command(const std::string& program,
                                         const std::vector<std::string>& argv);

// True when tests run the programs under a wrapper.
bool running_wrapped();

// Replaces the calling (child) process with `program` and `argv`, through
// the wrapper when one is set; exits with 127 when that fails.
[[noreturn]] void exec_program(const std::string& program,
                               const std::vector<std::string>& argv);

// Waits until `pid` is blocked reading a pipe or FIFO (its input, say),
// which tells that it has done all it does before; false after 10 seconds.
bool wait_until_reading_a_pipe(pid_t pid);

// The shorthand most tests want: arguments after argv[0] and standard input.
run_result run_program(const std::string& program, std::vector<std::string> args,
                       const std::string& input = "");

// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// The longest a program may run in a test, in seconds of wall time. The
// longest legitimate runs take 3 s (a bundle of a million iterations) to
// 11 s (a load of a large input) on a busy two-core machine: 60 s leaves
// room for the sanitizers and a busier machine. Under valgrind the bundle
// takes some 50 times as long, and ctest gives a test 300 s there.
constexpr int time_limit_default_seconds = 60;
constexpr int wrapped_time_limit_seconds = 240;

struct pipe_pair {
  int read_end = -1;
  int write_end = -1;
};

pipe_pair make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + strerror(errno));
  }
  return {fds[0], fds[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) {
    close(fd);
  }
  fd = -1;
}

// An argument vector for exec, ended by a null pointer.
std::vector<char*> pointers_to(const std::vector<std::string>& args) {
  std::vector<char*> pointers;
  for (const std::string& arg : args) {
    pointers.push_back(const_cast<char*>(arg.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

// In the child: put `fd` on `target`, or die with status 127.
void move_fd(int fd, int target) {
  if (fd < 0 || dup2(fd, target) < 0) {
    _exit(127);
  }
}

[[noreturn]] void exec_child(const std::string& program, const run_options& options,
                             const pipe_pair& in, const pipe_pair& out,
                             const pipe_pair& err) {
  setsid();  // no controlling terminal: nothing may prompt on the tester's
  if (!options.stdin_path.empty()) {
    move_fd(
        open(options.stdin_path.c_str(), options.stdin_write_only ? O_WRONLY : O_RDONLY),
        0);
  } else {
    move_fd(in.read_end, 0);
  }
  if (!options.stdout_path.empty()) {
    move_fd(open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
  } else {
    move_fd(out.write_end, 1);
  }
  move_fd(err.write_end, 2);
  // Nothing else the test process holds (make's job server, say) reaches
  // the program.
  close_range(3, ~0U, 0);
  if (options.file_size_limit >= 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                 static_cast<rlim_t>(options.file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.closed_fd >= 0) {
    close(options.closed_fd);
  }
  if (options.user >= 0) {
    // The program is opened while the child may still reach it, and run
    // through that descriptor: the other user need not be able to enter
    // the directories on its way (a checkout under /root, say).
    // The wrapper gets it as /proc's name for a descriptor it inherits.
    int binary = open(program.c_str(), running_wrapped() ? O_RDONLY : O_PATH | O_CLOEXEC);
    auto id = static_cast<uid_t>(options.user);
    if (binary < 0 || setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 ||
        setresuid(id, id, id) != 0) {
      _exit(127);
    }
    if (running_wrapped()) {
      exec_program("/proc/self/fd/" + std::to_string(binary), options.argv);
    }
    execveat(binary, "", pointers_to(options.argv).data(), environ, AT_EMPTY_PATH);
    _exit(127);
  }
  exec_program(program, options.argv);
}

// Feeds the input to the child and collects its two output pipes until both
// close; false when `deadline` (now_ms()) came first.
bool pump(pid_t pid, const run_options& options, int64_t deadline, int& in_fd,
          int& out_fd, int& err_fd, run_result& result) {
  const std::string& input = options.input;
  size_t written = 0;
  auto input_done = [&] {
    if (options.after_input) {
      options.after_input(pid);
    }
    close_fd(in_fd);
  };
  if (in_fd >= 0 && input.empty()) {
    input_done();
  }
  char buffer[65536];
  while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3] = {{in_fd, POLLOUT, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int64_t left = deadline - now_ms();
    if (left <= 0) {
      return false;
    }
    if (poll(fds, 3, static_cast<int>(left)) < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::runtime_error(std::string("poll: ") + strerror(errno));
    }
    if (fds[0].revents != 0) {
      size_t chunk = input.size() - written;
      if (options.input_chunk > 0 && chunk > options.input_chunk) {
        chunk = options.input_chunk;
        usleep(1000);
      }
      ssize_t n = write(in_fd, input.data() + written, chunk);
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        close_fd(in_fd);  // the child stopped reading
      } else if (n > 0) {
        written += static_cast<size_t>(n);
        if (written == input.size()) {
          input_done();
        }
      }
    }
    int* readers[2] = {&out_fd, &err_fd};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      if (fds[i + 1].revents == 0) {
        continue;
      }
      ssize_t n = read(*readers[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(*readers[i]);
      }
    }
  }
  return true;
}

// A process killed in the middle of work still holds the blocks its
// interrupted calls had: the wrapper's records of those "lost" blocks say
// nothing about the program and are dropped; every other line stays.
std::string without_leak_records(const std::string& err) {
  std::string kept;
  bool in_record = false;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(start, end - start);
    start = end;
    if (line.find(" lost in loss record ") != std::string::npos) {
      in_record = true;
    } else if (!in_record) {
      kept += line;
    } else if (line.find("==    ") == std::string::npos) {
      in_record = false;  // the record's closing "==PID== " line
    }
  }
  return kept;
}

}  // namespace

int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool ends_by(pid_t pid, int64_t deadline) {
  // Through syscall: this C library's header declares pidfd_open for C only.
  pollfd fd{static_cast<int>(syscall(SYS_pidfd_open, pid, 0)), POLLIN, 0};
  if (fd.fd < 0) {
    throw std::runtime_error(std::string("pidfd_open: ") + strerror(errno));
  }
  for (;;) {
    int64_t left = std::max<int64_t>(0, deadline - now_ms());
    int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready > 0 || (ready == 0 && left == 0) || (ready < 0 && errno != EINTR)) {
      close(fd.fd);
      if (ready < 0) {
        throw std::runtime_error(std::string("poll: ") + strerror(errno));
      }
      return ready > 0;
    }
  }
}

std::string command_line(const std::string& program,
                         const std::vector<std::string>& argv) {
  std::string line = argv.empty() ? program : argv[0];
  for (size_t i = 1; i < argv.size(); ++i) {
    line += " " + argv[i];
  }
  return line;
}

int time_limit_seconds() {
  const char* given = getenv("KEYTOOLS_TEST_TIME_LIMIT");
  if (given != nullptr && atoi(given) > 0) {
    return atoi(given);
  }
  return running_wrapped() ? wrapped_time_limit_seconds : time_limit_default_seconds;
}

bool running_wrapped() {
  const char* wrapper = getenv("KEYTOOLS_TEST_WRAPPER");
  return wrapper != nullptr && *wrapper != '\0';
}

std::vector<std::string> wrapped_command(const std::string& program,
                                         const std::vector<std::string>& argv) {
  std::vector<std::string> command;
  if (running_wrapped()) {
    std::istringstream words(getenv("KEYTOOLS_TEST_WRAPPER"));
    for (std::string word; words >> word;) {
      command.push_back(word);
    }
    command.push_back(program);
    command.insert(command.end(), argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  } else {
    command = argv;
    if (command.empty()) {
      command.push_back(program);
    }
  }
  return command;
}

void exec_program(const std::string& program, const std::vector<std::string>& argv) {
  std::vector<std::string> command = wrapped_command(program, argv);
  std::vector<char*> pointers = pointers_to(command);
  execvp(running_wrapped() ? pointers[0] : program.c_str(), pointers.data());
  _exit(127);
}

run_result run_process(const std::string& program, const run_options& options) {
  pipe_pair in = make_pipe();
  pipe_pair out = make_pipe();
  pipe_pair err = make_pipe();
  // A child that exits early must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error(std::string("fork: ") + strerror(errno));
  }
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    exec_child(program, options, in, out, err);
  }
  close_fd(in.read_end);
  close_fd(out.write_end);
  close_fd(err.write_end);
  if (!options.stdin_path.empty()) {
    close_fd(in.write_end);
  }
  if (!options.stdout_path.empty()) {
    close_fd(out.read_end);
  }
  const int limit = time_limit_seconds();
  const int64_t deadline = now_ms() + int64_t{limit} * 1000;
  run_result result;
  const bool in_time =
      pump(pid, options, deadline, in.write_end, out.read_end, err.read_end, result) &&
      ends_by(pid, deadline);
  if (!in_time) {
    kill(-pid, SIGKILL);  // its process group, which setsid made
    kill(pid, SIGKILL);
  }
  for (int fd : {in.write_end, out.read_end, err.read_end}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  int wstatus = 0;
  rusage usage{};
  while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  if (!in_time) {
    throw std::runtime_error(command_line(program, options.argv) +
                             ": killed, still running after the time limit of " +
                             std::to_string(limit) + " s");
  }
  result.cpu_seconds =
      static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.max_rss_kb = usage.ru_maxrss;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (WIFSIGNALED(wstatus) && running_wrapped()) {
    result.err = without_leak_records(result.err);
  }
  return result;
}

bool wait_until_reading_a_pipe(pid_t pid) {
  const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
  for (int i = 0; i < 10000; ++i) {
    std::ifstream in(wchan);
    std::string where;
    std::getline(in, where);
    if (where.ends_with("pipe_read")) {  // anon_pipe_read on newer kernels
      return true;
    }
    usleep(1000);
  }
  return false;
}

run_result run_program(const std::string& program, std::vector<std::string> args,
                       const std::string& input) {
  run_options options;
  options.argv.push_back(program);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.input = input;
  return run_process(program, options);
}

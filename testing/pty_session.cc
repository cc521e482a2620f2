// SPDX-License-Identifier: GPL-3.0-or-later
#include "pty_session.h"

#include "run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace {

// Milliseconds that wait_for_output and wait_for_echo each allow, counted from their own call.
constexpr int patience_ms = 10000;

int exit_status(int wstatus) {
  // A program ended by a signal reports 128 plus its number, as a shell does.
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

[[noreturn]] void exec(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  exec_program(program, argv);
}

// The child of forkpty: a session leader with the terminal as its own.
[[noreturn]] void run_child(const std::string& program,
                            const std::vector<std::string>& args, bool own_group) {
  // Without own_group the forkpty child, already the session leader, becomes the program itself.
  if (!own_group) {
    exec(program, args);
  }
  // The job runs as a grandchild; this process waits and exits with the job's status, so pid_
  // still reports it.
  pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    // The new group is not yet in the foreground, so tcsetpgrp would send it SIGTTOU and stop it
    // unless that signal is ignored.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(0, getpid());
    signal(SIGTTOU, SIG_DFL);
    exec(program, args);
  }
  int wstatus = 0;
  // waitpid is retried after EINTR until the job has ended.
  while (waitpid(job, &wstatus, 0) < 0 && errno == EINTR) {
  }
  _exit(exit_status(wstatus));
}

}  // namespace

pty_session::pty_session(const std::string& program, const std::vector<std::string>& args,
                         bool own_group, const pty_redirect& away)
    : deadline_(now_ms() + int64_t{time_limit_seconds()} * 1000) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  command_ = command_line(program, argv);
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ < 0) {
    throw std::runtime_error("forkpty failed");
  }
  if (pid_ == 0) {
    signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever the tests ignore
    if (away.fd >= 0) {
      int fd = open(away.path.c_str(),
                    away.fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, away.fd) < 0) {
        // 127 mirrors a failed exec.
        _exit(127);
      }
    }
    close_range(3, ~0U, 0);  // the terminal and the redirection only
    run_child(program, args, own_group);
  }
}

pty_session::~pty_session() {
  if (pid_ > 0) {
    // Kills the forkpty child and then the terminal's foreground group, which the first kill does
    // not reach when the job runs in a group of its own.
    kill(pid_, SIGKILL);
    pid_t job = program();
    if (job > 0) {
      kill(-job, SIGKILL);
    }
    // Reaps the child so no zombie outlives the session.
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) {
    close(master_);
  }
}

bool pty_session::read_some(int timeout_ms) {
  pollfd fd{master_, POLLIN, 0};
  // A timeout or a poll error counts as no output.
  if (poll(&fd, 1, timeout_ms) <= 0) {
    return false;
  }
  char buffer[4096];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) {
    return false;  // EIO once the program's side is closed
  }
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

bool pty_session::wait_for_output(const std::string& text) {
  // This wait is separate from deadline_, so a slow step can fail here long before the overall
  // time limit.
  int64_t deadline = now_ms() + patience_ms;
  while (output_.find(text) == std::string::npos) {
    int64_t left = deadline - now_ms();
    if (left <= 0 || !read_some(static_cast<int>(left))) {
      return output_.find(text) != std::string::npos;
    }
  }
  return true;
}

bool pty_session::echo_on() const {
  termios attributes;
  // The master reports the terminal's settings as the program set them on its side.
  tcgetattr(master_, &attributes);
  return (attributes.c_lflag & ECHO) != 0;
}

bool pty_session::wait_for_echo(bool on) {
  int64_t deadline = now_ms() + patience_ms;
  while (echo_on() != on) {
    if (now_ms() > deadline) {
      return false;
    }
    // Nothing signals a change to the flag, so it is checked every 2 ms.
    usleep(2000);
  }
  return true;
}

void pty_session::type(const std::string& keys) {
  // All keys go in one write; a short write throws rather than sending the rest.
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("cannot type on the terminal");
  }
}

pid_t pty_session::program() const {
  // tcgetpgrp on the master returns the terminal's foreground process group.
  return tcgetpgrp(master_);
}

int pty_session::finish() {
  // The timeout is clamped at 0 because a negative poll timeout would wait forever; the loop ends
  // at end of output or once deadline_ has passed.
  while (read_some(static_cast<int>(std::max<int64_t>(0, deadline_ - now_ms())))) {
  }
  // ends_by leaves the child unreaped, so waitpid below still collects its status.
  if (!ends_by(pid_, deadline_)) {
    throw std::runtime_error(command_ +
                             ": killed, still running after the time limit of " +
                             std::to_string(time_limit_seconds()) + " s");
  }
  int wstatus = 0;
  waitpid(pid_, &wstatus, 0);
  // With pid_ at -1, the destructor neither kills nor waits again.
  pid_ = -1;
  return exit_status(wstatus);
}

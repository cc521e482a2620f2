#include "replace.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

#include "report.h"

namespace {

// The signals that end a load early; their handler removes the temporary
// file first. SIGKILL alone can leave one behind.
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

const char* volatile temporary_to_remove = nullptr;

void remove_temporary_and_die(int signal_number) {
  if (temporary_to_remove != nullptr) {
    unlink(temporary_to_remove);
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered, by default, once the handler returns
}

sigset_t cleanup_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : cleanup_signals) {
    sigaddset(&set, signal_number);
  }
  return set;
}

// Signals that were ignored when kvstow started stay ignored. A file size
// limit makes a write fail with EFBIG, reported like any failed write,
// instead of killing the process.
void install_cleanup_handlers() {
  struct sigaction action {};
  action.sa_handler = remove_temporary_and_die;
  action.sa_mask = cleanup_set();
  for (int signal_number : cleanup_signals) {
    struct sigaction old;
    sigaction(signal_number, nullptr, &old);
    if (old.sa_handler != SIG_IGN) {
      sigaction(signal_number, &action, nullptr);
    }
  }
  signal(SIGXFSZ, SIG_IGN);
}

// Holds the cleanup signals off while the file they remove changes, so
// that a handler never sees half a change.
class cleanup_signals_held {
 public:
  cleanup_signals_held() {
    sigset_t set = cleanup_set();
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~cleanup_signals_held() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  cleanup_signals_held(const cleanup_signals_held&) = delete;
  cleanup_signals_held& operator=(const cleanup_signals_held&) = delete;

 private:
  sigset_t old_;
};

void stop_removing_temporary() {
  cleanup_signals_held held;
  temporary_to_remove = nullptr;
}

// The file a chain of symbolic links leads to; a link is resolved against
// the directory that holds it. After 40 links the open that follows fails
// with ELOOP, as the system's own lookup would.
std::string follow_links(std::string path) {
  for (int i = 0; i < 40; ++i) {
    char link[PATH_MAX];
    ssize_t length = readlink(path.c_str(), link, sizeof link);
    if (length < 0 || static_cast<size_t>(length) == sizeof link) {
      break;
    }
    std::string target(link, static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    path = target[0] == '/' || slash == std::string::npos
               ? target
               : path.substr(0, slash + 1) + target;
  }
  return path;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The library's settings for the new table, and so its bytes: the default
// block size, a new file, writes not forced to disk.
constexpr int table_flags = GDBM_NEWDB | GDBM_FAST | GDBM_CLOEXEC;

int sync_directory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    int error = errno;
    if (fd >= 0) {
      close(fd);
    }
    return report_system_failure("fsync", directory.c_str(), error);
  }
  close(fd);
  return 0;
}

}  // namespace

table_replacement::~table_replacement() {
  table_.reset();
  if (!temporary_.empty()) {
    stop_removing_temporary();
    unlink(temporary_.c_str());
  }
  if (fd_ >= 0) {
    close(fd_);
  }
  if (old_fd_ >= 0) {
    close(old_fd_);
  }
}

int table_replacement::open(const char* name, int input) {
  name_ = name;
  target_ = follow_links(name);
  if (int status = open_old_table(input); status != 0) {
    return status;
  }
  if (old_fd_ >= 0 && !S_ISREG(old_.st_mode)) {
    return open_in_place();  // a device or pipe is never renamed over
  }
  return create_temporary();
}

// The old table is locked as GNU dbm locks it, so that a process that has
// it open keeps it, and none opens it to write while it is replaced. Opening
// it to write also refuses, as the library itself would, a table that kvstow
// may not write.
int table_replacement::open_old_table(int input) {
  old_fd_ = ::open(target_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (old_fd_ < 0) {
    return errno == ENOENT
               ? 0
               : report_gdbm_failure("gdbm_open", GDBM_FILE_OPEN_ERROR, errno);
  }
  fstat(old_fd_, &old_);
  if (S_ISREG(old_.st_mode) && flock(old_fd_, LOCK_EX | LOCK_NB) != 0) {
    return report_gdbm_failure("gdbm_open", GDBM_CANT_BE_WRITER, errno);
  }
  struct stat input_stat;
  if (fstat(input, &input_stat) == 0 && input_stat.st_dev == old_.st_dev &&
      input_stat.st_ino == old_.st_ino) {
    fprintf(stderr, "kvstow_new: reading standard input: %s: it is the table itself\n",
            name_);
    return 255;
  }
  return 0;
}

int table_replacement::create_temporary() {
  install_cleanup_handlers();
  std::string path =
      directory_of(target_) + "/." + base_of(target_) + ".kvstow-new-XXXXXX";
  int error = 0;
  {
    cleanup_signals_held held;
    fd_ = mkostemp(path.data(), O_CLOEXEC);
    error = errno;
    if (fd_ >= 0) {
      temporary_ = path;
      temporary_to_remove = temporary_.c_str();
    }
  }
  if (fd_ < 0) {
    bool cannot_write_directory = error == EACCES || error == EPERM || error == EROFS;
    if (cannot_write_directory && old_fd_ >= 0) {
      return open_in_place();
    }
    return report_gdbm_failure("gdbm_open", GDBM_FILE_OPEN_ERROR, error);
  }
  int library_fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  table_.reset(library_fd < 0 ? nullptr
                              : gdbm_fd_open(library_fd, temporary_.c_str(), 0,
                                             table_flags | GDBM_CLOERROR, nullptr));
  if (!table_) {
    return report_gdbm_failure("gdbm_open", gdbm_errno, errno);
  }
  return 0;
}

// The old table is the one file kvstow may write: it is emptied and filled
// where it stands, and a failure leaves it part written.
int table_replacement::open_in_place() {
  close(old_fd_);  // its lock would keep the library out
  old_fd_ = -1;
  table_.reset(gdbm_open(target_.c_str(), 0, table_flags, 0644, nullptr));
  if (!table_) {
    return report_gdbm_failure("gdbm_open", gdbm_errno, errno);
  }
  return 0;
}

int table_replacement::commit() {
  if (gdbm_close(table_.release()) != 0) {
    return report_gdbm_failure("gdbm_close", gdbm_errno, errno);
  }
  if (temporary_.empty()) {
    return 0;
  }
  if (int status = finish_file(); status != 0) {
    return status;
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    return fail("rename", errno);
  }
  stop_removing_temporary();
  temporary_.clear();
  return sync_directory(directory_of(target_));
}

// The old table's owner (when root may give it) and permission bits, or
// what a file created with 0644 would get; then everything onto the disk.
int table_replacement::finish_file() {
  if (old_fd_ >= 0) {
    if (geteuid() == 0 && fchown(fd_, old_.st_uid, old_.st_gid) != 0) {
      return fail("fchown", errno);
    }
    if (fchmod(fd_, old_.st_mode & 07777) != 0) {
      return fail("fchmod", errno);
    }
  } else {
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0644 & ~mask) != 0) {
      return fail("fchmod", errno);
    }
  }
  if (fsync(fd_) != 0) {
    return fail("fsync", errno);
  }
  return 0;
}

int table_replacement::fail(const char* step, int error) {
  return report_system_failure(step, name_, error);
}

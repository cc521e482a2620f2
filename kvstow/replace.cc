#include "replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cleanup_signals.h"
#include "link_target.h"
#include "report.h"

namespace {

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
    set_file_to_remove(nullptr);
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

// The steps that stand in for the library's own open of the named table
// (opening the old table, creating the temporary file) report their
// failures as "gdbm_open", in the words the library would have used, so
// that callers see the messages they always saw.
//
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
  if (fstat(old_fd_, &old_) != 0) {
    return report_gdbm_failure("gdbm_open", GDBM_FILE_STAT_ERROR, errno);
  }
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
      set_file_to_remove(temporary_.c_str());
    }
  }
  if (fd_ < 0) {
    bool cannot_write_directory = error == EACCES || error == EPERM || error == EROFS;
    if (cannot_write_directory && old_fd_ >= 0) {
      return open_in_place();
    }
    return report_gdbm_failure("gdbm_open", GDBM_FILE_OPEN_ERROR, error);
  }
  // The library owns the descriptor it is given and closes it with the
  // table; kvstow keeps its own duplicate to set the finished file's
  // permissions and flush it after that close.
  int library_fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (library_fd < 0) {
    return report_gdbm_failure("gdbm_open", GDBM_FILE_OPEN_ERROR, errno);
  }
  table_.reset(gdbm_fd_open(library_fd, temporary_.c_str(), 0,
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
  // A write that failed at the end of a store is only recorded: the store
  // returned 0, and closing would too. The table then needs recovery.
  if (gdbm_needs_recovery(table_.get())) {
    return report_gdbm_failure("gdbm_store", gdbm_last_errno(table_.get()),
                               gdbm_last_syserr(table_.get()));
  }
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
  set_file_to_remove(nullptr);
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

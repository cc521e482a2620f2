#include "replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "cleanup_signals.h"
#include "keep_permissions.h"
#include "report.h"
#include "same_file.h"

namespace {

// The library's settings for the new table, and so its bytes: the default
// block size, a new file, writes not forced to disk.
constexpr int table_flags = GDBM_NEWDB | GDBM_FAST | GDBM_CLOEXEC;

// Calls `make` with fresh temporary names for the table `base` until one
// is free: ".BASE.kvstow-new-XXXXXX", or ".kvstow-new-XXXXXX" where that
// would be longer than a name may be. Returns what `make` last returned,
// with the name it was given in `name`.
int with_free_name(const std::string& base, std::string& name,
                   const std::function<int(const char*)>& make) {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string stem = "." + base + ".kvstow-new-";
  const std::string prefix = stem.size() + 6 <= NAME_MAX ? stem : ".kvstow-new-";
  int result = -1;
  for (int tries = 0; tries < 100; ++tries) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != sizeof random) {
      return -1;
    }
    name = prefix;
    for (unsigned char byte : random) {
      name += letters[byte % (sizeof letters - 1)];
    }
    result = make(name.c_str());
    if (result >= 0 || errno != EEXIST) {
      break;
    }
  }
  return result;
}

bool cannot_write_directory(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// A file system or kernel without unnamed files.
bool no_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

table_replacement::~table_replacement() {
  table_.reset();
  if (!temporary_.empty()) {
    set_file_to_remove(-1, nullptr);
    unlinkat(place_.directory.get(), temporary_.c_str(), 0);
  }
}

int table_replacement::open(const char* name, int input) {
  name_ = name;
  if (int status = find_table(name, place_); status != 0) {
    return status;
  }
  if (int status = open_old_table(input); status != 0) {
    return status;
  }
  install_cleanup_handlers();
  return create_new_file();
}

// The steps that stand in for the library's own open of the named table
// report their failures as "gdbm_open", in the words the library would
// have used, so that callers see the messages they always saw.
//
// Opening the old table to write refuses, as the library itself would, a
// table that kvstow may not write; its status is checked before it is
// opened, so that no device or pipe is ever opened.
int table_replacement::open_old_table(int input) {
  const int directory = place_.directory.get();
  const char* base = place_.base.c_str();
  if (fstatat(directory, base, &old_stat_, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT
               ? 0
               : report_gdbm_failure("gdbm_open", GDBM_FILE_STAT_ERROR, errno);
  }
  if (S_ISREG(old_stat_.st_mode)) {
    old_.reset(openat(directory, base, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!old_) {
      return report_gdbm_failure("gdbm_open", GDBM_FILE_OPEN_ERROR, errno);
    }
  }
  struct stat directory_stat;
  if ((old_ && fstat(old_.get(), &old_stat_) != 0) ||
      fstat(directory, &directory_stat) != 0) {
    return report_gdbm_failure("gdbm_open", GDBM_FILE_STAT_ERROR, errno);
  }
  if (!S_ISREG(old_stat_.st_mode)) {
    fprintf(stderr, "kvstow_new: %s: not a regular file\n", name_);
    return 255;
  }
  if (planted_by_another_user(directory_stat, old_stat_)) {
    fprintf(stderr,
            "kvstow_new: %s: not replacing another user's file in a sticky directory\n",
            name_);
    return 255;
  }
  // A process that has the table open to write keeps it: the library's
  // writers hold its exclusive lock, readers a shared one.
  if (flock(old_.get(), LOCK_SH | LOCK_NB) != 0 || flock(old_.get(), LOCK_UN) != 0) {
    return report_gdbm_failure("gdbm_open", GDBM_CANT_BE_WRITER, errno);
  }
  if (is_same_file(input, old_stat_)) {
    fprintf(stderr, "kvstow_new: reading standard input: %s: it is the table itself\n",
            name_);
    return 255;
  }
  return 0;
}

int table_replacement::create_new_file() {
  const int directory = place_.directory.get();
  new_.reset(openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!new_ && no_unnamed_files(errno)) {
    cleanup_signals_held held;
    int fd = with_free_name(place_.base, temporary_, [&](const char* name) {
      return openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    });
    new_.reset(fd);
    if (new_) {
      set_file_to_remove(directory, temporary_.c_str());
    } else {
      temporary_.clear();
    }
  }
  if (new_) {
    return open_table(new_.get());
  }
  if (cannot_write_directory(errno) && old_) {
    // The old table is the one file kvstow may write: it is emptied and
    // filled where it stands, and a failure leaves it part written.
    return open_table(old_.get());
  }
  return report_gdbm_failure("gdbm_open", GDBM_FILE_OPEN_ERROR, errno);
}

// The library owns the descriptor it is given and closes it with the table;
// kvstow keeps its own to finish the file after that close.
int table_replacement::open_table(int fd) {
  int library_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (library_fd < 0) {
    return report_gdbm_failure("gdbm_open", GDBM_FILE_OPEN_ERROR, errno);
  }
  table_.reset(gdbm_fd_open(library_fd, name_, 0, table_flags | GDBM_CLOERROR, nullptr));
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
  if (!new_) {
    return 0;  // written in place
  }
  if (int status = finish_file(); status != 0) {
    return status;
  }
  // Readers hold the old table's shared lock, a writer its exclusive one.
  // Holding a shared lock across the rename keeps a writer from opening it
  // meanwhile; one that has it open fails the load, so that its changes
  // are not lost.
  if (old_ && flock(old_.get(), LOCK_SH | LOCK_NB) != 0) {
    return report_gdbm_failure("gdbm_open", GDBM_CANT_BE_WRITER, errno);
  }
  if (int status = give_name(); status != 0) {
    return status;
  }
  const int directory = place_.directory.get();
  if (renameat(directory, temporary_.c_str(), directory, place_.base.c_str()) != 0) {
    return fail("rename", errno);
  }
  set_file_to_remove(-1, nullptr);
  temporary_.clear();
  return sync_directory();
}

// The old table's permissions, or what a file created with 0644 would get;
// then everything onto the disk.
int table_replacement::finish_file() {
  if (old_) {
    if (int status = keep_permissions(name_, old_.get(), old_stat_, new_.get());
        status != 0) {
      return status;
    }
  } else {
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(new_.get(), 0644 & ~mask) != 0) {
      return fail("fchmod", errno);
    }
  }
  if (fsync(new_.get()) != 0) {
    return fail("fsync", errno);
  }
  return 0;
}

// An unnamed file gets a temporary name in the directory. Linking by the
// descriptor itself needs a privilege; /proc's link to it does not.
int table_replacement::give_name() {
  if (!temporary_.empty()) {
    return 0;
  }
  const int directory = place_.directory.get();
  const std::string by_proc = "/proc/self/fd/" + std::to_string(new_.get());
  cleanup_signals_held held;
  int result = with_free_name(place_.base, temporary_, [&](const char* name) {
    if (linkat(new_.get(), "", directory, name, AT_EMPTY_PATH) == 0) {
      return 0;
    }
    if (errno != ENOENT && errno != EPERM) {
      return -1;
    }
    return linkat(AT_FDCWD, by_proc.c_str(), directory, name, AT_SYMLINK_FOLLOW);
  });
  if (result != 0) {
    int error = errno;
    temporary_.clear();
    return fail("linkat", error);
  }
  set_file_to_remove(directory, temporary_.c_str());
  return 0;
}

// A directory that the caller may not read cannot be flushed, and that is
// no failure of the load.
int table_replacement::sync_directory() {
  unique_fd fd(openat(place_.directory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd && (errno == EACCES || errno == EPERM)) {
    return 0;
  }
  if (!fd || fsync(fd.get()) != 0) {
    fprintf(stderr, "kvstow_new: fsync: %s: %s; the new table is in place\n",
            place_.directory_name.c_str(), strerror(errno));
    return 255;
  }
  return 0;
}

int table_replacement::fail(const char* step, int error) {
  return report_system_failure(step, name_, error);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "replace.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cleanup_signals.h"
#include "keep_permissions.h"
#include "proc_name.h"
#include "report.h"

namespace {

// The library's settings for the new table, and so its bytes: the default
// block size, a new file, writes not forced to disk.
constexpr int table_flags = GDBM_NEWDB | GDBM_FAST | GDBM_CLOEXEC;

// The mode the library gives a table it creates; the kernel applies the
// umask, or the directory's default access control list instead.
constexpr mode_t new_table_mode = 0644;

bool cannot_write_directory(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// A file system or kernel without unnamed files.
bool no_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// A name made in an append-only directory can never be removed again.
bool append_only(int directory) {
  unique_fd fd(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  return fd && ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & FS_APPEND_FL) != 0;
}

// An unnamed file is named, once complete, through /proc's link to it.
bool has_proc_link(int fd) {
  struct stat info;
  return stat(proc_name(fd).c_str(), &info) == 0;
}

}  // namespace

int table_replacement::open(const char* name, int input) {
  name_ = name;
  if (int status = find_table(name, load_messages, place_); status != 0) {
    return status;
  }
  if (int status = open_old_table(input); status != 0) {
    return status;
  }
  install_cleanup_handlers();
  temporary_name::remove_stale(place_.directory.get(), place_.base);
  return create_new_file();
}

// The steps that stand in for the library's own open of the named table
// report their failures as its open would, so that callers see the
// messages they always saw.
int table_replacement::open_old_table(int input) {
  if (place_.base.empty()) {
    return load_messages.fail({name_, "a link in /proc leads to no name to replace"});
  }
  if (!place_.file) {
    // A new table; "new.db/" would name a directory, as the system reads it.
    return place_.directory_only
               ? load_messages.open_failure(GDBM_FILE_OPEN_ERROR, EISDIR)
               : 0;
  }
  if (int status = open_found_table(
          name_, place_, {load_messages, O_RDWR, input, "reading standard input"}, old_);
      status != 0) {
    return status;
  }
  // A process that has the table open to write keeps it: the library's
  // writers hold its exclusive lock, readers a shared one.
  if (flock(old_.get(), LOCK_SH | LOCK_NB) != 0 || flock(old_.get(), LOCK_UN) != 0) {
    return load_messages.open_failure(GDBM_CANT_BE_WRITER, errno);
  }
  return 0;
}

// Without an old table the new file gets the library's mode at once: an
// unnamed file cannot be opened by anyone before it has a name. With one,
// it stays the owner's alone until it has the old table's permissions.
// Where no temporary name could be removed again, none is made.
int table_replacement::create_new_file() {
  const int directory = place_.directory.get();
  const mode_t mode = old_ ? 0600 : new_table_mode;
  const bool keeps_names = append_only(directory);
  if (old_ && keeps_names) {
    return refuse_append_only();
  }
  new_.reset(openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (new_ ? !has_proc_link(new_.get()) : no_unnamed_files(errno)) {
    if (keeps_names) {
      return refuse_append_only();
    }
    new_.reset(temporary_.make(directory, place_.base, [&](const char* name) {
      return openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    }));
  }
  if (new_) {
    // Locked while the load lasts, so that no other load takes its name
    // for one that a killed load left.
    flock(new_.get(), LOCK_EX | LOCK_NB);
    return open_table(new_.get());
  }
  if (cannot_write_directory(errno) && old_) {
    // The old table is the one file kvstow may write: it is emptied and
    // filled where it stands, and a failure leaves it part written.
    return open_table(old_.get());
  }
  return load_messages.open_failure(GDBM_FILE_OPEN_ERROR, errno);
}

int table_replacement::refuse_append_only() {
  return load_messages.fail(
      {place_.directory_name, "an append-only directory keeps every name made in it"});
}

// The library owns the descriptor it is given and closes it with the table;
// kvstow keeps its own to finish the file after that close.
int table_replacement::open_table(int fd) {
  int library_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (library_fd < 0) {
    return load_messages.open_failure(GDBM_FILE_OPEN_ERROR, errno);
  }
  table_.reset(gdbm_fd_open(library_fd, name_, 0, table_flags | GDBM_CLOERROR, nullptr));
  if (!table_) {
    return load_messages.open_failure(gdbm_errno, errno);
  }
  return 0;
}

int table_replacement::commit() {
  // A write that failed at the end of a store is only recorded: the store
  // returned 0, and closing would too. The table then needs recovery.
  if (gdbm_needs_recovery(table_.get())) {
    return load_messages.gdbm_failure("gdbm_store", gdbm_last_errno(table_.get()),
                                      gdbm_last_syserr(table_.get()));
  }
  if (gdbm_close(table_.release()) != 0) {
    return load_messages.gdbm_failure("gdbm_close", gdbm_errno, errno);
  }
  if (!new_) {
    return 0;  // written in place
  }
  // The library's lock went with the table; the file's name, when it gets
  // one, must still show a load under way.
  flock(new_.get(), LOCK_EX | LOCK_NB);
  if (int status = finish_file(); status != 0) {
    return status;
  }
  if (int status = old_ ? replace_old_table() : name_new_table(); status != 0) {
    return status;
  }
  return sync_directory();
}

// The old table's permissions, then everything onto the disk.
int table_replacement::finish_file() {
  if (old_) {
    if (int status = keep_permissions(name_, old_.get(), place_.file_stat, new_.get());
        status != 0) {
      return status;
    }
  }
  if (fsync(new_.get()) != 0) {
    return fail("fsync", errno);
  }
  return 0;
}

// Readers hold the old table's shared lock, a writer its exclusive one.
// Holding a shared lock across the rename keeps a writer from opening it
// meanwhile; one that has it open fails the load, so that its changes are
// not lost.
int table_replacement::replace_old_table() {
  if (flock(old_.get(), LOCK_SH | LOCK_NB) != 0) {
    return load_messages.open_failure(GDBM_CANT_BE_WRITER, errno);
  }
  const int directory = place_.directory.get();
  if (!temporary_.held() &&
      temporary_.make(directory, place_.base,
                      [&](const char* name) { return link_unnamed_file(name); }) != 0) {
    return fail("linkat", errno);
  }
  return exchange_for_old_table();
}

// The name is bound to the new table only while it still holds the table
// found. Exchanged, the temporary name holds what the name held: the old
// table goes, anything else is exchanged back. Signals wait meanwhile, so
// that their handler removes only kvstow's own files.
int table_replacement::exchange_for_old_table() {
  const int directory = place_.directory.get();
  const char* base = place_.base.c_str();
  cleanup_signals_held held;
  if (renameat2(directory, temporary_.c_str(), directory, base, RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL) {
      return fail("rename", errno);
    }
    // A file system without the exchange: the name is replaced unchecked.
    if (renameat(directory, temporary_.c_str(), directory, base) != 0) {
      return fail("rename", errno);
    }
    temporary_.keep();
    return 0;
  }
  struct stat was;
  const int error =
      fstatat(directory, temporary_.c_str(), &was, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  if (error == 0 && was.st_dev == place_.file_stat.st_dev &&
      was.st_ino == place_.file_stat.st_ino) {
    if (temporary_.remove() != 0) {
      const std::string reason =
          std::string(strerror(errno)) + "; the new table is in place";
      return load_messages.fail({"unlink", name_, reason});
    }
    return 0;
  }
  if (renameat2(directory, temporary_.c_str(), directory, base, RENAME_EXCHANGE) != 0) {
    temporary_.keep();  // it names the other file now
    return fail("rename", errno);
  }
  return error != 0
             ? fail("fstatat", error)
             : load_messages.fail({name_, "replaced by another file during the load"});
}

// Where no table was found, the new one never replaces a file that took
// the name meanwhile: the load fails instead.
int table_replacement::name_new_table() {
  const int directory = place_.directory.get();
  const char* base = place_.base.c_str();
  if (!temporary_.held()) {
    return link_unnamed_file(base) == 0 ? 0 : fail("linkat", errno);
  }
  if (renameat2(directory, temporary_.c_str(), directory, base, RENAME_NOREPLACE) == 0) {
    temporary_.keep();
    return 0;
  }
  if (errno != EINVAL) {
    return fail("rename", errno);
  }
  // A file system without that rename: a second name, and the temporary
  // one goes with its owner.
  return linkat(directory, temporary_.c_str(), directory, base, 0) == 0
             ? 0
             : fail("linkat", errno);
}

// Names the unnamed file, never replacing a name. Linking by the
// descriptor itself needs a privilege before Linux 6.10; /proc's link to
// it does not.
int table_replacement::link_unnamed_file(const char* name) {
  const int directory = place_.directory.get();
  if (linkat(new_.get(), "", directory, name, AT_EMPTY_PATH) == 0) {
    return 0;
  }
  if (errno != ENOENT && errno != EPERM) {
    return -1;
  }
  return linkat(AT_FDCWD, proc_name(new_.get()).c_str(), directory, name,
                AT_SYMLINK_FOLLOW);
}

// A directory that the caller may not read cannot be flushed, and that is
// no failure of the load.
int table_replacement::sync_directory() {
  unique_fd fd(openat(place_.directory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd && (errno == EACCES || errno == EPERM)) {
    return 0;
  }
  if (!fd || fsync(fd.get()) != 0) {
    const std::string reason =
        std::string(strerror(errno)) + "; the new table is in place";
    return load_messages.fail({"fsync", place_.directory_name, reason});
  }
  return 0;
}

int table_replacement::fail(const char* step, int error) {
  return load_messages.system_failure(step, name_, error);
}

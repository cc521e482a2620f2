// SPDX-License-Identifier: GPL-3.0-or-later
#include "table_place.h"

#include <fcntl.h>
#include <gdbm.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "proc_name.h"

namespace {

// As many links as the system follows in one lookup; one more is ELOOP.
constexpr int max_links = 40;

void push_parts(const std::string& path, std::deque<std::string>& parts) {
  std::deque<std::string> more;
  for (size_t start = 0; start < path.size();) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) {
      more.push_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  parts.insert(parts.begin(), more.begin(), more.end());
}

std::string joined(const std::string& directory, const std::string& part) {
  if (directory.empty()) {
    return part;
  }
  return directory == "/" ? "/" + part : directory + "/" + part;
}

// A sticky directory that every user may write, such as /tmp.
bool shared_directory(const struct stat& directory) {
  return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
}

// A file or link in such a directory, owned by neither the caller nor the
// directory's owner: anyone may have planted it.
bool planted_by_another_user(const struct stat& directory, const struct stat& file) {
  return shared_directory(directory) && file.st_uid != geteuid() &&
         file.st_uid != directory.st_uid;
}

// True when the open descriptor `fd` is `file` itself (same device and
// inode): a load reading its own table, or a dump writing into it, would
// damage the table.
bool is_same_file(int fd, const struct stat& file) {
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_dev == file.st_dev &&
         info.st_ino == file.st_ino;
}

// /proc's links to open files and directories name them by a text that
// need not be a path ("gone.db (deleted)", "pipe:[1234]").
bool in_proc(int fd) {
  struct statfs info;
  return fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

class walker {
 public:
  walker(const reporter& messages, table_place& place)
      : messages_(messages), place_(place) {}

  int walk(std::deque<std::string>& parts) {
    int links = 0;
    while (!parts.empty()) {
      std::string part = std::move(parts.front());
      parts.pop_front();
      const bool last = parts.empty();
      unique_fd step(
          openat(place_.directory.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!step) {
        if (last && errno == ENOENT) {
          place_.base = part;
          return 0;  // a new table
        }
        return open_failed(errno);
      }
      struct stat info;
      if (fstat(step.get(), &info) != 0) {
        return stat_failed(errno);
      }
      if (!S_ISLNK(info.st_mode)) {
        if (last) {
          place_.base = part;
          return found(std::move(step), info);
        }
        if (!S_ISDIR(info.st_mode)) {
          return open_failed(ENOTDIR);
        }
        enter(std::move(step), part);
        continue;
      }
      if (++links > max_links) {
        return open_failed(ELOOP);
      }
      if (int status = vet_link(info, part); status != 0) {
        return status;
      }
      if (in_proc(step.get())) {
        if (int status = follow_as_the_kernel(part, last); status != 0 || last) {
          return status;
        }
        continue;
      }
      char target[PATH_MAX];
      ssize_t length = readlinkat(step.get(), "", target, sizeof target);
      if (length <= 0 || static_cast<size_t>(length) == sizeof target) {
        return open_failed(length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG);
      }
      std::string link(target, static_cast<size_t>(length));
      // A last link whose text ends in '/' names a directory, as the
      // system reads it, just as such a name given by the user does.
      place_.directory_only = place_.directory_only || (last && link.back() == '/');
      push_parts(link, parts);
      if (link[0] == '/' && !restart_at_root(place_)) {
        return open_failed(errno);
      }
      if (parts.empty()) {  // a link to "/"
        return open_failed(EISDIR);
      }
    }
    return 0;
  }

  // Starts the walk over at the root for an absolute path.
  static bool restart_at_root(table_place& place) {
    place.directory.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    place.directory_name.assign(1, '/');  // not a literal: GCC 12 -O3 warns wrongly
    return static_cast<bool>(place.directory);
  }

  int open_failed(int error) const {
    return messages_.open_failure(GDBM_FILE_OPEN_ERROR, error);
  }

  int stat_failed(int error) const {
    return messages_.open_failure(GDBM_FILE_STAT_ERROR, error);
  }

 private:
  int vet_link(const struct stat& link, const std::string& part) const {
    struct stat directory;
    if (fstat(place_.directory.get(), &directory) != 0) {
      return stat_failed(errno);
    }
    if (planted_by_another_user(directory, link)) {
      return messages_.fail({joined(place_.directory_name, part),
                             "not following another user's link in a sticky directory"});
    }
    return 0;
  }

  // The kernel resolves the link to the file or directory itself; a file
  // has no name to replace, and leaves `base` empty.
  int follow_as_the_kernel(const std::string& part, bool last) {
    unique_fd target(openat(place_.directory.get(), part.c_str(), O_PATH | O_CLOEXEC));
    struct stat info;
    if (!target) {
      return open_failed(errno);
    }
    if (fstat(target.get(), &info) != 0) {
      return stat_failed(errno);
    }
    if (last) {
      return found(std::move(target), info);
    }
    if (!S_ISDIR(info.st_mode)) {
      return open_failed(ENOTDIR);
    }
    enter(std::move(target), part);
    return 0;
  }

  void enter(unique_fd directory, const std::string& part) {
    place_.directory = std::move(directory);
    place_.directory_name = joined(place_.directory_name, part);
  }

  int found(unique_fd file, const struct stat& info) {
    place_.file = std::move(file);
    place_.file_stat = info;
    return 0;
  }

  const reporter& messages_;
  table_place& place_;
};

// The file itself, through the lookup's descriptor. Without /proc the name
// is opened again, without following a link; the caller checks that it is
// still the file that was looked at.
unique_fd reopen(const table_place& place, int access) {
  const int flags = access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  unique_fd fd(open(proc_name(place.file.get()).c_str(), flags));
  if (!fd && errno == ENOENT && !place.base.empty()) {
    fd.reset(openat(place.directory.get(), place.base.c_str(), flags | O_NOFOLLOW));
  }
  return fd;
}

}  // namespace

int find_table(const char* name, const reporter& messages, table_place& place) {
  walker walk(messages, place);
  std::deque<std::string> parts;
  push_parts(name, parts);
  if (parts.empty()) {
    return walk.open_failed(*name == '\0' ? ENOENT : EISDIR);
  }
  if (*name == '/') {
    if (!walker::restart_at_root(place)) {
      return walk.open_failed(errno);
    }
  } else {
    place.directory.reset(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!place.directory) {
      return walk.open_failed(errno);
    }
  }
  if (int status = walk.walk(parts); status != 0) {
    return status;
  }
  place.directory_only = place.directory_only || name[strlen(name) - 1] == '/';
  if (place.directory_only && place.file && !S_ISDIR(place.file_stat.st_mode)) {
    return walk.open_failed(ENOTDIR);
  }
  if (place.directory_name.empty()) {
    place.directory_name.assign(1, '.');
  }
  if (fstat(place.directory.get(), &place.directory_stat) != 0) {
    return walk.stat_failed(errno);
  }
  return 0;
}

int open_found_table(const char* name, const table_place& place, const table_use& use,
                     unique_fd& fd) {
  const reporter& messages = use.messages;
  const struct stat& directory = place.directory_stat;
  const struct stat& file = place.file_stat;
  const bool load = use.access != O_RDONLY;
  if (!S_ISREG(file.st_mode)) {
    return messages.fail({name, "not a regular file"});
  }
  if (load && planted_by_another_user(directory, file)) {
    return messages.fail(
        {name, "not replacing another user's file in a sticky directory"});
  }
  if (load && shared_directory(directory) && file.st_nlink > 1) {
    return messages.fail(
        {name, "not replacing a file with more than one link in a sticky directory"});
  }
  if (is_same_file(use.stream, file)) {
    return messages.fail({use.stream_words, name, "it is the table itself"});
  }
  fd = reopen(place, use.access);
  if (!fd) {
    return messages.open_failure(GDBM_FILE_OPEN_ERROR, errno);
  }
  if (!is_same_file(fd.get(), file)) {
    fd.reset();
    return messages.fail({name, "replaced by another file while being opened"});
  }
  return 0;
}

#include "table_place.h"

#include <fcntl.h>
#include <gdbm.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>

#include "report.h"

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

int open_failed(int error) {
  return report_gdbm_failure("gdbm_open", GDBM_FILE_OPEN_ERROR, error);
}

int stat_failed(int error) {
  return report_gdbm_failure("gdbm_open", GDBM_FILE_STAT_ERROR, error);
}

// Starts the walk over at the root for an absolute path.
bool restart_at_root(table_place& place) {
  place.directory.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  place.directory_name.assign(1, '/');  // not a literal: GCC 12 -O3 warns wrongly
  return static_cast<bool>(place.directory);
}

int walk(std::deque<std::string>& parts, table_place& place) {
  int links = 0;
  while (!parts.empty()) {
    std::string part = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();
    unique_fd step(
        openat(place.directory.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!step) {
      if (last && errno == ENOENT) {
        place.base = part;
        return 0;  // a new table
      }
      return open_failed(errno);
    }
    struct stat info;
    if (fstat(step.get(), &info) != 0) {
      return stat_failed(errno);
    }
    if (S_ISLNK(info.st_mode)) {
      if (++links > max_links) {
        return open_failed(ELOOP);
      }
      struct stat directory;
      if (fstat(place.directory.get(), &directory) != 0) {
        return stat_failed(errno);
      }
      if (planted_by_another_user(directory, info)) {
        fprintf(stderr,
                "kvstow_new: %s: not following another user's link in a sticky "
                "directory\n",
                joined(place.directory_name, part).c_str());
        return 255;
      }
      char target[PATH_MAX];
      ssize_t length = readlinkat(step.get(), "", target, sizeof target);
      if (length <= 0 || static_cast<size_t>(length) == sizeof target) {
        return open_failed(length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG);
      }
      std::string link(target, static_cast<size_t>(length));
      push_parts(link, parts);
      if (link[0] == '/' && !restart_at_root(place)) {
        return open_failed(errno);
      }
      if (parts.empty()) {  // a link to "/"
        return open_failed(EISDIR);
      }
    } else if (last) {
      place.base = part;
      return 0;
    } else if (!S_ISDIR(info.st_mode)) {
      return open_failed(ENOTDIR);
    } else {
      place.directory = std::move(step);
      place.directory_name = joined(place.directory_name, part);
    }
  }
  return 0;
}

}  // namespace

bool planted_by_another_user(const struct stat& directory, const struct stat& file) {
  bool shared = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
  return shared && file.st_uid != geteuid() && file.st_uid != directory.st_uid;
}

int find_table(const char* name, table_place& place) {
  std::deque<std::string> parts;
  push_parts(name, parts);
  if (parts.empty()) {
    return open_failed(*name == '\0' ? ENOENT : EISDIR);
  }
  if (*name == '/') {
    if (!restart_at_root(place)) {
      return open_failed(errno);
    }
  } else {
    place.directory.reset(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!place.directory) {
      return open_failed(errno);
    }
  }
  int status = walk(parts, place);
  if (place.directory_name.empty()) {
    place.directory_name.assign(1, '.');
  }
  return status;
}

/*
 * Resolves a path through its chain of symbolic links and splits a path at its last slash into the
 * directory and the last part.
 */
#include "link_target.h"

#include <limits.h>
#include <unistd.h>

std::string follow_links(std::string path) {
  for (int i = 0; i < 40; ++i) {
    char link[PATH_MAX];
    ssize_t length = readlink(path.c_str(), link, sizeof link);
    // A target that fills the whole buffer may have been cut short, so the path is left as it is.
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
  // For "/db" the directory is "/"; for "a/db" it is "a".
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

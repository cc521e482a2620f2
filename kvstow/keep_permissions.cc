// SPDX-License-Identifier: GPL-3.0-or-later
#include "keep_permissions.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report.h"

namespace {

bool is_user_attribute(const char* name) {
  return strncmp(name, "user.", 5) == 0;
}

// The attributes the system's copy tools carry over; access control lists
// among them come with the permissions.
int user_attribute(const char* name, struct error_context* context) {
  return is_user_attribute(name) && attr_copy_check_permissions(name, context);
}

int other_attribute(const char* name, struct error_context* context) {
  return !is_user_attribute(name) && attr_copy_check_permissions(name, context);
}

}  // namespace

int keep_permissions(const char* name, int from, const struct stat& old, int to) {
  // Only root may give a file away. A group that cannot be given fails the
  // load, since its permissions would otherwise go to the caller's group.
  uid_t owner = geteuid() == 0 ? old.st_uid : static_cast<uid_t>(-1);
  if (fchown(to, owner, old.st_gid) != 0) {
    return load_messages.system_failure("fchown", name, errno);
  }
  // A list that cannot be set fails the load rather than leave a file that
  // more people may read.
  if (perm_copy_fd(name, from, name, to, nullptr) != 0) {
    return load_messages.system_failure("perm_copy_fd", name, errno);
  }
  if (attr_copy_fd(name, from, name, to, user_attribute, nullptr) != 0) {
    return load_messages.system_failure("attr_copy_fd", name, errno);
  }
  // security.* and trusted.* only where the caller may set them.
  attr_copy_fd(name, from, name, to, other_attribute, nullptr);
  return 0;
}

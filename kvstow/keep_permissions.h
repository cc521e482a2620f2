// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

// Gives the new table `to` what the old one `from` (whose status is `old`)
// had: its owner where the caller may give it, its group, its mode and
// access control list, and the extended attributes that the caller may
// set. Returns 0, or writes the message for `name` and returns 255.
int keep_permissions(const char* name, int from, const struct stat& old, int to);

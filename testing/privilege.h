// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>

// Why a child of this process cannot run as `uid` (and the gid of the same
// number), as run_options::user runs a program; "" when it can. The kernel
// is asked, not the calls' results: under fakeroot they succeed and change
// nothing.
std::string cannot_become(uid_t uid);

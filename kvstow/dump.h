// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Writes every entry of the table `name` to standard output as key, ':',
// value and a newline, in the table's own order. Returns the exit status.
int kvstow_undo(const char* name);

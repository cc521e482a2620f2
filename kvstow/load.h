#pragma once

// Builds a new table from the valid key:value lines of standard input and
// puts it in place of any file named `name`. Returns the exit status: 0, or
// 255 when the table cannot be made or written, the old one then untouched.
int kvstow_new(const char* name);

// The same, reading the lines from `input` instead of standard input.
int kvstow_load(const char* name, int input);

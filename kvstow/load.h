#pragma once

// Creates the table `name` (replacing any file of that name) and stores one
// entry for each valid key:value line of standard input. Returns the exit
// status: 0, or 255 when the table cannot be made or written.
int kvstow_new(const char* name);

// The same, reading the lines from `input` instead of standard input.
int kvstow_load(const char* name, int input);

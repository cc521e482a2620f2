#pragma once

// Prompts "Password: " on the terminal with echo off and reads one line into
// the process-wide password buffer, without its newline. Echo comes back on
// even when a signal interrupts or stops the process during the read.
const char* read_password();

// Overwrites the password buffer.
void wipe_password();

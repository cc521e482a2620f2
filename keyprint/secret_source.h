// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "secret.h"

// Where the secret for the input file comes from: the password file or
// descriptor the command line names, else the terminal.

// From here on no core dump and no other user's debugger can see this
// process's memory: the one step, taken before a key file or bundle is
// read or a password is read or typed.
void keep_secrets_out_of_core_dumps();

// Checks, before the input file is opened, that a password descriptor the
// command line names is open, so that it can never be the input file.
// Returns 0, or writes the error line, which names it, and returns 1.
int check_secret_source();

// Where the secret for the input file comes from when the command line
// names no password file or descriptor: an encrypted key falls back on the
// crypto library's own prompt, a bundle on keyprint's terminal prompt.
enum class secret_fallback { library_prompt, terminal_prompt };

enum class secret_found {
  read,            // in `found`: given, or typed at the terminal prompt
  none,            // no source, and no terminal to ask on
  library_prompt,  // the caller lets the library ask
  failed,          // the error line, which names the source, is written
};

// The secret for this file, or none: the first line of the named password
// file or descriptor (a terminal read with echo off), else the fallback.
secret_found find_secret(secret& found, secret_fallback fallback);

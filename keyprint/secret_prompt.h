// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "secret.h"

// Reading a secret from a terminal with echo off. Echo comes back on when
// any signal whose default action ends the process arrives during the read
// (the signal then ends it as it would have), and while a stop signal
// stops it. Where echo cannot be turned off (or on again) nothing is read,
// or what was read is not used; `error` then holds the errno value.
enum class prompt_result { read, no_terminal, terminal_failed, read_failed };

// Asks for a password on the terminal that standard input is: "Password: "
// goes to standard output when it is that terminal too, else to the
// controlling terminal, else to standard error when it is a terminal.
prompt_result prompt_for_password(secret& typed, int& error);

// The first line of a terminal given as the password descriptor, read as
// the prompt reads, without a prompt.
prompt_result read_terminal_descriptor(int fd, secret& given, int& error);

// Echo back on if a read above has it off; safe in a signal handler.
void restore_echo();

#pragma once

#include "secret.h"

// Asks for a password on the terminal that standard input is: "Password: "
// goes to standard output when it is that terminal too, else to the
// controlling terminal, else to standard error when it is a terminal. The
// line is read with echo off; echo comes back on when any signal whose
// default action ends the process arrives during the read (the signal then
// ends it as it would have), and while a stop signal stops it. Where echo
// cannot be turned off (or on again) nothing is read, or what was read is
// not used; `error` then holds the errno value.
enum class prompt_result { read, no_terminal, terminal_failed, read_failed };
prompt_result prompt_for_password(secret& typed, int& error);

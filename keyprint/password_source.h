#pragma once

#include "password.h"

// True when the command line names a file or descriptor that gives the
// password, for bundles and encrypted keys alike.
bool password_given();

// Reads the first line of that file or descriptor into `given`. Returns 0,
// or writes the error line, which names the source, and returns 1.
int read_given_password(locked_password& given);

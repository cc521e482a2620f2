#pragma once

// Failure messages on standard error; each returns the exit
// status 255.

// "OPERATION: STEP: " GNU dbm's text for `library_error`, then the system's
// text for `system_error`.
int report_gdbm_failure(const char* operation, const char* step, int library_error,
                        int system_error);

// The same for loading, "kvstow_new".
int report_gdbm_failure(const char* step, int library_error, int system_error);

// "kvstow_new: STEP: NAME: " and the system's text for `system_error`.
int report_system_failure(const char* step, const char* name, int system_error);

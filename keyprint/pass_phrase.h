#pragma once

#include "password.h"

// The pass phrase of an encrypted key: the first line of the password file
// or descriptor when the command line names one, read once, else the
// library's own prompt on the terminal. The empty text is a pass phrase.
class pass_phrase {
 public:
  // The library's pass phrase callback, with a pass_phrase as its data:
  // the phrase's length, or -1 when there is none.
  static int callback(char* buffer, int size, int writing, void* self);

  // True when the named source could not be read; its error line is
  // written.
  bool failed() const { return failed_; }

 private:
  locked_password given_;
  bool read_ = false;
  bool failed_ = false;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "secret_source.h"

// The pass phrase of an encrypted key, found once when the key turns out to
// be encrypted: the given one, or the library's own prompt on the terminal.
// The empty text is a pass phrase.
class pass_phrase {
 public:
  // The library's pass phrase callback, with a pass_phrase as its data:
  // the phrase's length, or -1 when there is none.
  static int callback(char* buffer, int size, int writing, void* self);

  // True when the given source could not be read; its error line is
  // written.
  bool failed() const { return found_ == secret_found::failed; }

 private:
  secret given_;
  bool looked_ = false;
  secret_found found_ = secret_found::none;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "refusal.h"

#include "report_error.h"

// Maps each refusal to at most one error line and always returns 1, so a caller can return the
// result directly as its share of the exit status. Size refusals leave the library's queue
// unprinted, since no library call failed for them.
int report_refusal(refusal why, const char* not_rsa_message,
                   const char* unreadable_message) {
  switch (why) {
    case refusal::too_large:
      report_error(false, "RSA key too large");
      break;
    case refusal::multi_prime:
      report_error(false, "RSA key with more than two primes");
      break;
    case refusal::not_rsa:
      report_error(true, "%s", not_rsa_message);
      break;
    // The line for reported was already written where the limit was hit, so nothing is added here
    // and the error never appears twice.
    case refusal::reported:
      break;
    default:
      report_error(true, "%s", unreadable_message);
      break;
  }
  return 1;
}

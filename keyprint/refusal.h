// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Why a reader had nothing to give, from the checks to the error line:
// unreadable (the library's errors are queued, and the caller's message
// names what failed), a key of another algorithm the library knows, an RSA
// key over the size bounds or with more than two primes, or refused with
// its line written already (a count or derivation over its limit, a pass
// phrase that could not be read).
enum class refusal { none, not_rsa, unreadable, too_large, multi_prime, reported };

// The error line for `why`, with the caller's messages for a key of another
// algorithm and for what is unreadable. Returns 1.
int report_refusal(refusal why, const char* not_rsa_message,
                   const char* unreadable_message);

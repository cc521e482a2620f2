// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

#include "derivation_budget.h"
#include "run_limits.h"

// What the library would decode of the first structure in some DER (or
// BER), counted before it does: every tag, length and value, those within
// constructed ones included, and those encapsulated in an OCTET STRING or
// BIT STRING whose content is itself ASN.1; and the certificates of each
// PKCS#7 signedData or signedAndEnveloped, which the library decodes with
// their keys.
struct der_count {
  size_t items = 0;  // no further than the cap + 1
  size_t certificates = 0;
  bool too_deep = false;        // nested past max_der_depth: not counted, refused
  bool explicit_curve = false;  // an EC key's curve spelt out: refused
};

// Headers are read as the library reads them. Where an item is not well
// formed the library refuses it, or keeps the definite-length item around
// it as bytes, so the count goes on after that item.
der_count count_der_items(const unsigned char* der, size_t length, size_t cap);

// True when the first structure in `der` holds at most max_der_items, is
// not nested too deep and spells out no EC curve, and the decodes of its
// certificates fit in `budget`; otherwise writes the error line and
// returns false.
bool within_item_limit(const unsigned char* der, size_t length,
                       derivation_budget& budget);

// The same for what a memory stream holds.
bool within_item_limit(BIO* memory, derivation_budget& budget);

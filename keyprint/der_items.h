#pragma once

#include <openssl/bio.h>

#include <cstddef>

// Decoded, each ASN.1 item takes the library tens to a hundred bytes, so a
// few megabytes of tiny items would take hundreds of megabytes. A
// structure is counted before the library decodes it: the most it may
// hold is max_der_items, which leaves several times what the largest real
// bundles hold (a few hundred items a certificate, a few thousand in a
// bag list).
constexpr size_t max_der_items = 200'000;

// The items (every tag, length and value, those within constructed ones
// included, and those encapsulated in an OCTET STRING or BIT STRING whose
// content is itself ASN.1) of the first structure in `der`, which may be
// BER, counted as far as it is well formed, and no further than `cap` + 1.
// What is not well formed is left for the library to refuse.
size_t count_der_items(const unsigned char* der, size_t length, size_t cap);

// True when the first structure in `der` holds at most max_der_items;
// otherwise writes the error line and returns false.
bool within_item_limit(const unsigned char* der, size_t length);

// The same for what a memory stream holds.
bool within_item_limit(BIO* memory);

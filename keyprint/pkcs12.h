// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/bio.h>
#include <openssl/pkcs12.h>

#include <string_view>

#include "derivation_budget.h"

// Reads a DER bundle, establishes its password (asking on a terminal when
// the empty one does not fit) and walks its bags in order. The one entry
// for a bundle on a stream.
int print_pkcs12_file(BIO* stream);

// Walks the content of a bundle whose password is established, counting
// its decryptions and decodes against the run's budget.
int print_pkcs12_contents(const PKCS12* bundle, const char* password,
                          derivation_budget& budget);

// Prints one bag: RSA keys as key blocks, certificates tied to a key by a
// local key identifier as ipsec.conf lines; other bags are passed over.
int print_safe_bag(const PKCS12_SAFEBAG* bag, std::string_view password,
                   derivation_budget& budget);

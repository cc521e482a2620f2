// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/asn1.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string_view>

#include "derivation_budget.h"
#include "refusal.h"

// Where the password comes from: the library's pass phrase callback and
// its data, asked only once the derivation is counted.
struct password_source {
  pem_password_cb* callback;
  void* data;
};

// A password known already; `text` must outlive the source.
password_source known_password(const std::string_view& text);

// The one way sealed content is opened: its derivation is counted against
// `budget`, it is decrypted with `algorithm` and the password, its clear
// text's ASN.1 items are counted, and only then is it decoded as `item`
// (the library's PKCS8_decrypt and PKCS12_unpack_p7encdata, with the
// counts between). Null with `why` unreadable when it cannot be decrypted
// or decoded, the library's errors queued; or reported, with the error line
// written, when a count is over its limit. The clear text is wiped.
void* decrypt_and_decode(derivation_budget& budget, const X509_ALGOR* algorithm,
                         const ASN1_OCTET_STRING* sealed, password_source password,
                         const ASN1_ITEM* item, refusal& why);

#pragma once

#include <openssl/asn1.h>
#include <openssl/x509.h>

// Decrypts `sealed` with `algorithm` and the password, and decodes the
// clear text as `item` once its ASN.1 items are counted: the library's
// PKCS8_decrypt and PKCS12_unpack_p7encdata, with the count between. Null
// when it cannot be decrypted or decoded, the library's errors queued; or,
// with the error line written and `too_many` set, when the clear text
// holds more than max_der_items. The clear text is wiped.
void* decrypt_and_decode(const X509_ALGOR* algorithm, const ASN1_OCTET_STRING* sealed,
                         const char* password, int password_length, const ASN1_ITEM* item,
                         bool& too_many);

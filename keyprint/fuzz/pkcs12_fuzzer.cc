// SPDX-License-Identifier: GPL-3.0-or-later
// The bundle reader on arbitrary bytes, as keyprint reads a bundle. A
// changed byte breaks the MAC, so each input is also read with its MAC
// made again for the empty password, which takes the walk past the check
// into the bags, through the same size and item limits.

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>

#include <cstring>
#include <string>

#include "fuzz_settings.h"
#include "pkcs12.h"

namespace {

// The MAC is made again only for counts the harness can afford itself.
constexpr long max_remac_iterations = 10'000;

// One DER element: where its contents are and what it is.
struct element {
  const unsigned char* contents = nullptr;
  long length = 0;
  int tag = -1;
  bool constructed = false;
};

// The element at `*at`, moving `*at` past it, or one with tag -1 when
// the bytes there are not a definite-length element within `end`.
element next(const unsigned char** at, const unsigned char* end) {
  element e;
  int tag = 0;
  int xclass = 0;
  const unsigned char* p = *at;
  int info = ASN1_get_object(&p, &e.length, &tag, &xclass, end - *at);
  if ((info & 0x80) != 0 || info == 0x21) {  // an error, or an indefinite length
    return {};
  }
  e.contents = p;
  e.tag = xclass == V_ASN1_UNIVERSAL ? tag : 0x100 | tag;
  e.constructed = (info & V_ASN1_CONSTRUCTED) != 0;
  *at = p + e.length;
  return e;
}

element inside(const element& outer, const unsigned char** at) {
  return next(at, outer.contents + outer.length);
}

long small_integer(const element& e) {
  if (e.tag != V_ASN1_INTEGER || e.length < 1 || e.length > 4 || (e.contents[0] & 0x80)) {
    return -1;
  }
  long value = 0;
  for (long i = 0; i < e.length; ++i) {
    value = value << 8 | e.contents[i];
  }
  return value;
}

// The hash whose object identifier `oid` holds, among those a MAC may use.
const EVP_MD* digest_named(const element& oid) {
  for (int nid : {NID_sha1, NID_sha224, NID_sha256, NID_sha384, NID_sha512,
                  NID_sha512_224, NID_sha512_256}) {
    const ASN1_OBJECT* known = OBJ_nid2obj(nid);
    if (OBJ_length(known) == static_cast<size_t>(oid.length) &&
        memcmp(OBJ_get0_data(known), oid.contents, OBJ_length(known)) == 0) {
      return EVP_get_digestbynid(nid);
    }
  }
  return nullptr;
}

// The input with its MAC made for the empty password, as the bundle reader
// first tries it; empty when the input is not laid out as a bundle with a
// MAC (a PFX whose authenticated safe is one definite OCTET STRING).
std::string with_empty_password_mac(const uint8_t* data, size_t size) {
  const unsigned char* at = data;
  const unsigned char* end = data + size;
  element pfx = next(&at, end);
  const unsigned char* in_pfx = pfx.contents;
  element version = inside(pfx, &in_pfx);
  element auth_safe = inside(pfx, &in_pfx);
  element mac_data = inside(pfx, &in_pfx);
  if (pfx.tag != V_ASN1_SEQUENCE || version.tag != V_ASN1_INTEGER ||
      auth_safe.tag != V_ASN1_SEQUENCE || mac_data.tag != V_ASN1_SEQUENCE) {
    return {};
  }
  const unsigned char* in_safe = auth_safe.contents;
  inside(auth_safe, &in_safe);  // the content type
  element explicit_content = inside(auth_safe, &in_safe);
  const unsigned char* in_explicit = explicit_content.contents;
  element content = inside(explicit_content, &in_explicit);
  const unsigned char* in_mac = mac_data.contents;
  element digest_info = inside(mac_data, &in_mac);
  element salt = inside(mac_data, &in_mac);
  const unsigned char* after_salt = in_mac;
  element count = inside(mac_data, &in_mac);
  long iterations = count.tag == -1 && in_mac == after_salt ? 1 : small_integer(count);
  const unsigned char* in_digest_info = digest_info.contents;
  element algorithm = inside(digest_info, &in_digest_info);
  element digest = inside(digest_info, &in_digest_info);
  const unsigned char* in_algorithm = algorithm.contents;
  element oid = inside(algorithm, &in_algorithm);
  if (explicit_content.tag != 0x100 || content.tag != V_ASN1_OCTET_STRING ||
      content.constructed || salt.tag != V_ASN1_OCTET_STRING ||
      digest.tag != V_ASN1_OCTET_STRING || oid.tag != V_ASN1_OBJECT || iterations < 1 ||
      iterations > max_remac_iterations) {
    return {};
  }
  const EVP_MD* md = digest_named(oid);
  if (md == nullptr || digest.length != EVP_MD_get_size(md)) {
    return {};
  }
  unsigned char key[EVP_MAX_MD_SIZE];
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_length = 0;
  if (PKCS12_key_gen_utf8("", 0, const_cast<unsigned char*>(salt.contents),
                          static_cast<int>(salt.length), PKCS12_MAC_ID,
                          static_cast<int>(iterations), EVP_MD_get_size(md), key,
                          md) != 1 ||
      HMAC(md, key, EVP_MD_get_size(md), content.contents,
           static_cast<size_t>(content.length), mac, &mac_length) == nullptr) {
    return {};
  }
  std::string resealed(reinterpret_cast<const char*>(data), size);
  memcpy(resealed.data() + (digest.contents - data), mac, mac_length);
  return resealed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for_each_output_mode(data, size, [](BIO* stream) { print_pkcs12_file(stream); });
  std::string resealed = with_empty_password_mac(data, size);
  if (!resealed.empty()) {
    for_each_output_mode(reinterpret_cast<const uint8_t*>(resealed.data()),
                         resealed.size(), [](BIO* stream) { print_pkcs12_file(stream); });
  }
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "der_items.h"

#include <climits>
#include <cstring>

#include "owners.h"
#include "report_error.h"
#include "settings.h"

namespace {

// Encapsulated content is looked into to a few levels: more than the
// library ever decodes.
constexpr int max_encapsulation = 8;

constexpr unsigned char constructed_bit = 0x20;
constexpr unsigned char tag_number_bits = 0x1f;  // all set: a high tag number follows
constexpr long octet_string = 4;
constexpr long bit_string = 3;
constexpr long object_identifier = 6;
// 1.2.840.113549.1.7.2, PKCS#7 signedData; signedAndEnveloped, whose
// certificates the library decodes too, ends in 4 instead.
constexpr unsigned char signed_data_oid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7,
                                             0x0d, 0x01, 0x07, 0x02};
constexpr unsigned char signed_and_enveloped_last = 0x04;
// 1.2.840.10045.2.1, an EC public key: its curve is named by an OID, or
// spelt out in a SEQUENCE, whose compressed points the library decodes
// slowly. Real keys name their curve.
constexpr unsigned char ec_public_key_oid[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
constexpr long sequence = 16;

struct header {
  unsigned char tag = 0;  // the first identifier byte
  long number = 0;        // the tag's number
  size_t length = 0;      // of the content, when definite
  bool indefinite = false;
};

constexpr unsigned char class_bits = 0xc0;
constexpr unsigned char universal = 0x00;
constexpr unsigned char context_specific = 0x80;

bool is(const header& h, unsigned char tag_class, long number) {
  return (h.tag & class_bits) == tag_class && h.number == number;
}

// Reads an identifier and a length at `at`, moving past them, as the
// library does: any number of leading zero bytes in a high tag number or a
// long length. False where the library fails too: not well formed, or the
// content runs past `end`.
bool read_header(const unsigned char* der, size_t& at, size_t end, header& h) {
  if (at >= end) {
    return false;
  }
  h.tag = der[at++];
  h.number = h.tag & tag_number_bits;
  if (h.number == tag_number_bits) {
    h.number = 0;
    while (at < end && (der[at] & 0x80) != 0) {
      h.number = (h.number << 7) | (der[at++] & 0x7f);
      if (h.number > (INT_MAX >> 7)) {
        return false;
      }
    }
    if (at >= end) {
      return false;
    }
    h.number = (h.number << 7) | der[at++];
  }
  if (at >= end) {
    return false;
  }
  const unsigned char first = der[at++];
  h.indefinite = first == 0x80;
  h.length = first < 0x80 ? first : 0;
  if (first > 0x80) {
    size_t bytes = first & 0x7f;
    if (end - at < bytes) {
      return false;
    }
    for (; bytes > 0 && der[at] == 0; --bytes) {
      ++at;
    }
    if (bytes > sizeof(long)) {
      return false;
    }
    for (; bytes > 0; --bytes) {
      h.length = (h.length << 8) | der[at++];
    }
    if (h.length > LONG_MAX) {
      return false;
    }
  }
  const bool constructed = (h.tag & constructed_bit) != 0;
  return h.indefinite ? constructed : h.length <= end - at;
}

// The header of the item at `at`, read ahead; false where it is not well
// formed.
bool peek(const unsigned char* der, size_t at, size_t end, header& h, size_t& content) {
  content = at;
  return read_header(der, content, end, h);
}

// True for an OBJECT IDENTIFIER whose content starts with `oid`'s first
// `compared` bytes and is as long as `oid`.
template <size_t length>
bool is_oid(const unsigned char* der, const header& h, size_t content,
            const unsigned char (&oid)[length], size_t compared = length) {
  return is(h, universal, object_identifier) && h.length == length &&
         memcmp(der + content, oid, compared) == 0;
}

// True for the content type of a signedData or a signedAndEnveloped.
bool names_signed_content(const unsigned char* der, const header& h, size_t content) {
  constexpr size_t length = sizeof signed_data_oid;
  return is_oid(der, h, content, signed_data_oid, length - 1) &&
         (der[content + length - 1] == signed_data_oid[length - 1] ||
          der[content + length - 1] == signed_and_enveloped_last);
}

// Where an item stands in a PKCS#7 signedData or signedAndEnveloped, so
// that its certificates are found: the [0] after the type, the body within
// it, and the body's [0] of certificates.
enum class role { plain, signed_content, signed_data, certificates };

class counter {
 public:
  explicit counter(size_t cap) : cap_(cap) {}

  const der_count& count() const { return count_; }
  bool stopped() const { return count_.items > cap_ || count_.too_deep; }

  // Counts the item at `at` and those within it, moving `at` past them.
  // The contents of primitive items go to `joined` where it is set (the
  // chunks of a constructed OCTET STRING, joined as the library joins
  // them), or else are looked into. False when it is not well formed
  // (where `at` stands is then unknown).
  bool item(const unsigned char* der, size_t& at, size_t end, int depth,
            int encapsulation, BIO* joined, role place) {
    header h;
    if (!read_header(der, at, end, h)) {
      return false;
    }
    if (depth > max_der_depth) {
      count_.too_deep = true;
      return false;
    }
    ++count_.items;
    if ((h.tag & constructed_bit) == 0) {
      const int length = static_cast<int>(h.length);
      if (joined != nullptr) {
        if (length > 0 && BIO_write(joined, der + at, length) != length) {
          return false;
        }
      } else if (is(h, universal, octet_string)) {
        look_inside(der + at, h.length, depth, encapsulation);
      } else if (is(h, universal, bit_string) && h.length > 0) {
        look_inside(der + at + 1, h.length - 1, depth, encapsulation);
      }
      at += h.length;
      return true;
    }
    bio_ptr chunks;
    if (joined == nullptr && is(h, universal, octet_string) &&
        encapsulation < max_encapsulation) {
      chunks.reset(BIO_new(BIO_s_mem()));
    }
    BIO* inner_joined = chunks ? chunks.get() : joined;
    if (h.indefinite) {
      if (!items(der, at, end, true, depth + 1, encapsulation, inner_joined, place)) {
        return false;
      }
    } else {
      // The library refuses what is not well formed within a definite
      // length, or keeps it as bytes: the count goes on after it.
      const size_t content_end = at + h.length;
      items(der, at, content_end, false, depth + 1, encapsulation, inner_joined, place);
      at = content_end;
    }
    if (chunks) {
      char* bytes = nullptr;
      long length = BIO_get_mem_data(chunks.get(), &bytes);
      look_inside(reinterpret_cast<const unsigned char*>(bytes),
                  static_cast<size_t>(length), depth, encapsulation);
    }
    return true;
  }

  // The items that fill [at, end), or that come before the end-of-contents
  // mark where `to_eoc`; `place` is that of the item they are within.
  bool items(const unsigned char* der, size_t& at, size_t end, bool to_eoc, int depth,
             int encapsulation, BIO* joined, role place) {
    bool after_signed_data_oid = false;
    bool after_ec_key_oid = false;
    while (!stopped()) {
      if (to_eoc && end - at >= 2 && der[at] == 0 && der[at + 1] == 0) {
        at += 2;
        return true;
      }
      if (!to_eoc && at == end) {
        return true;
      }
      header next;
      size_t content = 0;
      if (!peek(der, at, end, next, content)) {
        return false;
      }
      const bool context_0 = is(next, context_specific, 0);
      role inner = role::plain;
      if (place == role::certificates) {
        ++count_.certificates;
      } else if (place == role::signed_content) {
        inner = role::signed_data;
      } else if (context_0 && (place == role::signed_data || after_signed_data_oid)) {
        inner = place == role::signed_data ? role::certificates : role::signed_content;
      }
      after_signed_data_oid = names_signed_content(der, next, content);
      if (after_ec_key_oid && is(next, universal, sequence)) {
        count_.explicit_curve = true;
      }
      after_ec_key_oid = is_oid(der, next, content, ec_public_key_oid);
      if (!item(der, at, end, depth, encapsulation, joined, inner)) {
        return false;
      }
    }
    return true;
  }

 private:
  // Content that is itself ASN.1 counts its items too, as far as they are
  // well formed.
  void look_inside(const unsigned char* content, size_t length, int depth,
                   int encapsulation) {
    if (length == 0 || encapsulation >= max_encapsulation || stopped()) {
      return;
    }
    counter inside(cap_ - count_.items);
    size_t at = 0;
    inside.items(content, at, length, false, depth + 1, encapsulation + 1, nullptr,
                 role::plain);
    count_.items += inside.count_.items;
    count_.certificates += inside.count_.certificates;
    count_.too_deep = count_.too_deep || inside.count_.too_deep;
    count_.explicit_curve = count_.explicit_curve || inside.count_.explicit_curve;
  }

  size_t cap_;
  der_count count_;
};

}  // namespace

der_count count_der_items(const unsigned char* der, size_t length, size_t cap) {
  counter items(cap);
  size_t at = 0;
  items.item(der, at, length, 0, 0, nullptr, role::plain);
  return items.count();
}

bool within_item_limit(const unsigned char* der, size_t length,
                       derivation_budget& budget) {
  if (settings.only_hard_bounds) {
    return true;
  }
  der_count count = count_der_items(der, length, max_der_items);
  if (count.too_deep) {
    report_error(false, "ASN.1 nested more than %d deep", max_der_depth);
    return false;
  }
  if (count.items > max_der_items) {
    report_error(false, "more than %zu ASN.1 items in one structure", max_der_items);
    return false;
  }
  if (count.explicit_curve) {
    report_error(false, "EC key with explicit curve parameters");
    return false;
  }
  return budget.spend_decodes(count.certificates);
}

bool within_item_limit(BIO* memory, derivation_budget& budget) {
  char* data = nullptr;
  long length = BIO_get_mem_data(memory, &data);
  return within_item_limit(reinterpret_cast<const unsigned char*>(data),
                           static_cast<size_t>(length), budget);
}

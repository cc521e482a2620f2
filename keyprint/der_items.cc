#include "der_items.h"

#include "owners.h"
#include "report_error.h"

namespace {

// The library nests constructed items no deeper than 30; encapsulated
// content is looked into to a few levels.
constexpr int max_depth = 64;
constexpr int max_encapsulation = 8;

constexpr unsigned char octet_string = 0x04;
constexpr unsigned char bit_string = 0x03;

struct header {
  unsigned char tag = 0;  // the first identifier byte
  size_t length = 0;      // of the content, when definite
  bool indefinite = false;
};

// Reads an identifier and a length at `at`, moving past them. False when
// they are not well formed or the content runs past `end`.
bool read_header(const unsigned char* der, size_t& at, size_t end, header& h) {
  if (at >= end) {
    return false;
  }
  h.tag = der[at++];
  if ((h.tag & 0x1f) == 0x1f) {  // high tag number, base 128
    int bytes = 0;
    while (at < end && (der[at] & 0x80) != 0 && ++bytes < 4) {
      ++at;
    }
    if (at >= end || (der[at++] & 0x80) != 0) {
      return false;
    }
  }
  if (at >= end) {
    return false;
  }
  unsigned char first = der[at++];
  h.indefinite = first == 0x80;
  h.length = first < 0x80 ? first : 0;
  if (first > 0x80) {
    size_t bytes = first & 0x7f;
    if (bytes > sizeof(size_t) || end - at < bytes) {
      return false;
    }
    for (size_t i = 0; i < bytes; ++i) {
      h.length = (h.length << 8) | der[at++];
    }
  }
  const bool constructed = (h.tag & 0x20) != 0;
  return h.indefinite ? constructed : h.length <= end - at;
}

class counter {
 public:
  explicit counter(size_t cap) : cap_(cap) {}

  size_t count() const { return count_; }
  bool full() const { return count_ > cap_; }

  // Counts the items in [at, end): one when `first_only`, else as many as
  // fill it, or as come before the end-of-contents mark where `to_eoc`.
  // Moves `at` past them. False when they are not well formed.
  bool walk(const unsigned char* der, size_t& at, size_t end, bool first_only,
            bool to_eoc, int depth, int encapsulation) {
    if (depth > max_depth) {
      return false;
    }
    while (!full()) {
      if (to_eoc && end - at >= 2 && der[at] == 0 && der[at + 1] == 0) {
        at += 2;
        return true;
      }
      if (!to_eoc && at == end) {
        return !first_only;
      }
      header h;
      if (!read_header(der, at, end, h)) {
        return false;
      }
      ++count_;
      if ((h.tag & 0x20) != 0) {
        const size_t content_end = h.indefinite ? end : at + h.length;
        const size_t content = at;
        if (!walk(der, at, content_end, false, h.indefinite, depth + 1, encapsulation) ||
            (!h.indefinite && at != content_end)) {
          return false;
        }
        size_t chunk = content;
        if (h.tag == (octet_string | 0x20) && encapsulation < max_encapsulation) {
          bio_ptr joined(BIO_new(BIO_s_mem()));
          if (joined && join_chunks(der, chunk, at, h.indefinite, joined.get(), depth)) {
            char* bytes = nullptr;
            long length = BIO_get_mem_data(joined.get(), &bytes);
            look_inside(reinterpret_cast<const unsigned char*>(bytes),
                        static_cast<size_t>(length), depth, encapsulation);
          }
        }
      } else {
        if (h.tag == octet_string) {
          look_inside(der + at, h.length, depth, encapsulation);
        } else if (h.tag == bit_string && h.length > 0) {
          look_inside(der + at + 1, h.length - 1, depth, encapsulation);
        }
        at += h.length;
      }
      if (first_only) {
        return true;
      }
    }
    return true;
  }

 private:
  // Content that is itself ASN.1 counts its items too, as far as they are
  // well formed.
  void look_inside(const unsigned char* content, size_t length, int depth,
                   int encapsulation) {
    if (length == 0 || encapsulation >= max_encapsulation || full()) {
      return;
    }
    counter inside(cap_ - count_);
    size_t at = 0;
    inside.walk(content, at, length, false, false, depth + 1, encapsulation + 1);
    count_ += inside.count();
  }

  // Appends the contents of the chunks in [at, end), up to the
  // end-of-contents mark where `to_eoc`, to `joined`, as the library joins
  // those of a constructed OCTET STRING. False when they are not well
  // formed.
  static bool join_chunks(const unsigned char* der, size_t& at, size_t end, bool to_eoc,
                          BIO* joined, int depth) {
    if (depth > max_depth) {
      return false;
    }
    for (;;) {
      if (to_eoc && end - at >= 2 && der[at] == 0 && der[at + 1] == 0) {
        at += 2;
        return true;
      }
      if (!to_eoc && at == end) {
        return true;
      }
      header h;
      if (!read_header(der, at, end, h)) {
        return false;
      }
      if ((h.tag & 0x20) != 0) {
        const size_t content_end = h.indefinite ? end : at + h.length;
        if (!join_chunks(der, at, content_end, h.indefinite, joined, depth + 1) ||
            (!h.indefinite && at != content_end)) {
          return false;
        }
      } else {
        const int length = static_cast<int>(h.length);
        if (length > 0 && BIO_write(joined, der + at, length) != length) {
          return false;
        }
        at += h.length;
      }
    }
  }

  size_t cap_;
  size_t count_ = 0;
};

}  // namespace

size_t count_der_items(const unsigned char* der, size_t length, size_t cap) {
  counter items(cap);
  size_t at = 0;
  items.walk(der, at, length, true, false, 0, 0);
  return items.count();
}

bool within_item_limit(const unsigned char* der, size_t length) {
  if (count_der_items(der, length, max_der_items) <= max_der_items) {
    return true;
  }
  report_error(false, "more than %zu ASN.1 items in one structure", max_der_items);
  return false;
}

bool within_item_limit(BIO* memory) {
  char* data = nullptr;
  long length = BIO_get_mem_data(memory, &data);
  return within_item_limit(reinterpret_cast<const unsigned char*>(data),
                           static_cast<size_t>(length));
}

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

  // Counts the item at `at` and those within it, moving `at` past them.
  // The contents of primitive items go to `joined` where it is set (the
  // chunks of a constructed OCTET STRING, joined as the library joins
  // them), or else are looked into. False when it is not well formed.
  bool item(const unsigned char* der, size_t& at, size_t end, int depth,
            int encapsulation, BIO* joined) {
    header h;
    if (depth > max_depth || !read_header(der, at, end, h)) {
      return false;
    }
    ++count_;
    if ((h.tag & 0x20) == 0) {
      const int length = static_cast<int>(h.length);
      if (joined != nullptr) {
        if (length > 0 && BIO_write(joined, der + at, length) != length) {
          return false;
        }
      } else if (h.tag == octet_string) {
        look_inside(der + at, h.length, depth, encapsulation);
      } else if (h.tag == bit_string && h.length > 0) {
        look_inside(der + at + 1, h.length - 1, depth, encapsulation);
      }
      at += h.length;
      return true;
    }
    bio_ptr chunks;
    if (joined == nullptr && h.tag == (octet_string | 0x20) &&
        encapsulation < max_encapsulation) {
      chunks.reset(BIO_new(BIO_s_mem()));
    }
    const size_t content_end = h.indefinite ? end : at + h.length;
    if (!items(der, at, content_end, h.indefinite, depth + 1, encapsulation,
               chunks ? chunks.get() : joined) ||
        (!h.indefinite && at != content_end)) {
      return false;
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
  // mark where `to_eoc`.
  bool items(const unsigned char* der, size_t& at, size_t end, bool to_eoc, int depth,
             int encapsulation, BIO* joined) {
    while (!full()) {
      if (to_eoc && end - at >= 2 && der[at] == 0 && der[at + 1] == 0) {
        at += 2;
        return true;
      }
      if (!to_eoc && at == end) {
        return true;
      }
      if (!item(der, at, end, depth, encapsulation, joined)) {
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
    if (length == 0 || encapsulation >= max_encapsulation || full()) {
      return;
    }
    counter inside(cap_ - count_);
    size_t at = 0;
    inside.items(content, at, length, false, depth + 1, encapsulation + 1, nullptr);
    count_ += inside.count();
  }

  size_t cap_;
  size_t count_ = 0;
};

}  // namespace

size_t count_der_items(const unsigned char* der, size_t length, size_t cap) {
  counter items(cap);
  size_t at = 0;
  items.item(der, at, length, 0, 0, nullptr);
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

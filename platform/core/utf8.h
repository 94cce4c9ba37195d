// UTF-8 of the platform's texts: the one decoder every part that walks,
// counts, cuts or checks UTF-8 text goes through.
//
// A sequence is well formed as Unicode defines it: every continuation byte
// present, no overlong form, no surrogate, nothing beyond U+10FFFF. A byte
// that does not start a well-formed sequence is one character of its own
// that reads as U+FFFD (REPLACEMENT CHARACTER); the next character starts at
// the next byte. So a text is counted, cut and shown the same way wherever
// it goes: the trace, messages, the layout's warnings and the PDF's text.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace nrw::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;
// U+FFFD in UTF-8.
inline constexpr std::string_view kReplacementText = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at s[i] (1 for ASCII), or 0
// when the bytes there are malformed. i < s.size().
inline size_t SequenceLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && b(1) > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// One character of a text: where it starts, how many bytes it takes and
// what it reads as.
struct Character {
  size_t offset = 0;
  size_t length = 1;              // bytes; 1 for a malformed byte
  char32_t code = kReplacement;   // U+FFFD for a malformed byte
  bool valid = false;             // false: a malformed byte
};

// The character at byte i (i < s.size()).
inline Character Decode(std::string_view s, size_t i) {
  Character ch;
  ch.offset = i;
  const size_t len = SequenceLength(s, i);
  if (len == 0) return ch;
  const auto c = static_cast<unsigned char>(s[i]);
  const auto b = [&](size_t k) { return static_cast<char32_t>(s[i + k]) & 0x3Fu; };
  ch.length = len;
  ch.valid = true;
  ch.code = len == 1   ? c
            : len == 2 ? ((c & 0x1Fu) << 6) | b(1)
            : len == 3 ? ((c & 0x0Fu) << 12) | (b(1) << 6) | b(2)
                       : ((c & 0x07u) << 18) | (b(1) << 12) | (b(2) << 6) | b(3);
  return ch;
}

// The characters of a text, in order: for (const Character& c : Characters(s)).
class Characters {
 public:
  explicit Characters(std::string_view s) : s_(s) {}

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Character;
    using difference_type = std::ptrdiff_t;
    using pointer = const Character*;
    using reference = const Character&;

    iterator() = default;
    iterator(std::string_view s, size_t i) : s_(s) { Load(i); }
    reference operator*() const { return ch_; }
    pointer operator->() const { return &ch_; }
    iterator& operator++() {
      Load(ch_.offset + ch_.length);
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.ch_.offset == b.ch_.offset;
    }

   private:
    void Load(size_t i) {
      if (i < s_.size()) {
        ch_ = Decode(s_, i);
      } else {
        ch_ = Character{};
        ch_.offset = s_.size();
      }
    }
    std::string_view s_;
    Character ch_;
  };

  iterator begin() const { return iterator(s_, 0); }
  iterator end() const { return iterator(s_, s_.size()); }

 private:
  std::string_view s_;
};

// Number of characters of a text.
inline size_t Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += Decode(s, i).length) ++n;
  return n;
}

// The text with every malformed byte replaced by U+FFFD.
inline std::string Valid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const Character& c : Characters(s)) {
    if (c.valid) {
      out.append(s.substr(c.offset, c.length));
    } else {
      out.append(kReplacementText);
    }
  }
  return out;
}

// Bytes of the first max_chars characters of a text (all of it when it is
// no longer).
inline size_t PrefixOfCharacters(std::string_view s, size_t max_chars) {
  size_t i = 0;
  for (size_t n = 0; n < max_chars && i < s.size(); ++n) i += Decode(s, i).length;
  return i;
}

// Bytes of the longest run of whole characters at the start of a text that
// takes at most max_bytes.
inline size_t PrefixOfBytes(std::string_view s, size_t max_bytes) {
  size_t i = 0;
  while (i < s.size()) {
    const size_t next = i + Decode(s, i).length;
    if (next > max_bytes) break;
    i = next;
  }
  return i;
}

}  // namespace nrw::utf8

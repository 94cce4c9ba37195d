// Names of the platform (columns, parameters, variables, objects) match
// without regard to ASCII case; these helpers compare, order and hash them
// that way. Bytes outside ASCII compare as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace nrw::names {

inline char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Eight bytes with the ASCII capitals among them made small, at once: a
// byte gets 0x20 when it lies in 'A'..'Z' (no carry crosses bytes, as each
// byte's low seven bits plus the constant stay below 0x100).
inline uint64_t FoldAscii8(uint64_t w) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t low = w & kLow7;
  const uint64_t at_least_a = low + 0x3F3F3F3F3F3F3F3Full;  // high bit: >= 'A'
  const uint64_t past_z = low + 0x2525252525252525ull;      // high bit: > 'Z'
  const uint64_t capital = at_least_a & ~past_z & ~w & kHigh;
  return w | (capital >> 2);
}

// The n < 8 bytes at p as a word, the rest zero.
inline uint64_t LoadTail(const char* p, size_t n) {
  uint64_t w = 0;
  std::memcpy(&w, p, n);
  return w;
}

inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (std::memcmp(a.data(), b.data(), a.size()) == 0) return true;  // same case, the usual
  size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (FoldAscii8(x) != FoldAscii8(y)) return false;
  }
  const size_t n = a.size() - i;
  return FoldAscii8(LoadTail(a.data() + i, n)) == FoldAscii8(LoadTail(b.data() + i, n));
}

// Orders names by their folded bytes; names that fold alike order by their
// bytes so that the order is total.
inline bool NameLess(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(FoldAscii(a[i]));
    const auto cb = static_cast<unsigned char>(FoldAscii(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Transparent hash and equality for unordered containers keyed by name, so
// that a lookup by std::string_view needs no folded copy of the key.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    // Eight folded bytes at a time, each word mixed in by a multiplication.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      h = (h ^ FoldAscii8(w)) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 29;
    }
    if (i < s.size()) {
      h = (h ^ FoldAscii8(LoadTail(s.data() + i, s.size() - i))) * 0xFF51AFD7ED558CCDull;
    }
    h ^= h >> 32;
    return static_cast<size_t>(h);
  }
};

struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return SameName(a, b);
  }
};

}  // namespace nrw::names

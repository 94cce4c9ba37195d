// Names of the platform (columns, parameters, variables, objects) match
// without regard to ASCII case; these helpers compare, order and hash them
// that way. Bytes outside ASCII compare as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nrw::names {

inline char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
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
    size_t h = 1469598103934665603ull;  // FNV-1a over the folded bytes
    for (char c : s) {
      h ^= static_cast<unsigned char>(FoldAscii(c));
      h *= 1099511628211ull;
    }
    return h;
  }
};

struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return SameName(a, b);
  }
};

}  // namespace nrw::names

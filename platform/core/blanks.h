// Blanks of the platform's texts (options, statement texts, column lists):
// space, tab, CR and LF.
#pragma once

#include <cstddef>
#include <string_view>

namespace nrw::text {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// text without blanks at both ends.
inline std::string_view TrimBlanks(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

}  // namespace nrw::text

// The platform's blanks, in one place.
//
// Blanks of the platform's texts (options, statement texts, column lists,
// Trim): space, tab, CR and LF.
//
// The text conversions of values (StrToInt, StrToFloat, StrToDate and the
// Variant readings, platform/core/variant.cpp) allow only spaces and tabs
// around a number or a date: they are the strict conversions of the host
// platform, and a text holding a line break ("5\n", a value pasted from a
// multi-line field) is not a number there. They use IsSpaceOrTab.
#pragma once

#include <cstddef>
#include <string_view>

namespace nrw::text {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The blanks the value conversions allow around a value.
inline bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// text without the characters is_blank accepts at both ends.
template <typename IsBlankChar>
std::string_view TrimWhere(std::string_view text, IsBlankChar is_blank) {
  size_t b = 0, e = text.size();
  while (b < e && is_blank(text[b])) ++b;
  while (e > b && is_blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// text without blanks at both ends.
inline std::string_view TrimBlanks(std::string_view text) { return TrimWhere(text, IsBlank); }

// text without spaces and tabs at both ends.
inline std::string_view TrimSpaceOrTab(std::string_view text) {
  return TrimWhere(text, IsSpaceOrTab);
}

}  // namespace nrw::text

// Names of the report engine (parameters, variables, objects) match without
// regard to ASCII case (platform/core/names.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/core/names.h"

namespace nrw::report_detail {

using names::FoldAscii;
using names::NameEqual;
using names::NameHash;
using names::NameLess;
using names::SameName;

// Number of characters of UTF-8 text (continuation bytes not counted).
inline size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace nrw::report_detail

// Decimal text of an integer padded with zeros to a width, as printf's
// "%0*lld" writes it (a minus sign counts in the width: -5 at width 4 is
// "-005"), without printf's cost: dates print through it on every line.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace nrw::core {

inline void AppendZeroPadded(std::string& out, int64_t value, int width) {
  char digits[24];
  const uint64_t magnitude =
      value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
  const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  const int count = static_cast<int>(end - digits) + (value < 0 ? 1 : 0);
  if (value < 0) out += '-';
  if (count < width) out.append(static_cast<size_t>(width - count), '0');
  out.append(digits, end);
}

}  // namespace nrw::core

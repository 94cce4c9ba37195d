#include "platform/core/rounded_digits.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace nrw::core {

namespace {

// The significant digits and the decimal exponent of to_chars' scientific
// text ("d.ddde+XX" or "de-XX"): false when it has more than max digits.
bool ReadScientific(const char* p, const char* end, int max, char* digits, int& count,
                    int& exponent) {
  count = 0;
  for (; p != end && *p != 'e'; ++p) {
    if (*p == '.') continue;
    if (count == max) return false;
    digits[count++] = *p;
  }
  if (p == end) return false;
  ++p;  // 'e'
  const bool minus = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  int e = 0;
  for (; p != end; ++p) e = e * 10 + (*p - '0');
  exponent = minus ? -e : e;
  return count > 0;
}

}  // namespace

bool RoundFifteen(double value, int decimals, RoundedDigits& out) {
  if (!std::isfinite(value) || decimals < 0 || decimals > 15) return false;
  const double a = std::fabs(value);
  if (a >= 1e15) return false;
  // The 15 significant digits of a. A double's shortest text that reads back
  // as it, when it has at most 15 digits, is them (zeros after): a lies
  // within half a unit of its last bit of that text, far less than half a
  // unit of the 15th digit. Otherwise (and for values below the normal
  // range, whose last bit is coarser) they are printed at 15 digits.
  char text[64];
  char m[15];
  int count = 0, exponent = 0;
  bool read = false;
  if (a == 0.0 || a >= DBL_MIN) {
    const auto r = std::to_chars(text, text + sizeof text, a, std::chars_format::scientific);
    read = r.ec == std::errc() && ReadScientific(text, r.ptr, 15, m, count, exponent);
  }
  if (!read) {
    const auto r = std::to_chars(text, text + sizeof text, a, std::chars_format::scientific, 14);
    if (r.ec != std::errc() || !ReadScientific(text, r.ptr, 15, m, count, exponent) || count != 15)
      return false;
  }
  for (; count < 15; ++count) m[count] = '0';
  // The decimal point falls after `point` of m's digits (before them when
  // it is 0 or less); digits past m's are zeros.
  const int point = exponent + 1;
  const auto at = [&](int i) { return i >= 0 && i < 15 ? m[i] : '0'; };
  const int integers = point > 0 ? point : 0;  // at most 15 (a < 1e15)
  char all[32];
  int n = 0;
  for (int i = 0; i < integers; ++i) all[n++] = at(i);
  for (int j = 0; j < decimals; ++j) all[n++] = at(point + j);
  int first = 0;  // all[first..n) are the digits; one before them on a carry
  if (at(point + decimals) >= '5') {
    int i = n - 1;
    for (; i >= 0 && all[i] == '9'; --i) all[i] = '0';
    if (i >= 0) {
      ++all[i];
    } else {
      std::memmove(all + 1, all, static_cast<size_t>(n));
      all[0] = '1';
      ++n;
    }
  }
  const int integer_end = n - decimals;
  while (first < integer_end && all[first] == '0') ++first;
  out.integer_size = integer_end - first;
  std::memcpy(out.integer, all + first, static_cast<size_t>(out.integer_size));
  out.fraction_size = decimals;
  std::memcpy(out.fraction, all + integer_end, static_cast<size_t>(decimals));
  bool zero = out.integer_size == 0;
  for (int j = 0; zero && j < decimals; ++j) zero = out.fraction[j] == '0';
  out.negative = std::signbit(value) && !zero;
  return true;
}

}  // namespace nrw::core

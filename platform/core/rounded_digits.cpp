#include "platform/core/rounded_digits.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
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

constexpr double kPowers[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr uint64_t kWholePowers[16] = {1,
                                       10,
                                       100,
                                       1000,
                                       10000,
                                       100000,
                                       1000000,
                                       10000000,
                                       100000000,
                                       1000000000,
                                       10000000000,
                                       100000000000,
                                       1000000000000,
                                       10000000000000,
                                       100000000000000,
                                       1000000000000000};

bool AllZeros(const RoundedDigits& d) {
  for (int j = 0; j < d.fraction_size; ++j)
    if (d.fraction[j] != '0') return false;
  return true;
}

// The digits of a (not negative, below 1e15) when it is the double nearest
// a whole number k (below 1e15) of units of its last place (an amount in
// cents, at two places): false otherwise. Such a k has at most 15 digits,
// and a lies within half a unit of its last bit of k's value, less than half
// a unit of the 15th significant digit: a taken at 15 digits is k's value,
// which the places keep whole. Distinct such values are further apart than
// a double's bits, so the k found is the only one.
bool WholeUnits(double a, int decimals, RoundedDigits& out) {
  const double scaled = a * kPowers[decimals];
  if (!(scaled < 1e15)) return false;
  const double k = std::nearbyint(scaled);
  if (k / kPowers[decimals] != a) return false;
  const uint64_t units = static_cast<uint64_t>(k);
  uint64_t whole = units / kWholePowers[decimals];
  uint64_t part = units % kWholePowers[decimals];
  char digits[16];
  int n = 0;
  for (; whole > 0; whole /= 10) digits[n++] = static_cast<char>('0' + whole % 10);
  out.integer_size = n;
  for (int i = 0; i < n; ++i) out.integer[i] = digits[n - 1 - i];
  out.fraction_size = decimals;
  for (int j = decimals - 1; j >= 0; --j, part /= 10) out.fraction[j] = static_cast<char>('0' + part % 10);
  return true;
}

}  // namespace

bool RoundFifteen(double value, int decimals, RoundedDigits& out) {
  if (!std::isfinite(value) || decimals < 0 || decimals > 15) return false;
  const double a = std::fabs(value);
  if (a >= 1e15) return false;
  if (WholeUnits(a, decimals, out)) {
    out.negative = std::signbit(value) && (out.integer_size > 0 || !AllZeros(out));
    return true;
  }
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

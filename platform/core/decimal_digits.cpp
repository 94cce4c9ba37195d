/*
 * Turns doubles and integers into a sign, integer digits and fraction digits ready for printing.
 * RoundDecimal works on text: it takes the 15 digits from FifteenDigitText, places the decimal
 * point, cuts at the wanted place and carries through Increment. RoundedDecimal tries RoundFifteen
 * first and falls back to RoundDecimal when that declines, so both must yield the same digits.
 * IsZero and Plain count on zero having an empty integer part.
 */
#include "platform/core/decimal_digits.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "nrw/variant.h"
#include "platform/core/rounded_digits.h"

namespace nrw::core {

namespace {

// Strips leading zeros; an all-zero text becomes "".
std::string StripLeadingZeros(const std::string& digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string() : digits.substr(first);
}

// Adds one unit to a text of decimal digits, growing it on carry ("99" -> "100").
void Increment(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  // Reached when every digit was 9, and also for an empty text: 0.6 at 0 places has no digits left
  // and becomes 1.
  digits.insert(digits.begin(), '1');
}

}  // namespace

bool DecimalDigits::IsZero() const {
  return integer.empty() && fraction.find_first_not_of('0') == std::string::npos;
}

std::string DecimalDigits::Plain(char decimal_separator) const {
  std::string text = negative ? "-" : "";
  text += integer.empty() ? "0" : integer;
  if (!fraction.empty()) {
    text += decimal_separator;
    text += fraction;
  }
  return text;
}

std::string FifteenDigitText(double value) {
  if (!std::isfinite(value)) throw ConvertError(nrw::Tr("%1 is not a finite number", FloatToStr(value)));
  // The text of printf's "%.14e", exactly rounded, without printf's cost
  // (every amount printed passes here).
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  return std::string(buf, result.ptr);
}

DecimalDigits RoundDecimal(double value, int decimals) {
  if (decimals < 0 || decimals > 30) {
    throw ConvertError(nrw::Tr("Cannot round to %1 decimal places", decimals));
  }
  // The sign is dropped so that the positions are fixed: digits at 0 and 2 to 15, the exponent's
  // sign at 17.
  const std::string sci = FifteenDigitText(std::fabs(value));  // "d.dddddddddddddde+XX"
  std::string mantissa = sci.substr(0, 1) + sci.substr(2, 14);
  const int exponent = std::atoi(sci.c_str() + 17);
  // mantissa holds 15 digits; the decimal point falls after exponent + 1 of them.
  const int point = exponent + 1;
  std::string integer, fraction;
  if (point <= 0) {
    fraction = std::string(static_cast<size_t>(-point), '0') + mantissa;
  } else if (point >= static_cast<int>(mantissa.size())) {
    integer = mantissa + std::string(static_cast<size_t>(point) - mantissa.size(), '0');
  } else {
    integer = mantissa.substr(0, static_cast<size_t>(point));
    fraction = mantissa.substr(static_cast<size_t>(point));
  }
  const size_t keep = static_cast<size_t>(decimals);
  // The first dropped digit alone decides, which is half away from zero: 2.675 at 2 places keeps
  // 67 and drops a 5, so 267 becomes 268.
  bool round_up = fraction.size() > keep && fraction[keep] >= '5';
  if (fraction.size() > keep) fraction.resize(keep);
  fraction.append(keep - fraction.size(), '0');
  if (round_up) {
    std::string all = integer + fraction;
    Increment(all);
    // Splits from the right, so a carry lengthens the integer part: 9.996 at 2 places gives 999,
    // then 1000, then 10 and 00.
    integer = all.substr(0, all.size() - keep);
    fraction = all.substr(all.size() - keep);
  }
  DecimalDigits d;
  d.integer = StripLeadingZeros(integer);
  d.fraction = fraction;
  // Tested after rounding, so -0.001 at 2 places carries no minus.
  d.negative = std::signbit(value) && !d.IsZero();
  return d;
}

DecimalDigits RoundedDecimal(double value, int decimals) {
  RoundedDigits r;
  if (!RoundFifteen(value, decimals, r)) return RoundDecimal(value, decimals);
  DecimalDigits d;
  d.negative = r.negative;
  d.integer.assign(r.integer, static_cast<size_t>(r.integer_size));
  d.fraction.assign(r.fraction, static_cast<size_t>(r.fraction_size));
  return d;
}

DecimalDigits IntegerDigits(int64_t value, int decimals) {
  DecimalDigits d;
  d.negative = value < 0;
  // Negates in unsigned arithmetic, because the lowest int64_t has no positive counterpart in its
  // own type.
  const uint64_t magnitude =
      value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
  d.integer = StripLeadingZeros(std::to_string(magnitude));
  d.fraction.assign(static_cast<size_t>(decimals < 0 ? 0 : decimals), '0');
  return d;
}

}  // namespace nrw::core

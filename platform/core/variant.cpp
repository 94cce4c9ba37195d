// Variant readings and the text conversions of the platform.
#include "nrw/variant.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "nrw/exception.h"
#include "nrw/format_settings.h"
#include "nrw/messages.h"
#include "platform/core/blanks.h"
#include "platform/core/day_split.h"

namespace nrw {

namespace {

using text::TrimSpaceOrTab;  // why not all blanks: platform/core/blanks.h

// A plain range test takes only the ASCII digits, whatever the C locale, and accepts negative char
// values, for which isdigit is undefined.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Strict integer text: spaces or tabs, one optional sign, decimal digits,
// spaces or tabs.
bool ParseInt64(const std::string& whole, int64_t& out) {
  const std::string_view text = TrimSpaceOrTab(whole);
  size_t pos = 0;
  const size_t end = text.size();
  bool negative = false;
  // The sign is taken once; a second one fails the digit test in the loop, so "--5" is refused.
  if (pos < end && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  // Refuses empty text, blanks only and a lone sign, so the loop below has at least one character
  // to read.
  if (pos == end) return false;
  uint64_t magnitude = 0;
  // The digits are collected unsigned because the negative side reaches one further:
  // 9223372036854775808 is accepted after a minus sign and refused without one.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (; pos < end; ++pos) {
    if (!IsDigit(text[pos])) return false;
    const uint64_t digit = static_cast<uint64_t>(text[pos] - '0');
    // Tested before multiplying, so magnitude never passes limit. For a positive text whose digits
    // so far are 922337203685477580, a next digit 7 gives (limit - 7) / 10 = 922337203685477580
    // and passes, while 8 gives ...579 and is refused.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // The negation is done in unsigned arithmetic: for 2^63 it yields 2^63 again, which becomes the
  // lowest int64, where negating a signed value would overflow.
  out = negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
  return true;
}

// Float text: spaces or tabs, sign, digits with the locale's decimal
// separator or '.', optional exponent, spaces or tabs. At least one digit
// before the exponent.
bool ParseFloat(const std::string& whole, double& out) {
  const char decimal = GetFormatSettings().decimal_separator;
  const std::string_view text = TrimSpaceOrTab(whole);
  size_t pos = 0;
  const size_t end = text.size();
  // Collects a copy of the text in the one form from_chars reads: '.' as the decimal point and no
  // leading '+', which is why a plus sign is skipped and not copied.
  std::string c_text;
  if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
    if (text[pos] == '-') c_text += '-';
    ++pos;
  }
  size_t digits = 0;
  bool seen_point = false;
  for (; pos < end; ++pos) {
    const char c = text[pos];
    if (IsDigit(c)) {
      c_text += c;
      ++digits;
    } else if ((c == decimal || c == '.') && !seen_point) {
      // Either separator is written as '.', but only the first one found is taken. With ',' as the
      // locale's separator, "1.234" reads as 1.234, and "1.234,5" stops at the comma and is
      // refused below: thousands separators are not understood.
      c_text += '.';
      seen_point = true;
    } else {
      break;
    }
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass and "." does
  // not.
  if (digits == 0) return false;
  if (pos < end && (text[pos] == 'e' || text[pos] == 'E')) {
    c_text += 'e';
    ++pos;
    if (pos < end && (text[pos] == '+' || text[pos] == '-')) c_text += text[pos++];
    size_t exponent_digits = 0;
    for (; pos < end && IsDigit(text[pos]); ++pos, ++exponent_digits) c_text += text[pos];
    // An exponent mark needs digits after it: "1e" and "1e+" are refused, not read as 1.
    if (exponent_digits == 0) return false;
  }
  if (pos != end) return false;
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(c_text.data(), c_text.data() + c_text.size(), value);
  // Text of the right form can still be too large for a double, such as "1e400". It is refused
  // here, and out keeps its old value as in the other failures.
  if (ec != std::errc() || ptr != c_text.data() + c_text.size() || !std::isfinite(value)) {
    return false;
  }
  out = value;
  return true;
}

// Reads up to `max` digits (at least one) at pos.
bool ReadNumber(const std::string& t, size_t& pos, size_t max, int& out, size_t& count) {
  // Stops after max digits and leaves pos on the next character, so a number that is too long
  // fails at the caller's test for what must follow. The callers ask for 4 digits at most, which
  // keeps v far from overflow.
  count = 0;
  int v = 0;
  while (pos < t.size() && IsDigit(t[pos]) && count < max) {
    v = v * 10 + (t[pos++] - '0');
    ++count;
  }
  out = v;
  return count > 0;
}

// "hh:nn[:ss[.zzz]]" from pos to the end; milliseconds of the day.
bool ParseTime(const std::string& t, size_t pos, int64_t& ms_out) {
  int h, n, s = 0, ms = 0;
  size_t count;
  if (!ReadNumber(t, pos, 2, h, count)) return false;
  if (pos >= t.size() || t[pos++] != ':') return false;
  // Minutes and seconds need exactly two digits, while the hour may have one: "9:05" is a time,
  // "9:5" is not.
  if (!ReadNumber(t, pos, 2, n, count) || count != 2) return false;
  if (pos < t.size() && t[pos] == ':') {
    ++pos;
    if (!ReadNumber(t, pos, 2, s, count) || count != 2) return false;
    if (pos < t.size() && t[pos] == '.') {
      ++pos;
      if (!ReadNumber(t, pos, 3, ms, count)) return false;
      // Scales a short fraction to milliseconds: ".5" is read as 5 with count 1 and becomes 500,
      // ".25" becomes 250.
      for (; count < 3; ++count) ms *= 10;
    }
  }
  if (pos != t.size() || h > 23 || n > 59 || s > 59) return false;
  // "13:45:10.5" gives ((13 * 60 + 45) * 60 + 10) * 1000 + 500 = 49510500.
  ms_out = ((h * 60LL + n) * 60 + s) * 1000 + ms;
  return true;
}

// The locale's short date: the order of day, month and year from its format,
// one or two digits for day and month, two or four for the year (two-digit
// years below 50 are 20xx), an optional time after a blank.
bool ParseShortDate(const std::string& text, TDateTime& out) {
  const FormatSettings& fs = GetFormatSettings();
  char order[3];
  int found = 0;
  for (char c : fs.short_date_format) {
    const char lower = static_cast<char>(c | 0x20);
    if ((lower == 'd' || lower == 'm' || lower == 'y') && found < 3) {
      bool seen = false;
      for (int i = 0; i < found; ++i) seen = seen || order[i] == lower;
      // Only the first occurrence of each letter counts, so "dd/mm/yyyy" gives the order d, m, y.
      if (!seen) order[found++] = lower;
    }
  }
  // Without all three parts in the format the text cannot be matched to it.
  if (found != 3) return false;
  // The separator of the settings, or the one written in the format.
  char written = fs.date_separator;
  for (char c : fs.short_date_format) {
    const char lower = static_cast<char>(c | 0x20);
    if (lower != 'd' && lower != 'm' && lower != 'y') {
      // The first character of the format that is not one of the three letters, '/' in
      // "dd/mm/yyyy". Both this one and the settings' separator are accepted between the numbers.
      written = c;
      break;
    }
  }
  size_t pos = 0;
  int d = 0, m = 0, y = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= text.size() || (text[pos] != fs.date_separator && text[pos] != written)) {
        return false;
      }
      ++pos;
    }
    int v;
    size_t count;
    if (!ReadNumber(text, pos, order[i] == 'y' ? 4 : 2, v, count)) return false;
    if (order[i] == 'y') {
      // One or three digits would leave the century open, so they are refused.
      if (count != 2 && count != 4) return false;
      // "49" becomes 2049 and "50" becomes 1950; four digits are taken as written, so "0050" is
      // the year 50.
      y = count == 2 ? (v < 50 ? 2000 + v : 1900 + v) : v;
    } else {
      (order[i] == 'd' ? d : m) = v;
    }
  }
  // Checked once all three parts are known, since the last valid day depends on the month and the
  // year.
  if (!IsValidDate(y, m, d)) return false;
  int64_t ms = 0;
  if (pos < text.size()) {
    // Also catches a fifth digit of a year that stands last, because ReadNumber stopped after
    // four.
    if (text[pos] != ' ') return false;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (!ParseTime(text, pos, ms)) return false;
  }
  out = core::JoinDay(static_cast<int64_t>(EncodeDate(y, m, d).value), ms);
  return true;
}

std::string Trimmed(const std::string& text) { return std::string(TrimSpaceOrTab(text)); }

// Serves Float and DateTime readings alike. In the default rounding mode 2.5 gives 2 and 3.5 gives
// 4.
int64_t FloatToInt64(double d) {
  // Half to even, the platform's rounding of a float read as an integer.
  const double r = std::nearbyint(d);
  // The upper bound is excluded because 2^63 is a double but not an int64, while -2^63 is both.
  // Casting a value outside the range, or a NaN, would be undefined behaviour.
  if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0) {
    throw ConvertError(nrw::Tr("%1 is out of the integer range", FloatToStr(d)));
  }
  return static_cast<int64_t>(r);
}

}  // namespace

// ------------------------------------------------------------------ Variant

bool Variant::AsBoolean() const {
  switch (Type()) {
    case VarType::Null: return false;
    case VarType::Boolean: return std::get<bool>(v_);
    case VarType::Integer: return std::get<int64_t>(v_) != 0;
    case VarType::Float: return std::get<double>(v_) != 0.0;
    case VarType::DateTime: return std::get<TDateTime>(v_).value != 0.0;
    case VarType::Text: {
      // Text is first compared with the two words, ignoring ASCII case and outer blanks, and then
      // read as a number: "TRUE" and "2" are true, "0" is false. Empty text throws, unlike Null,
      // which is false.
      const std::string t = Trimmed(std::get<std::string>(v_));
      std::string lower;
      for (char c : t) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
      if (lower == "true") return true;
      if (lower == "false") return false;
      double d;
      if (ParseFloat(t, d)) return d != 0.0;
      throw ConvertError(nrw::Tr("%1 is not a valid boolean value", Quoted(std::get<std::string>(v_))));
    }
  }
  return false;
}

int64_t Variant::AsInt64() const {
  switch (Type()) {
    case VarType::Null: return 0;
    case VarType::Boolean: return std::get<bool>(v_) ? 1 : 0;
    case VarType::Integer: return std::get<int64_t>(v_);
    case VarType::Float: return FloatToInt64(std::get<double>(v_));
    // The day number is rounded, not cut: 45000.75, a time of 18:00, gives 45001.
    case VarType::DateTime: return FloatToInt64(std::get<TDateTime>(v_).value);
    case VarType::Text: return StrToInt64(std::get<std::string>(v_));
  }
  return 0;
}

int Variant::AsInteger() const {
  // Text goes through StrToInt so that a number too large for int is reported with the text as it
  // was given. The other types are read as int64 first and narrowed below.
  if (Type() == VarType::Text) return StrToInt(std::get<std::string>(v_));
  const int64_t v = AsInt64();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    throw ConvertError(nrw::Tr("%1 is out of the integer range", IntToStr(v)));
  }
  return static_cast<int>(v);
}

double Variant::AsFloat() const {
  switch (Type()) {
    case VarType::Null: return 0.0;
    case VarType::Boolean: return std::get<bool>(v_) ? 1.0 : 0.0;
    // Whole numbers beyond 2^53 may lose their last digits here, since a double cannot hold them
    // all.
    case VarType::Integer: return static_cast<double>(std::get<int64_t>(v_));
    case VarType::Float: return std::get<double>(v_);
    case VarType::DateTime: return std::get<TDateTime>(v_).value;
    case VarType::Text: return StrToFloat(std::get<std::string>(v_));
  }
  return 0.0;
}

TDateTime Variant::AsDateTime() const {
  switch (Type()) {
    case VarType::Null: return TDateTime();
    case VarType::Boolean:
      throw ConvertError(nrw::Tr("The boolean %1 is not a date", std::get<bool>(v_) ? "True" : "False"));
    // A number is taken as the date's own value, days with the time as the fraction, without any
    // check of its range.
    case VarType::Integer: return TDateTime(static_cast<double>(std::get<int64_t>(v_)));
    case VarType::Float: return TDateTime(std::get<double>(v_));
    case VarType::DateTime: return std::get<TDateTime>(v_);
    case VarType::Text: return StrToDate(std::get<std::string>(v_));
  }
  return TDateTime();
}

std::string Variant::AsString() const {
  switch (Type()) {
    case VarType::Null: return "";
    case VarType::Boolean: return std::get<bool>(v_) ? "True" : "False";
    case VarType::Integer: return IntToStr(std::get<int64_t>(v_));
    case VarType::Float: return FloatToStr(std::get<double>(v_));
    case VarType::DateTime: return DateTimeToStr(std::get<TDateTime>(v_));
    case VarType::Text: return std::get<std::string>(v_);
  }
  return "";
}

// ------------------------------------------------------- text conversions

int64_t StrToInt64(const std::string& text) {
  int64_t v;
  if (!ParseInt64(text, v)) throw ConvertError(nrw::Tr("%1 is not a valid integer value", Quoted(text)));
  return v;
}

bool TryStrToInt(const std::string& text, int& out) {
  int64_t v;
  // Reading as int64 first lets well-formed numbers outside int, such as 3000000000, be told apart
  // by a plain comparison. On failure out is left as it was.
  if (!ParseInt64(text, v) || v < std::numeric_limits<int>::min() ||
      v > std::numeric_limits<int>::max()) {
    return false;
  }
  out = static_cast<int>(v);
  return true;
}

int StrToInt(const std::string& text) {
  int v;
  if (!TryStrToInt(text, v)) throw ConvertError(nrw::Tr("%1 is not a valid integer value", Quoted(text)));
  return v;
}

int StrToIntDef(const std::string& text, int fallback) {
  int v;
  // The fallback stands for malformed text and for numbers that do not fit an int alike.
  return TryStrToInt(text, v) ? v : fallback;
}

bool TryStrToFloat(const std::string& text, double& out) { return ParseFloat(text, out); }

double StrToFloat(const std::string& text) {
  double v;
  if (!ParseFloat(text, v)) {
    throw ConvertError(nrw::Tr("%1 is not a valid floating point value", Quoted(text)));
  }
  return v;
}

bool TryStrToDate(const std::string& text, TDateTime& out) {
  const std::string t = Trimmed(text);
  // TryISOToDate gets only what the locale's format refuses, so a text that fits both is read in
  // the locale's way.
  return ParseShortDate(t, out) || TryISOToDate(t, out);
}

TDateTime StrToDate(const std::string& text) {
  TDateTime d;
  if (!TryStrToDate(text, d)) throw ConvertError(nrw::Tr("%1 is not a valid date", Quoted(text)));
  return d;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string FloatToStr(double value) {
  // The texts for NaN and the infinities are for display only: ParseFloat finds no digits in them
  // and refuses them.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero equals 0.0 too, so it never prints with a sign.
  if (value == 0.0) return "0";
  // A value that is the double nearest a whole number of hundredths (below
  // 1e15 of them): that number's digits are the fewest that read back as it
  // (two such numbers are further apart than the double's bits), written
  // without the zeros that end its fraction.
  if (std::fabs(value) < 1e13) {
    // 12.5 gives 1250, and 1250 / 100 is 12.5 again, so it prints from whole units: 12, then
    // fraction 50 with its last zero dropped. 0.125 gives 12, which reads back as 0.12, and goes
    // on to the search below.
    const double hundredths = std::nearbyint(value * 100.0);
    if (hundredths / 100.0 == value) {
      const uint64_t units = static_cast<uint64_t>(std::fabs(hundredths));
      std::string text = value < 0 ? "-" : "";
      text += std::to_string(units / 100);
      const unsigned fraction = static_cast<unsigned>(units % 100);
      if (fraction != 0) {
        text += GetFormatSettings().decimal_separator;
        // The tens digit is written even when it is 0, as 0.05 needs it.
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
      }
      return text;
    }
  }
  // The fewest significant digits (up to 15) that read back as the value;
  // a value that needs more is shown at 15.
  // No fewer digits than the shortest text that reads back as the value
  // can: the search starts there. Each try is printf's "%.*e" (to_chars
  // with a precision rounds the same way), read back exactly.
  char buf[64];
  int precision = 1;
  {
    const auto shortest = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    int digits = 0;
    // Counts the digits of the mantissa only: 0.125 is written "1.25e-01", which makes three.
    for (const char* p = buf; p < shortest.ptr && *p != 'e'; ++p) digits += IsDigit(*p) ? 1 : 0;
    precision = std::clamp(digits, 1, 15);
  }
  std::to_chars_result printed{};
  for (;; ++precision) {
    // The precision argument counts the digits after the point, hence one less than the
    // significant digits. One byte of buf is held back for the terminator written below.
    printed = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::scientific,
                            precision - 1);
    // At 15 digits the text is taken without reading it back, which also ends the loop for values
    // that need 16 or 17.
    if (precision >= 15) break;
    double back = 0;
    const auto read = std::from_chars(buf, printed.ptr, back);
    if (read.ec == std::errc() && back == value) break;
  }
  *printed.ptr = '\0';
  // buf: "-d.ddde+XX"; split mantissa digits and exponent.
  const std::string sci = buf;
  const bool negative = sci[0] == '-';
  const size_t e = sci.find('e');
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i) {
    if (IsDigit(sci[i])) digits += sci[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // atoi takes the sign and leading zeros of the exponent: "-05" is -5.
  const int exponent = std::atoi(sci.c_str() + e + 1);
  const char decimal = GetFormatSettings().decimal_separator;
  std::string text = negative ? "-" : "";
  // Very large and very small values keep an exponent: 1e15 prints as 1E15 and 0.000001 as 1E-6,
  // while 0.00001 is still written out.
  if (exponent >= 15 || exponent < -5) {
    text += digits[0];
    if (digits.size() > 1) text += decimal + digits.substr(1);
    text += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    text += "0";
    text += decimal;
    // The exponent says how many zeros precede the digits: 0.00125 has digits 125 and exponent -3,
    // so two zeros go in between.
    text += std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    // The number of digits before the separator. 3.14159 has exponent 0 and splits after one
    // digit; 2e13 has a single digit and is filled up with 13 zeros.
    const size_t point = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= point) {
      text += digits + std::string(point - digits.size(), '0');
    } else {
      text += digits.substr(0, point) + decimal + digits.substr(point);
    }
  }
  return text;
}

std::string DateToStr(TDateTime d) {
  return FormatDateTime(GetFormatSettings().short_date_format, d);
}

std::string DateTimeToStr(TDateTime d) {
  const FormatSettings& fs = GetFormatSettings();
  std::string text = FormatDateTime(fs.short_date_format, d);
  // At midnight the time is left out, so a plain date prints without one. The blank is what
  // ParseShortDate expects before a time.
  if (core::SplitDay(d).ms != 0) text += " " + FormatDateTime(fs.long_time_format, d);
  return text;
}

}  // namespace nrw

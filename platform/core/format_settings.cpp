// The run's locale, date patterns and number patterns.
//
// FormatFloat hands ICU the value as a decimal number taken at 15
// significant digits (platform/core/decimal_digits.h), never the binary
// double, and lets ICU round it half away from zero (kRoundHalfUp) to the
// pattern: 2.675 prints as "2,68" although the double is 2.67499999...
// Formatters are built once per pattern and dropped when the settings change.
#include "nrw/format_settings.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "nrw/variant.h"
#include "platform/core/blanks.h"
#include "platform/core/day_split.h"
#include "platform/core/decimal_digits.h"
#include "platform/core/rounded_digits.h"
#include "platform/core/utf8.h"
#include "platform/core/zero_pad.h"

namespace nrw {

namespace {

std::string Utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

icu::Locale IcuLocale(const std::string& id) {
  icu::Locale loc(id.c_str());
  if (loc.isBogus() || id.empty()) throw Exception(nrw::Tr("Unknown locale '%1'", id));
  return loc;
}

// ICU accepts any id, falling back to its root data; a locale is known when
// ICU has data for its language.
bool KnownLanguage(const icu::Locale& loc) {
  int32_t count = 0;
  const icu::Locale* available = icu::Locale::getAvailableLocales(count);
  for (int32_t i = 0; i < count; ++i) {
    if (std::string(available[i].getLanguage()) == loc.getLanguage()) return true;
  }
  return false;
}

// One byte for a separator symbol of ICU; the no-break spaces some locales
// group with become a blank, other non-ASCII symbols the given fallback.
char SeparatorByte(const icu::UnicodeString& symbol, char fallback) {
  if (symbol.length() == 1) {
    const char16_t c = symbol.charAt(0);
    if (c < 0x80) return static_cast<char>(c);
    if (c == 0x00A0 || c == 0x202F || c == 0x2009) return ' ';
    if (c == 0x2019) return '\'';
  }
  return fallback;
}

void FillMonthNames(FormatSettings& fs, const icu::Locale& loc, bool lower) {
  UErrorCode status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(loc, status);
  if (U_FAILURE(status)) throw Exception(nrw::Tr("No month names for the locale '%1'", fs.locale));
  int32_t count = 0;
  const icu::UnicodeString* wide =
      symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
  for (int32_t i = 0; i < 12 && i < count; ++i) {
    icu::UnicodeString name(wide[i]);
    if (lower) name.toLower(loc);
    fs.long_month_names[static_cast<size_t>(i)] = Utf8(name);
  }
  const icu::UnicodeString* abbreviated = symbols.getMonths(
      count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
  for (int32_t i = 0; i < 12 && i < count; ++i) {
    icu::UnicodeString name(abbreviated[i]);
    if (lower) name.toLower(loc);
    std::string text = Utf8(name);
    if (!text.empty() && text.back() == '.') text.pop_back();  // "jan." -> "jan"
    fs.short_month_names[static_cast<size_t>(i)] = text;
  }
}

// Plain ASCII text maps its case the same in every locale but the Turkic
// ones (dotted and dotless i) and Lithuanian.
bool PlainAsciiCase(const icu::Locale& loc) {
  const std::string language = loc.getLanguage();
  return language != "tr" && language != "az" && language != "lt";
}

// The run's settings. They are set before a print starts and only read
// while it runs (by the reports of its parts at once): reading takes no lock.
// Each thread builds the formatters it uses for the settings of its
// generation.
struct LocaleState {
  std::mutex mutex;  // SetFormatSettings against SetFormatSettings
  FormatSettings settings = FormatSettings::PtBR();
  icu::Locale locale{"pt_BR"};
  bool plain_ascii_case = true;  // PlainAsciiCase(locale)
  std::atomic<uint64_t> generation{0};
};

// A thread's number formatters, for one generation of the settings.
struct ThreadFormats {
  uint64_t generation = ~uint64_t{0};
  std::map<std::string, std::unique_ptr<icu::DecimalFormat>> number_formats;
};

LocaleState& State() {
  static LocaleState state;
  return state;
}

icu::DecimalFormat& NumberFormat(const LocaleState& st, const std::string& pattern) {
  thread_local ThreadFormats mine;
  const uint64_t generation = st.generation.load(std::memory_order_acquire);
  if (mine.generation != generation) {
    mine.number_formats.clear();
    mine.generation = generation;
  }
  auto found = mine.number_formats.find(pattern);
  if (found != mine.number_formats.end()) return *found->second;
  UErrorCode status = U_ZERO_ERROR;
  auto symbols = std::make_unique<icu::DecimalFormatSymbols>(st.locale, status);
  if (U_FAILURE(status)) {
    throw Exception(nrw::Tr("No number symbols for the locale '%1'", st.settings.locale));
  }
  const icu::UnicodeString decimal(static_cast<char16_t>(st.settings.decimal_separator));
  const icu::UnicodeString grouping(static_cast<char16_t>(st.settings.thousand_separator));
  symbols->setSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, decimal);
  symbols->setSymbol(icu::DecimalFormatSymbols::kMonetarySeparatorSymbol, decimal);
  symbols->setSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, grouping);
  symbols->setSymbol(icu::DecimalFormatSymbols::kMonetaryGroupingSeparatorSymbol, grouping);
  symbols->setSymbol(icu::DecimalFormatSymbols::kMinusSignSymbol, icu::UnicodeString(u'-'));
  auto format = std::make_unique<icu::DecimalFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                     symbols.release(), status);
  if (U_FAILURE(status)) {
    throw ConvertError(nrw::Tr("'%1' is not a valid number format", pattern));
  }
  format->setRoundingMode(icu::DecimalFormat::kRoundHalfUp);
  format->setMinimumGroupingDigits(1);
  if (mine.number_formats.size() >= 64) mine.number_formats.clear();
  return *mine.number_formats.emplace(pattern, std::move(format)).first->second;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

}  // namespace

FormatSettings FormatSettings::PtBR() {
  FormatSettings fs;
  FillMonthNames(fs, icu::Locale("pt_BR"), true);
  return fs;
}

FormatSettings FormatSettings::ForLocale(const std::string& icu_locale) {
  const icu::Locale loc = IcuLocale(icu_locale);
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(loc, status);
  if (U_FAILURE(status) || !KnownLanguage(loc)) {
    throw Exception(nrw::Tr("Unknown locale '%1'", icu_locale));
  }
  FormatSettings fs;
  fs.locale = loc.getName();
  fs.decimal_separator =
      SeparatorByte(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), '.');
  fs.thousand_separator =
      SeparatorByte(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), ' ');
  if (fs.thousand_separator == fs.decimal_separator) fs.thousand_separator = ' ';
  fs.date_separator = '/';
  fs.short_date_format = fs.locale == "en_US" ? "mm/dd/yyyy" : "dd/mm/yyyy";
  fs.long_time_format = "hh:nn:ss";
  FillMonthNames(fs, loc, std::string(loc.getLanguage()) == "pt");
  return fs;
}

const FormatSettings& GetFormatSettings() { return State().settings; }

void SetFormatSettings(const FormatSettings& settings) {
  LocaleState& st = State();
  FormatSettings fs = settings;
  const icu::Locale loc = IcuLocale(fs.locale);
  if (fs.long_month_names[0].empty() || fs.short_month_names[0].empty()) {
    FillMonthNames(fs, loc, std::string(loc.getLanguage()) == "pt");
  }
  std::lock_guard lock(st.mutex);
  st.settings = std::move(fs);
  st.locale = loc;
  st.plain_ascii_case = PlainAsciiCase(loc);
  st.generation.fetch_add(1, std::memory_order_release);
}

// Pattern letters are read without regard to case; a run longer than its
// longest form is read as several ("ddd" is "dd" then "d"); "m" or "mm" after
// an hour (with only non-letters between) is the minute; a quote without
// its closing quote runs to the end of the pattern.
std::string FormatDateTime(const std::string& pattern, TDateTime d) {
  const FormatSettings& fs = GetFormatSettings();
  const core::DaySplit split = core::SplitDay(d);
  int year, month, day;
  DecodeDate(d, year, month, day);
  const int64_t hour = split.ms / 3'600'000, minute = split.ms / 60'000 % 60,
                second = split.ms / 1000 % 60, milli = split.ms % 1000;
  std::string out;
  bool after_hour = false;  // "m" right after an hour means minutes ("hh:mm")
  // A blank of the pattern next to a quoted literal's own edge blank merges
  // with it: d " de " mmmm gives "5 de julho", not "5  de  julho".
  bool literal_blank = false;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '"' || c == '\'') {
      const size_t close = pattern.find(c, i + 1);
      const size_t end = close == std::string::npos ? pattern.size() : close;
      std::string_view literal = std::string_view(pattern).substr(i + 1, end - i - 1);
      if (!literal.empty() && literal.front() == ' ' && !out.empty() && out.back() == ' ') {
        literal.remove_prefix(1);
      }
      out += literal;
      literal_blank = !literal.empty() && literal.back() == ' ';
      i = close == std::string::npos ? pattern.size() : close + 1;
      continue;
    }
    if (c == ' ' && literal_blank) {  // merges with the literal's closing blank
      literal_blank = false;
      ++i;
      continue;
    }
    literal_blank = false;
    const char letter = Lower(c);
    size_t run = 1;
    while (i + run < pattern.size() && Lower(pattern[i + run]) == letter) ++run;
    switch (letter) {
      case 'd':
        run = run >= 2 ? 2 : 1;
        core::AppendZeroPadded(out, day, run == 2 ? 2 : 1);
        break;
      case 'm':
        if (after_hour) {
          run = run >= 2 ? 2 : 1;
          core::AppendZeroPadded(out, minute, run == 2 ? 2 : 1);
        } else if (run >= 4) {
          run = 4;
          out += fs.long_month_names[static_cast<size_t>(month - 1)];
        } else if (run == 3) {
          out += fs.short_month_names[static_cast<size_t>(month - 1)];
        } else {
          core::AppendZeroPadded(out, month, run == 2 ? 2 : 1);
        }
        break;
      case 'y':
        // "y" and "yy" give two digits, three or four give the full year.
        if (run > 4) run = 4;
        if (run <= 2)
          core::AppendZeroPadded(out, year % 100, 2);
        else
          core::AppendZeroPadded(out, year, 4);
        break;
      case 'h':
        run = run >= 2 ? 2 : 1;
        core::AppendZeroPadded(out, hour, run == 2 ? 2 : 1);
        break;
      case 'n':
        run = run >= 2 ? 2 : 1;
        core::AppendZeroPadded(out, minute, run == 2 ? 2 : 1);
        break;
      case 's':
        run = run >= 2 ? 2 : 1;
        core::AppendZeroPadded(out, second, run == 2 ? 2 : 1);
        break;
      case 'z':
        run = run >= 3 ? 3 : 1;
        core::AppendZeroPadded(out, milli, run == 3 ? 3 : 1);
        break;
      default:
        run = 1;
        out += c;
        break;
    }
    if (letter == 'h') {
      after_hour = true;
    } else if ((letter >= 'a' && letter <= 'z')) {
      after_hour = false;
    }
    i += run;
  }
  return out;
}

namespace {

// The plain patterns "0", "#,##0", each optionally with ".0" to ".000...0"
// (up to 15 zeros): whether grouped and the decimals; false for any other.
bool PlainPattern(const std::string& pattern, bool& grouped, int& decimals) {
  std::string_view rest(pattern);
  grouped = rest.substr(0, 5) == "#,##0";
  if (grouped) {
    rest.remove_prefix(5);
  } else if (rest.substr(0, 1) == "0") {
    rest.remove_prefix(1);
  } else {
    return false;
  }
  decimals = 0;
  if (rest.empty()) return true;
  if (rest.front() != '.' || rest.size() < 2 || rest.size() > 16) return false;
  for (char c : rest.substr(1)) {
    if (c != '0') return false;
  }
  decimals = static_cast<int>(rest.size()) - 1;
  return true;
}

bool IsAsciiByte(char c) { return static_cast<unsigned char>(c) < 0x80; }

// FormatFloat of a plain pattern without ICU (for speed: every amount of a
// receipt prints through "#,##0.00"). The digits are the ones ICU is handed
// (15 significant digits) rounded half away from zero as it rounds them; a
// value that rounds to zero has no sign. Returns false where ICU decides
// (other patterns, very large or non-finite values, separators that are not
// ASCII).
bool FormatPlain(const std::string& pattern, double value, const FormatSettings& fs,
                 std::string& out) {
  bool grouped = false;
  int decimals = 0;
  if (!std::isfinite(value) || std::fabs(value) >= 1e15 || !PlainPattern(pattern, grouped, decimals) ||
      !IsAsciiByte(fs.decimal_separator) || !IsAsciiByte(fs.thousand_separator)) {
    return false;
  }
  core::RoundedDigits d;
  if (!core::RoundFifteen(value, decimals, d)) return false;
  const std::string_view integer =
      d.integer_size == 0 ? std::string_view("0") : std::string_view(d.integer, d.integer_size);
  out.clear();
  if (d.negative) out += '-';
  for (size_t i = 0; i < integer.size(); ++i) {
    if (grouped && i > 0 && (integer.size() - i) % 3 == 0) out += fs.thousand_separator;
    out += integer[i];
  }
  if (decimals > 0) {
    out += fs.decimal_separator;
    out.append(d.fraction, static_cast<size_t>(d.fraction_size));
  }
  return true;
}

}  // namespace

std::string FormatFloat(const std::string& pattern, double value) {
  const LocaleState& st = State();
  std::string plain;
  if (FormatPlain(pattern, value, st.settings, plain)) return plain;
  icu::DecimalFormat& format = NumberFormat(st, pattern);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out;
  if (std::isfinite(value)) {
    const std::string decimal = core::FifteenDigitText(value);
    icu::Formattable number(icu::StringPiece(decimal.c_str()), status);
    if (U_SUCCESS(status)) format.format(number, out, status);
  } else {
    format.format(value, out);
  }
  if (U_FAILURE(status)) {
    throw ConvertError(nrw::Tr("Cannot format %1 with '%2'", FloatToStr(value), pattern));
  }
  std::string text = Utf8(out);
  // A value that rounds to zero prints without its sign ("-0,001" -> "0,00").
  if (std::isfinite(value) && !text.empty() && text[0] == '-' &&
      text.find_first_of("123456789") == std::string::npos) {
    text.erase(0, 1);
  }
  return text;
}

namespace {

// Case mapping in the run's locale. Plain ASCII text is mapped byte by byte
// where the locale allows it, other text by ICU with the run's locale (for
// speed: the amount in words is lowered for every line of a receipt). A
// malformed byte becomes U+FFFD, one for each byte (platform/core/utf8.h).
std::string MapCase(const std::string& text, bool upper) {
  const LocaleState& st = State();
  bool ascii = st.plain_ascii_case;
  for (size_t i = 0; ascii && i < text.size(); ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
  if (ascii) {
    std::string out = text;
    for (char& c : out) {
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8::Valid(text));
  if (upper) {
    s.toUpper(st.locale);
  } else {
    s.toLower(st.locale);
  }
  return Utf8(s);
}

}  // namespace

std::string AnsiLowerCase(const std::string& text) { return MapCase(text, false); }

std::string AnsiUpperCase(const std::string& text) { return MapCase(text, true); }

std::string Trim(const std::string& text) { return std::string(text::TrimBlanks(text)); }

std::string TrimLeft(const std::string& text) {
  size_t begin = 0;
  while (begin < text.size() && text::IsBlank(text[begin])) ++begin;
  return text.substr(begin);
}

}  // namespace nrw

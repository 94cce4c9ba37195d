// The shortcuts the core takes on its hot paths give the same text as the
// general routes they skip: the 15-digit form of a double against printf's
// "%.14e", plain number patterns against ICU's formatting, and plain ASCII
// case mapping against ICU's in locales where they could differ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core_test_support.h"
#include "nrw/format_settings.h"
#include "platform/core/decimal_digits.h"

namespace {

using nrw::AnsiLowerCase;
using nrw::AnsiUpperCase;
using nrw::FormatFloat;
using nrw::core::FifteenDigitText;

std::string Printf14(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", value);
  return buf;
}

TEST(FifteenDigitText, IsPrintfsScientificFormAtFourteenDecimals) {
  static const double kValues[] = {
      0.0, -0.0, 1.0, -1.0, 2.675, 1.005, 0.1, 0.3, 1234567.89, -1234567.5,
      999999999999.995, 1e15, 1e-5, 9.999999999999995, 0.5, 1e300, -1e-300,
      std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
      std::numeric_limits<double>::min(), 123456789012345678.0, 4.35, 0.045, 1e100};
  for (double v : kValues) EXPECT_EQ(FifteenDigitText(v), Printf14(v)) << Printf14(v);

  // A sweep over amounts in cents and over raw bit patterns, ties included.
  for (int cents = -200000; cents <= 200000; cents += 7) {
    const double v = cents / 100.0 + 0.005;
    ASSERT_EQ(FifteenDigitText(v), Printf14(v)) << cents;
  }
  uint64_t bits = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    bits ^= bits << 13;
    bits ^= bits >> 7;
    bits ^= bits << 17;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    ASSERT_EQ(FifteenDigitText(v), Printf14(v)) << bits;
  }
}

TEST(FormatFloat, PlainPatternsPrintAsICUPrintsThem) {
  nrw::test::LocaleGuard guard;
  // A pattern with its negative form spelled out is the same pattern to ICU,
  // but not a plain one: it always takes the ICU route.
  static const char* const kPatterns[] = {"#,##0.00", "0.00", "#,##0", "0", "0.0", "#,##0.000"};
  static const double kValues[] = {0.0,      -0.0,        0.004,       -0.004,    0.005,
                                   -0.005,   2.675,       -2.675,      1.005,     999.995,
                                   1000.0,   -1234567.5,  12345678.125, 0.5,      -0.5,
                                   1.5,      2.5,         999999999999.995, 123456789012345.0,
                                   -99999.9999, 1e-7,     4.35,        0.045,     100000.0};
  for (const char* locale : {"pt_BR", "en_US", "fr_FR"}) {
    nrw::SetFormatSettings(nrw::FormatSettings::ForLocale(locale));
    for (const char* pattern : kPatterns) {
      const std::string icu = std::string(pattern) + ";-" + pattern;
      for (double v : kValues) {
        EXPECT_EQ(FormatFloat(pattern, v), FormatFloat(icu, v)) << locale << " " << pattern << " " << v;
      }
      for (int cents = -300000; cents <= 300000; cents += 37) {
        const double v = cents / 100.0 + (cents % 3) * 0.005;
        ASSERT_EQ(FormatFloat(pattern, v), FormatFloat(icu, v)) << locale << " " << pattern << " " << v;
      }
    }
  }
}

TEST(AnsiLowerCase, MapsPlainTextAsTheLocaleDoes) {
  nrw::test::LocaleGuard guard;
  static const struct {
    const char* locale;
    const char* in;
    const char* lower;
    const char* upper;
  } kCases[] = {
      {"pt_BR", "Dois MIL e Um Reais", "dois mil e um reais", "DOIS MIL E UM REAIS"},
      {"en_US", "Item 42: IOU", "item 42: iou", "ITEM 42: IOU"},
      // Turkish: the dotless and the dotted i.
      {"tr_TR", "ISTANBUL iz", "ıstanbul iz", "ISTANBUL İZ"},
      {"az_AZ", "BIR", "bır", "BIR"},
  };
  for (const auto& c : kCases) {
    nrw::SetFormatSettings(nrw::FormatSettings::ForLocale(c.locale));
    EXPECT_EQ(AnsiLowerCase(c.in), c.lower) << c.locale << " " << c.in;
    EXPECT_EQ(AnsiUpperCase(c.in), c.upper) << c.locale << " " << c.in;
  }
}

}  // namespace

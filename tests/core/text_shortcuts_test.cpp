// The shortcuts the core takes on its hot paths give the same text as the
// general routes they skip: the 15-digit form of a double against printf's
// "%.14e", zero-padded integers against printf's "%0*lld", plain number
// patterns against ICU's formatting, plain ASCII case mapping against ICU's
// in locales where they could differ, and the amount in words and masked
// numbers kept from the calls before only for the same inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core_test_support.h"
#include "nrw/format_settings.h"
#include "nrw/datetime.h"
#include "nrw/utils.h"
#include "platform/core/decimal_digits.h"
#include "platform/core/zero_pad.h"

namespace {

using nrw::AnsiLowerCase;
using nrw::AnsiUpperCase;
using nrw::FormatFloat;
using nrw::core::FifteenDigitText;

// One digit before the point and 14 after it make 15 significant digits. The longest result, with
// a sign and a three-digit exponent, has 22 characters and fits the buffer.
std::string Printf14(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", value);
  return buf;
}

TEST(FifteenDigitText, IsPrintfsScientificFormAtFourteenDecimals) {
  // Both zeros are here because printf keeps the sign of -0.0, and the smallest and largest
  // doubles because their exponents have three digits.
  static const double kValues[] = {
      0.0, -0.0, 1.0, -1.0, 2.675, 1.005, 0.1, 0.3, 1234567.89, -1234567.5,
      999999999999.995, 1e15, 1e-5, 9.999999999999995, 0.5, 1e300, -1e-300,
      std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
      std::numeric_limits<double>::min(), 123456789012345678.0, 4.35, 0.045, 1e100};
  for (double v : kValues) EXPECT_EQ(FifteenDigitText(v), Printf14(v)) << Printf14(v);

  // A sweep over amounts in cents and over raw bit patterns, ties included.
  for (int cents = -200000; cents <= 200000; cents += 7) {
    // Half a cent on top of whole cents puts a 5 in the third decimal: -200000 cents give
    // -1999.995. Few of these values are exact in binary, so the shortcut has to round what is
    // really stored.
    const double v = cents / 100.0 + 0.005;
    ASSERT_EQ(FifteenDigitText(v), Printf14(v)) << cents;
  }
  // A fixed seed gives the same values on every run. It must not be zero, because the shifts and
  // exclusive ors below would then give zero forever.
  uint64_t bits = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    bits ^= bits << 13;
    bits ^= bits >> 7;
    bits ^= bits << 17;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // Arbitrary bits can also form an infinity or a NaN, which have no digits to compare.
    if (!std::isfinite(v)) continue;
    ASSERT_EQ(FifteenDigitText(v), Printf14(v)) << bits;
  }
}

TEST(AppendZeroPadded, IsPrintfsZeroPaddedInteger) {
  // INT64_MIN has no positive counterpart in 64 bits, so code that simply negates the value before
  // writing its digits would overflow on it.
  static const int64_t kValues[] = {0, 5, -5, 42, -42, 999, 1000, -1000, 2024, 12345,
                                    -123456, INT64_MAX, INT64_MIN};
  for (int64_t v : kValues) {
    // The width includes the sign, so -5 at width 4 is "-005". It is a minimum and cuts nothing:
    // 12345 at width 2 keeps all five digits.
    for (int width : {0, 1, 2, 3, 4, 6}) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
      // Starts with text in it, to show that the digits are appended and what was there stays.
      std::string out = "x";
      nrw::core::AppendZeroPadded(out, v, width);
      EXPECT_EQ(out, std::string("x") + buf) << v << " width " << width;
    }
  }
}

TEST(DateToISO, WritesTheTimeOnlyWhenThereIsOne) {
  static const struct {
    int y, m, d, h, n, s, ms;
    // A midnight value gives the date alone, and milliseconds appear only when they are not zero.
    // The year is filled up to four digits, so 123 becomes "0123".
    const char* iso;
  } kCases[] = {
      {2024, 7, 5, 0, 0, 0, 0, "2024-07-05"},
      {1899, 12, 30, 0, 0, 0, 0, "1899-12-30"},
      {2024, 12, 31, 23, 59, 59, 0, "2024-12-31 23:59:59"},
      {2024, 1, 2, 3, 4, 5, 678, "2024-01-02 03:04:05.678"},
      {123, 4, 5, 0, 0, 0, 0, "0123-04-05"},
  };
  for (const auto& c : kCases) {
    const nrw::TDateTime d = nrw::EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms);
    EXPECT_EQ(nrw::DateToISO(d), c.iso) << c.iso;
  }
}

TEST(ValorPorExtenso, AnAmountRepeatedWithOtherWordsIsWrittenAgain) {
  EXPECT_EQ(nrw::ValorPorExtenso(2.0, "real", "reais"), "dois reais");
  // The same call again, which may be answered from the text kept before. The next line has the
  // same amount with other words, so a text looked up by amount alone would wrongly say "reais".
  EXPECT_EQ(nrw::ValorPorExtenso(2.0, "real", "reais"), "dois reais");
  EXPECT_EQ(nrw::ValorPorExtenso(2.0, "dólar", "dólares"), "dois dólares");
  EXPECT_EQ(nrw::ValorPorExtenso(1.0, "dólar", "dólares"), "um dólar");
  // Negative zero compares equal to zero and must be written without a minus.
  EXPECT_EQ(nrw::ValorPorExtenso(-0.0, "real", "reais"), "zero reais");
  // Below one unit only the cents are named, and the currency word does not appear.
  EXPECT_EQ(nrw::ValorPorExtenso(0.01, "real", "reais"), "um centavo");
}

TEST(NFormatStr, AKeptTextServesOnlyTheSameMaskNumberAndSeparators) {
  nrw::test::LocaleGuard guard;
  const std::string mask = "TR(9,2);MP(999.999.999,99);ED;FSM";
  EXPECT_EQ(nrw::nFormatStr(mask, nrw::Variant(1234.5)), "1.234,50");
  // The repeated call may use the kept text. Each call after it changes one thing, the number or
  // the mask, and must not get this text back.
  EXPECT_EQ(nrw::nFormatStr(mask, nrw::Variant(1234.5)), "1.234,50");
  EXPECT_EQ(nrw::nFormatStr(mask, nrw::Variant(int64_t{1234})), "1.234,00");
  EXPECT_EQ(nrw::nFormatStr("TR(9,2)", nrw::Variant(1234.5)), "1234,50");
  EXPECT_EQ(nrw::nFormatStr(mask, nrw::Variant(-1234.5)), "-1.234,50");
  // Mask and number are those of earlier calls and only the separators differ, so the kept text
  // must depend on the format settings too.
  nrw::SetFormatSettings(nrw::FormatSettings::ForLocale("en_US"));
  EXPECT_EQ(nrw::nFormatStr(mask, nrw::Variant(1234.5)), "1,234.50");
  // A mask without a picture has no separators of its own and takes the locale's decimal point
  // even without FSM.
  EXPECT_EQ(nrw::nFormatStr("TR(9,2)", nrw::Variant(1234.5)), "1234.50");
}

TEST(FormatFloat, PlainPatternsPrintAsICUPrintsThem) {
  nrw::test::LocaleGuard guard;
  // A pattern with its negative form spelled out is the same pattern to ICU,
  // but not a plain one: it always takes the ICU route.
  static const char* const kPatterns[] = {"#,##0.00", "0.00", "#,##0", "0", "0.0", "#,##0.000"};
  // Values that round to zero from below, such as -0.004, test whether both routes treat the minus
  // alike. Others, such as 999.995, can carry into a new digit and so into a new thousands group.
  static const double kValues[] = {0.0,      -0.0,        0.004,       -0.004,    0.005,
                                   -0.005,   2.675,       -2.675,      1.005,     999.995,
                                   1000.0,   -1234567.5,  12345678.125, 0.5,      -0.5,
                                   1.5,      2.5,         999999999999.995, 123456789012345.0,
                                   -99999.9999, 1e-7,     4.35,        0.045,     100000.0};
  for (const char* locale : {"pt_BR", "en_US", "fr_FR"}) {
    nrw::SetFormatSettings(nrw::FormatSettings::ForLocale(locale));
    for (const char* pattern : kPatterns) {
      // For "0.00" this gives "0.00;-0.00", so the same function is called twice and only the
      // route differs.
      const std::string icu = std::string(pattern) + ";-" + pattern;
      for (double v : kValues) {
        EXPECT_EQ(FormatFloat(pattern, v), FormatFloat(icu, v)) << locale << " " << pattern << " " << v;
      }
      for (int cents = -300000; cents <= 300000; cents += 37) {
        // The remainder has the sign of cents, so the addition moves away from zero by nothing,
        // half a cent or a whole cent: -299926 leaves -1 and gives -2999.265, a value on the edge
        // between two cents.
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
    // Both mappings start from the same mixed-case input, so letters already in the wanted case
    // are checked to stay as they are.
    EXPECT_EQ(AnsiLowerCase(c.in), c.lower) << c.locale << " " << c.in;
    EXPECT_EQ(AnsiUpperCase(c.in), c.upper) << c.locale << " " << c.in;
  }
}

}  // namespace

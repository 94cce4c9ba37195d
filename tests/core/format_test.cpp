// Locale settings, date patterns, number patterns and case mapping.
#include <gtest/gtest.h>

#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "nrw/format_settings.h"
#include "tests/core/core_test_support.h"

namespace nrw {
namespace {

using test::MessageOf;

TEST(FormatSettings, PtBRHasBrazilianSeparatorsAndMonthNames) {
  const FormatSettings fs = FormatSettings::PtBR();
  EXPECT_EQ(fs.locale, "pt_BR");
  EXPECT_EQ(fs.decimal_separator, ',');
  EXPECT_EQ(fs.thousand_separator, '.');
  EXPECT_EQ(fs.short_date_format, "dd/mm/yyyy");
  const char* const kMonths[] = {"janeiro", "fevereiro", "março",    "abril",
                                 "maio",    "junho",     "julho",    "agosto",
                                 "setembro", "outubro",  "novembro", "dezembro"};
  // The name arrays count from 0, so month number 7, julho, is at index 6.
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(fs.long_month_names[i], kMonths[i]) << i;
  EXPECT_EQ(fs.short_month_names[0], "jan");
  EXPECT_EQ(fs.short_month_names[11], "dez");
  // The default of the run.
  EXPECT_EQ(GetFormatSettings().long_month_names[6], "julho");
}

// en_US and de_DE differ in the order of day and month, yet both must give two-digit days and
// months, a four-digit year and slashes.
TEST(FormatSettings, ForLocaleReadsICU) {
  const FormatSettings us = FormatSettings::ForLocale("en_US");
  EXPECT_EQ(us.decimal_separator, '.');
  EXPECT_EQ(us.thousand_separator, ',');
  EXPECT_EQ(us.short_date_format, "mm/dd/yyyy");
  EXPECT_EQ(us.long_month_names[6], "July");
  const FormatSettings de = FormatSettings::ForLocale("de_DE");
  EXPECT_EQ(de.decimal_separator, ',');
  EXPECT_EQ(de.thousand_separator, '.');
  EXPECT_EQ(de.short_date_format, "dd/mm/yyyy");
  EXPECT_EQ(de.long_month_names[2], "März");
  const FormatSettings br = FormatSettings::ForLocale("pt_BR");
  // The names read from ICU must equal the ones PtBR() gives, so either way of getting the
  // settings prints the same dates.
  EXPECT_EQ(br.long_month_names, FormatSettings::PtBR().long_month_names);
  // An unknown name must raise an error rather than quietly yield some default locale.
  EXPECT_EQ(MessageOf<Exception>([] { FormatSettings::ForLocale("xx_YY"); }),
            "Unknown locale 'xx_YY'");
}

// Month 7 and minute 3 differ so that a mix-up of the two meanings of mm shows: it is the month in
// dd/mm but the minutes after hh. Quoted text is copied as it stands, and an unclosed quote runs
// to the end. In the first case blanks stand both inside and outside the quotes, yet only one is
// expected at each joint.
TEST(FormatDateTime, FollowsThePatternLanguage) {
  const TDateTime d = EncodeDateTime(2024, 7, 5, 8, 3, 9, 45);
  static const struct {
    const char* pattern;
    const char* out;
  } kCases[] = {
      {"d \" de \" mmmm \" de \" yyyy", "5 de julho de 2024"},
      {"dd/mm/yyyy", "05/07/2024"},
      {"d/m/yy", "5/7/24"},
      {"DD/MM/YYYY", "05/07/2024"},
      {"mmm", "jul"},
      {"mmmm", "julho"},
      {"hh:nn:ss", "08:03:09"},
      {"h:n:s", "8:3:9"},
      {"hh:mm", "08:03"},  // minutes right after the hour
      {"hh:nn:ss.zzz", "08:03:09.045"},
      {"z", "45"},
      {"'dia' dd", "dia 05"},
      {"\"mmmm\" mmmm", "mmmm julho"},
      {"yyyy-mm-dd", "2024-07-05"},
      {"'aberto", "aberto"},
      {"", ""},
      {"[x] d", "[x] 5"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FormatDateTime(c.pattern, d), c.out) << c.pattern;
}

// Ties are judged on the decimal value as written, not on its binary neighbour, so 2.675 gives
// 2,68. Rounding happens once: 1.004999 stays 1,00 and does not pass through 1.005. A carry can
// open a new group, as 999.995 does in becoming 1.000,00, and a negative that rounds to zero loses
// its sign.
TEST(FormatFloat, RoundsDecimalTiesAwayFromZero) {
  static const struct {
    const char* pattern;
    double in;
    const char* out;
  } kCases[] = {
      {"#,##0.00", 2.675, "2,68"},  // binary 2.67499999...
      {"#,##0.00", 1.005, "1,01"},
      {"#,##0.00", 0.125, "0,13"},
      {"#,##0.00", 0.135, "0,14"},
      {"#,##0.00", 2.665, "2,67"},
      {"#,##0.00", -2.675, "-2,68"},
      {"#,##0.00", 1.004999, "1,00"},
      {"#,##0.00", 1234.5, "1.234,50"},
      {"#,##0.00", -1234.5, "-1.234,50"},
      {"#,##0.00", 1234567.891, "1.234.567,89"},
      {"#,##0.00", 999.995, "1.000,00"},
      {"#,##0.00", 0, "0,00"},
      {"#,##0.00", -0.001, "0,00"},
      {"#,##0.00", 0.1 + 0.2, "0,30"},
      {"#,##0.00", 100, "100,00"},
      {"#,##0.00", 1e12, "1.000.000.000.000,00"},
      {"0.00", 1234.5, "1234,50"},
      {"#,##0", 2.5, "3"},
      {"#,##0", 3.5, "4"},
      {"#,##0.###", 1.23456, "1,235"},
      {"00000", 42, "00042"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatFloat(c.pattern, c.in), c.out) << c.pattern << " of " << c.in;
  }
}

// The settings are shared by the whole run, so the guard must be made before the first
// SetFormatSettings: it saves them when made and puts them back at the end of the test, even after
// a failure.
TEST(FormatFloat, UsesTheSeparatorsOfTheRun) {
  test::LocaleGuard guard;
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
  SetFormatSettings(FormatSettings::ForLocale("en_US"));
  // The comma and point in a pattern only mark grouping and the decimal place; the characters
  // printed come from the current settings.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1,234.50");
  FormatSettings custom = FormatSettings::PtBR();
  custom.thousand_separator = ' ';
  SetFormatSettings(custom);
  EXPECT_EQ(FormatFloat("#,##0.00", -1234567.5), "-1 234 567,50");
}

// An unclosed quote is an error in a number pattern, although FormatDateTime accepts one. The
// first of the two closing quotes in the message belongs to the pattern.
TEST(FormatFloat, RejectsAMalformedPattern) {
  EXPECT_EQ(MessageOf<ConvertError>([] { FormatFloat("#,##0.00'", 1.0); }),
            "'#,##0.00'' is not a valid number format");
}

// Each input goes through both functions, so the table also shows that text already in the wanted
// case comes back unchanged. Mapping only A to Z would miss the accented letters.
TEST(AnsiLowerCase, LowersAccentedCapitals) {
  static const struct {
    const char* in;
    const char* lower;
    const char* upper;
  } kCases[] = {
      {"ÁGUA", "água", "ÁGUA"},
      {"SÃO JOSÉ DOS CAMPOS", "são josé dos campos", "SÃO JOSÉ DOS CAMPOS"},
      {"AÇÃO Ê Ô Í Ú À Õ", "ação ê ô í ú à õ", "AÇÃO Ê Ô Í Ú À Õ"},
      {"Dois Mil Reais", "dois mil reais", "DOIS MIL REAIS"},
      {"três", "três", "TRÊS"},
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(AnsiLowerCase(c.in), c.lower) << c.in;
    EXPECT_EQ(AnsiUpperCase(c.in), c.upper) << c.in;
  }
}

// Tabs and line ends count as blanks, blanks inside the text stay, and a text of blanks alone
// becomes empty. TrimLeft leaves the tail as it was.
TEST(Trim, RemovesBlanksAtTheEnds) {
  static const struct {
    const char* in;
    const char* both;
    const char* left;
  } kCases[] = {{"  a b  ", "a b", "a b  "},
                {"\t\r\n x \n", "x", "x \n"},
                {"", "", ""},
                {"   ", "", ""},
                {"abc", "abc", "abc"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(Trim(c.in), c.both) << "'" << c.in << "'";
    EXPECT_EQ(TrimLeft(c.in), c.left) << "'" << c.in << "'";
  }
}

}  // namespace
}  // namespace nrw

// Variant readings of every kind and the strict text conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "nrw/exception.h"
#include "nrw/variant.h"
#include "tests/core/core_test_support.h"

namespace nrw {
namespace {

using test::MessageOf;

// Used for the failure messages of the table test, not as an expected value.
const char* KindName(VarType t) {
  switch (t) {
    case VarType::Null: return "null";
    case VarType::Boolean: return "boolean";
    case VarType::Integer: return "integer";
    case VarType::Float: return "float";
    case VarType::DateTime: return "date";
    case VarType::Text: return "text";
  }
  // Reached only by a value outside the enumerators; the function must still return something
  // then.
  return "?";
}

// Every kind read every way; "!" marks a reading that raises ConvertError.
struct Reading {
  Variant value;
  // There is no "!" for this column: the test calls AsString directly, so a throw there fails it.
  const char* as_string;
  const char* as_int;    // decimal text of AsInt64, or "!"
  const char* as_float;  // FloatToStr of AsFloat, or "!"
  const char* as_bool;   // "1", "0" or "!"
  const char* as_date;   // DateToISO of AsDateTime, or "!"
};

// Turns a refusal into text so that one table can hold both outcomes. Other exceptions pass
// through and fail the test, which also fixes the type that a failed reading must raise.
std::string Try(const std::function<std::string()>& read) {
  try {
    return read();
  } catch (const ConvertError&) {
    return "!";
  }
}

// Null reads as zero in the numeric forms, but an empty text is refused there. Numbers read as
// dates are days from 1899-12-30, so 42 is 1900-02-10. Fractions follow the number line below zero
// as well: -2.5 is two and a half days back, 1899-12-27 12:00. A numeric text such as "12" is not
// taken as a day count.
TEST(Variant, EveryKindReadsEveryWay) {
  const Reading kCases[] = {
      {Variant(), "", "0", "0", "0", "1899-12-30"},
      {Variant(true), "True", "1", "1", "1", "!"},
      {Variant(false), "False", "0", "0", "0", "!"},
      {Variant(42), "42", "42", "42", "1", "1900-02-10"},
      {Variant(int64_t{-7}), "-7", "-7", "-7", "1", "1899-12-23"},
      {Variant(0), "0", "0", "0", "0", "1899-12-30"},
      {Variant(13.5), "13,5", "14", "13,5", "1", "1900-01-12 12:00:00"},
      {Variant(12.5), "12,5", "12", "12,5", "1", "1900-01-11 12:00:00"},
      {Variant(-2.5), "-2,5", "-2", "-2,5", "1", "1899-12-27 12:00:00"},
      {Variant(0.0), "0", "0", "0", "0", "1899-12-30"},
      {Variant(EncodeDate(2024, 7, 5)), "05/07/2024", "45478", "45478", "1", "2024-07-05"},
      {Variant(EncodeDateTime(2024, 7, 5, 8, 30, 0, 0)), "05/07/2024 08:30:00", "45478",
       "45478,3541666667", "1", "2024-07-05 08:30:00"},
      {Variant("12"), "12", "12", "12", "1", "!"},
      {Variant(" -12 "), " -12 ", "-12", "-12", "1", "!"},
      {Variant("2,5"), "2,5", "!", "2,5", "1", "!"},
      {Variant("1.5"), "1.5", "!", "1,5", "1", "!"},
      {Variant("true"), "true", "!", "!", "1", "!"},
      {Variant("FALSE"), "FALSE", "!", "!", "0", "!"},
      {Variant("05/07/2024"), "05/07/2024", "!", "!", "!", "2024-07-05"},
      {Variant("2024-07-05"), "2024-07-05", "!", "!", "!", "2024-07-05"},
      {Variant(""), "", "!", "!", "!", "!"},
      {Variant("abc"), "abc", "!", "!", "!", "!"},
  };
  for (const auto& c : kCases) {
    const Variant& v = c.value;
    const std::string name = std::string(KindName(v.Type())) + " '" + c.as_string + "'";
    EXPECT_EQ(v.AsString(), c.as_string) << name;
    EXPECT_EQ(Try([&] { return std::to_string(v.AsInt64()); }), c.as_int) << name;
    // Comparing through FloatToStr limits the check to 15 significant digits, which lets 08:30 on
    // day 45478 be written as 45478,3541666667. It also ties the table to a locale with a decimal
    // comma.
    EXPECT_EQ(Try([&] { return FloatToStr(v.AsFloat()); }), c.as_float) << name;
    EXPECT_EQ(Try([&] { return std::string(v.AsBoolean() ? "1" : "0"); }), c.as_bool) << name;
    EXPECT_EQ(Try([&] { return DateToISO(v.AsDateTime()); }), c.as_date) << name;
  }
}

// A half goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, where std::round would give 3
// and 4. Code that changes the rounding call must keep this.
TEST(Variant, FloatToIntegerRoundsHalfToEven) {
  static const struct {
    double in;
    int64_t out;
  } kCases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2},
                {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.6, -3}, {1e15, 1000000000000000}};
  for (const auto& c : kCases) {
    EXPECT_EQ(Variant(c.in).AsInt64(), c.out) << c.in;
    // The narrowing cast changes a value that does not fit an int, so 1e15 is left out of the
    // 32-bit check.
    if (c.out == static_cast<int>(c.out)) {
      EXPECT_EQ(Variant(c.in).AsInteger(), c.out) << c.in;
    }
  }
  // The range has to be tested before the cast, because converting a double outside the target
  // range, or NaN, to an integer is undefined in C++.
  EXPECT_EQ(MessageOf<ConvertError>([] { Variant(1e300).AsInt64(); }),
            "1E300 is out of the integer range");
  EXPECT_EQ(MessageOf<ConvertError>([] { Variant(std::nan("")).AsInt64(); }),
            "NAN is out of the integer range");
}

TEST(Variant, AsIntegerChecksThe32BitRange) {
  EXPECT_EQ(Variant(int64_t{2147483647}).AsInteger(), 2147483647);
  // Written as a subtraction because 2147483648 is no int literal, so negating it would give a
  // wider type.
  EXPECT_EQ(Variant(int64_t{-2147483648LL}).AsInteger(), -2147483647 - 1);
  EXPECT_EQ(MessageOf<ConvertError>([] { Variant(int64_t{2147483648LL}).AsInteger(); }),
            "2147483648 is out of the integer range");
  // A text is refused by the text conversion and is quoted in the message, whereas the integer
  // above is refused by the range check and stands bare. The same text is fine for AsInt64.
  EXPECT_EQ(MessageOf<ConvertError>([] { Variant("2147483648").AsInteger(); }),
            "'2147483648' is not a valid integer value");
  EXPECT_EQ(Variant("2147483648").AsInt64(), 2147483648LL);
}

// One table drives the three entry points so that they cannot drift apart: TryStrToInt reports,
// StrToIntDef falls back and StrToInt throws. Digits are plain decimal ASCII: "007" is 7 rather
// than octal, and hexadecimal, exponents and Arabic digits are refused.
TEST(StrToInt, AcceptsOnlyBlanksAndOneSignAroundDigits) {
  static const struct {
    const char* text;
    bool ok;
    int value;
  } kCases[] = {
      {"0", true, 0},        {"12", true, 12},         {" 12", true, 12},
      {"12 ", true, 12},     {"\t12\t", true, 12},     {"+12", true, 12},
      {"-12", true, -12},    {" -12 ", true, -12},     {"007", true, 7},
      {"-0", true, 0},       {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"", false, 0},        {" ", false, 0},          {"-", false, 0},
      {"+", false, 0},       {"1.5", false, 0},        {"1,5", false, 0},
      {"12a", false, 0},     {"a12", false, 0},        {"1 2", false, 0},
      {"- 12", false, 0},    {"--12", false, 0},       {"+-12", false, 0},
      {"1e3", false, 0},     {"0x1F", false, 0},       {"$1F", false, 0},
      {"2147483648", false, 0}, {"-2147483649", false, 0}, {"12-", false, 0},
      {"١٢", false, 0},
      // Only spaces and tabs around the digits: a line break is not a blank
      // of the value conversions (platform/core/blanks.h).
      {" 5\n", false, 0},   {"\r5", false, 0},        {"5\r\n", false, 0},
      {"\n", false, 0},
  };
  for (const auto& c : kCases) {
    // No row expects -99, so a default that comes back cannot be mistaken for a parsed value.
    int out = -99;
    EXPECT_EQ(TryStrToInt(c.text, out), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(StrToIntDef(c.text, -99), c.ok ? c.value : -99) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(out, c.value) << "'" << c.text << "'";
      EXPECT_EQ(StrToInt(c.text), c.value) << "'" << c.text << "'";
    } else {
      EXPECT_EQ(MessageOf<ConvertError>([&] { StrToInt(c.text); }),
                "'" + std::string(c.text) + "' is not a valid integer value");
    }
  }
}

// The minimum is one further from zero than the maximum, so a parser that gathers a positive
// int64_t and negates it at the end would overflow on it. Each bound must pass and the next value
// up must fail.
TEST(StrToInt64, CoversTheWholeRange) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(MessageOf<ConvertError>([] { StrToInt64("9223372036854775808"); }),
            "'9223372036854775808' is not a valid integer value");
  EXPECT_EQ(MessageOf<ConvertError>([] { StrToInt64("99999999999999999999"); }),
            "'99999999999999999999' is not a valid integer value");
}

// Comma and point are both decimal separators, but a text may hold just one of them, so "1.234,5"
// is refused rather than read with a thousands point. Digits may be missing on one side of the
// separator, not on both. "inf", "nan" and the overflowing "1e999" are refused, although strtod
// would return a value for each.
TEST(StrToFloat, AcceptsTheLocaleSeparatorOrAPoint) {
  static const struct {
    const char* text;
    bool ok;
    double value;
  } kCases[] = {
      {"2,5", true, 2.5},      {"2.5", true, 2.5},     {" -2,5 ", true, -2.5},
      {"+3", true, 3},         {",5", true, 0.5},      {"5,", true, 5},
      {"1e3", true, 1000},     {"1,5E-2", true, 0.015}, {"0", true, 0},
      {"1234,56", true, 1234.56},
      {"", false, 0},          {"abc", false, 0},      {"1.234,5", false, 0},
      {"1,2,3", false, 0},     {",", false, 0},        {"1e", false, 0},
      {"e5", false, 0},        {"1 5", false, 0},      {"inf", false, 0},
      {"nan", false, 0},       {"1e999", false, 0},    {"2,5x", false, 0},
      {"2,5\n", false, 0},    {"\r\n2,5", false, 0},  {"\t2,5 ", true, 2.5},
  };
  for (const auto& c : kCases) {
    double out = -99;
    EXPECT_EQ(TryStrToFloat(c.text, out), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(out, c.value) << "'" << c.text << "'";
    } else {
      EXPECT_EQ(MessageOf<ConvertError>([&] { StrToFloat(c.text); }),
                "'" + std::string(c.text) + "' is not a valid floating point value");
    }
  }
}

// The day comes first, so "05/07/2024" is 5 July. A two-digit year picks its century: 24 becomes
// 2024 and 99 becomes 1999. A time needs at least hours and minutes, and a date must exist, so 29
// February passes in 2024 and fails in 2023.
TEST(StrToDate, ReadsTheShortDateOrISOText) {
  static const struct {
    const char* text;
    const char* iso;  // nullptr: rejected
  } kCases[] = {
      {"05/07/2024", "2024-07-05"},
      {"5/7/2024", "2024-07-05"},
      {" 05/07/2024 ", "2024-07-05"},
      {"05/07/24", "2024-07-05"},
      {"05/07/99", "1999-07-05"},
      {"29/02/2024", "2024-02-29"},
      {"05/07/2024 08:30", "2024-07-05 08:30:00"},
      {"05/07/2024 08:30:15", "2024-07-05 08:30:15"},
      {"2024-07-05", "2024-07-05"},
      {"2024-07-05 08:30:15", "2024-07-05 08:30:15"},
      {"05/07/2024\n", nullptr},  // a line break is no blank of a value
      {"29/02/2023", nullptr},
      {"07/32/2024", nullptr},
      {"05-07-2024", nullptr},
      {"05/07/202", nullptr},
      {"05/07", nullptr},
      {"05/07/2024 8", nullptr},
      {"05/07/2024x", nullptr},
      {"", nullptr},
      {"hoje", nullptr},
  };
  for (const auto& c : kCases) {
    TDateTime out;
    EXPECT_EQ(TryStrToDate(c.text, out), c.iso != nullptr) << "'" << c.text << "'";
    // The output is looked at only after success; a refused text makes no promise about it here.
    if (c.iso) {
      EXPECT_EQ(DateToISO(out), c.iso) << "'" << c.text << "'";
      EXPECT_EQ(DateToISO(StrToDate(c.text)), c.iso) << "'" << c.text << "'";
    } else {
      EXPECT_EQ(MessageOf<ConvertError>([&] { StrToDate(c.text); }),
                "'" + std::string(c.text) + "' is not a valid date");
    }
  }
}

// Fifteen digits hide binary noise: 0.1 + 0.2 is 0.30000000000000004 as a double and prints as
// 0,3. The exponent form starts once the whole part needs more than 15 digits, as in 1,5E15, and
// for small values between 0,00001 and 1,25E-6. Negative zero loses its sign.
TEST(FloatToStr, IsTheShortestTextUpTo15Digits) {
  static const struct {
    double in;
    const char* out;
  } kCases[] = {
      {13.5, "13,5"},        {0.1, "0,1"},           {0.1 + 0.2, "0,3"},
      {-2.5, "-2,5"},        {30, "30"},             {1234567.891, "1234567,891"},
      {1e20, "1E20"},        {1.5e15, "1,5E15"},     {123456789012345, "123456789012345"},
      {0.0001, "0,0001"},    {0.00001, "0,00001"},   {1.25e-6, "1,25E-6"},
      {1.0 / 3.0, "0,333333333333333"},              {2.675, "2,675"},
      {-0.0, "0"},           {100, "100"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FloatToStr(c.in), c.out) << c.in;
}

// DateToStr drops a time even if there is one. DateTimeToStr leaves it out only at midnight, so
// its text does not show whether a midnight was meant.
TEST(DateTimeToStr, AddsTheTimeOnlyWhenThereIsOne) {
  EXPECT_EQ(DateToStr(EncodeDate(2024, 7, 5)), "05/07/2024");
  EXPECT_EQ(DateToStr(EncodeDateTime(2024, 7, 5, 10, 0, 0, 0)), "05/07/2024");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 7, 5)), "05/07/2024");
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 7, 5, 10, 2, 3, 0)), "05/07/2024 10:02:03");
}

TEST(Variant, FollowsTheLocaleOfTheRun) {
  // The conversions take no locale argument and read the settings in force, so the guard is
  // created before they are changed.
  test::LocaleGuard guard;
  SetFormatSettings(FormatSettings::ForLocale("en_US"));
  EXPECT_EQ(Variant(13.5).AsString(), "13.5");
  EXPECT_EQ(Variant("2.5").AsFloat(), 2.5);
  // The point is accepted in both locales, but the comma only where it is the decimal separator,
  // so a text valid under pt_BR can fail here.
  EXPECT_EQ(MessageOf<ConvertError>([] { Variant("2,5").AsFloat(); }),
            "'2,5' is not a valid floating point value");
  // The month now comes first: the same 5 July is written 07/05/2024.
  EXPECT_EQ(DateToISO(Variant("07/05/2024").AsDateTime()), "2024-07-05");
  EXPECT_EQ(Variant(EncodeDate(2024, 7, 5)).AsString(), "07/05/2024");
}

TEST(StrToDate, ReadsTheSeparatorOfTheShortDateFormat) {
  test::LocaleGuard guard;
  FormatSettings dotted = FormatSettings::PtBR();
  dotted.short_date_format = "dd.mm.yyyy";
  // The format and the separator field now disagree. Reading accepts either sign, while writing
  // follows the format and gives points; a hyphen belongs to neither and is refused.
  SetFormatSettings(dotted);  // date_separator still '/'
  EXPECT_EQ(DateToISO(StrToDate("05.07.2024")), "2024-07-05");
  EXPECT_EQ(DateToISO(StrToDate("05/07/2024")), "2024-07-05");
  EXPECT_EQ(DateToStr(EncodeDate(2024, 7, 5)), "05.07.2024");
  TDateTime out;
  EXPECT_FALSE(TryStrToDate("05-07-2024", out));
}

TEST(DateToStr, RejectsValuesOutsideTheCalendar) {
  EXPECT_EQ(MessageOf<ConvertError>([] { DateToStr(TDateTime(1e7)); }),
            "10000000 is not a valid date value");
  // NaN compares false with any bound, so a check written as "below the minimum or above the
  // maximum" would let it through. It has to be refused explicitly or by a test that the value
  // lies inside.
  EXPECT_EQ(MessageOf<ConvertError>([] { DateToStr(TDateTime(std::nan(""))); }),
            "NAN is not a valid date value");
}

}  // namespace
}  // namespace nrw

// nFormatStr: the amount and days masks of the receipt and the rules of the
// mask language (platform/core/mask.h).
#include <gtest/gtest.h>

#include "nrw/exception.h"
#include "nrw/utils.h"
#include "platform/core/mask.h"
#include "tests/core/core_test_support.h"

namespace nrw {
namespace {

using test::MessageOf;

// The picture inside MP(...) is 17 characters long, with 11 integer positions and 2 decimals, the
// same counts TR(11,2) gives. The literal widths and digit limits in the tests below come from
// here, so a change to this mask must be carried into them.
const char kAmount[] = "TR(11,2);AR;ED;FSM,JD;MP(99.999.999.99Z,ZZ)";
// Two integer positions and two decimals in a picture of 5 characters, so 2.5 comes out as "
// 2,50".
const char kDays[] = "TR(4,2);AR;ED;FSM,JD;MP(9Z,ZZ)";

// Right-justified in the picture's width.
std::string Right(const std::string& text, size_t width) {
  return std::string(width - text.size(), ' ') + text;
}

TEST(NFormatStr, AmountMaskIsRightJustifiedInThePictureWidth) {
  static const struct {
    // Numbers, texts and the empty Variant take the same mask. Text may use a comma or a point as
    // its decimal separator, and blank text or no value counts as zero.
    Variant value;
    // The expected text without its leading blanks, which the loop adds. Two rounding cases
    // matter: 2.675 must give 2,68 although its binary value lies just below the tie, and -0.004
    // rounds to zero and loses its sign.
    const char* shown;
  } kCases[] = {
      {Variant(1234.5), "1.234,50"},
      {Variant(0.0), "0,00"},
      {Variant(0.05), "0,05"},
      {Variant(0.5), "0,50"},
      {Variant(12.0), "12,00"},
      {Variant(999.999), "1.000,00"},
      {Variant(2.675), "2,68"},
      {Variant(1000000.0), "1.000.000,00"},
      {Variant(12345678.9), "12.345.678,90"},
      {Variant(99999999999.99), "99.999.999.999,99"},
      {Variant(-1234.5), "-1.234,50"},
      {Variant(-0.5), "-0,50"},
      {Variant(-0.004), "0,00"},
      {Variant(5), "5,00"},
      {Variant(int64_t{12345678901}), "12.345.678.901,00"},
      {Variant("1234,5"), "1.234,50"},
      {Variant("1234.5"), "1.234,50"},
      {Variant(""), "0,00"},
      {Variant("  "), "0,00"},
      {Variant(), "0,00"},
  };
  for (const auto& c : kCases) {
    const std::string text = nFormatStr(kAmount, c.value);
    EXPECT_EQ(text, Right(c.shown, 17)) << "value " << c.value.AsString();
  }
}

TEST(NFormatStr, DaysMaskShowsTwoIntegerPositions) {
  static const struct {
    Variant value;
    // Compared whole, blanks included. The sign uses up padding when there is some, as in "-2,50",
    // and otherwise widens the text: "-12,50" has 6 characters against the picture's 5, because
    // only digits count against the mask.
    const char* text;
  } kCases[] = {
      {Variant("30"), "30,00"},  {Variant("2,5"), " 2,50"}, {Variant("0"), " 0,00"},
      {Variant(2.5), " 2,50"},   {Variant(30.0), "30,00"},  {Variant(0.125), " 0,13"},
      {Variant(-2.5), "-2,50"},  {Variant(-12.5), "-12,50"}, {Variant(12), "12,00"},
      {Variant("29,999"), "30,00"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(nFormatStr(kDays, c.value), c.text) << "value " << c.value.AsString();
  }
}

TEST(NFormatStr, TooManyIntegerDigitsNameTheMaskAndValue) {
  // The message shows a number bare, but puts a value handed in as text between quotes, as the
  // next check does with '100'.
  EXPECT_EQ(MessageOf<ConvertError>([] { nFormatStr(kAmount, Variant(123456789012.0)); }),
            "The value 123456789012 does not fit the mask "
            "'TR(11,2);AR;ED;FSM,JD;MP(99.999.999.99Z,ZZ)': more than 11 integer digits");
  EXPECT_EQ(MessageOf<ConvertError>([] { nFormatStr(kDays, Variant("100")); }),
            "The value '100' does not fit the mask 'TR(4,2);AR;ED;FSM,JD;MP(9Z,ZZ)': more "
            "than 2 integer digits");
  // Digits are counted after rounding: 99.5 has two integer digits, but with no decimals it
  // becomes 100, which needs three. The message still shows the value as it was given.
  EXPECT_EQ(MessageOf<ConvertError>([] { nFormatStr("TR(2,0)", Variant(99.5)); }),
            "The value 99,5 does not fit the mask 'TR(2,0)': more than 2 integer digits");
  EXPECT_EQ(MessageOf<ConvertError>([] { nFormatStr(kDays, Variant("dois")); }),
            "'dois' is not a number for the mask 'TR(4,2);AR;ED;FSM,JD;MP(9Z,ZZ)'");
}

TEST(NFormatStr, EachSectionChangesTheText) {
  static const struct {
    // Without ED the thousands separators are left out, and without FSM the text fills the
    // picture's width. JD brings the padding back after FSM, and puts it between a literal prefix
    // and the number: for "R$ 9.99Z,ZZ" the number part is 8 wide, so "12,00" gets 3 blanks after
    // the prefix's own one. A Z position prints a zero where a 9 prints nothing, hence "001.234"
    // and ",50".
    const char* mask;
    double value;
    const char* text;
  } kCases[] = {
      {"TR(11,2);ED;FSM;MP(99.999.999.99Z,ZZ)", 1234.5, "1.234,50"},   // compact
      {"TR(11,2);ED;FSM;JD;MP(99.999.999.99Z,ZZ)", 1234.5, "         1.234,50"},
      {"TR(11,2);AR;MP(99.999.999.99Z,ZZ)", 1234.5, "          1234,50"},  // no ED
      {"TR(11,2)", 1234.5, "1234,50"},
      {"TR(11,0)", 1234.5, "1235"},
      {"ED;MP(999.999)", 1234.5, "1.235"},
      {"ED;MP(ZZZ.ZZZ)", 1234.0, "001.234"},
      {"ED;MP(9999,99)", 0.5, ",50"},
      {"ED;JD;MP(9999,99)", 0.5, "    ,50"},
      {"ED;FSM;MP(R$ 9.99Z,ZZ)", 12.0, "R$ 12,00"},
      {"ED;FSM;JD;MP(R$ 9.99Z,ZZ)", 12.0, "R$    12,00"},
      {"ED;FSM;JD;MP(R$ 9.99Z,ZZ)", -12.0, "R$   -12,00"},
      {"ed;fsm;jd;mp(9z,zz)", 2.5, " 2,50"},
      {"TR(4,2);AR;ED;FSM,JD;MP(9Z,ZZ);", 2.5, " 2,50"},
  };
  for (const auto& c : kCases) EXPECT_EQ(nFormatStr(c.mask, Variant(c.value)), c.text) << c.mask;
}

TEST(NFormatStr, FsmPrintsTheLocaleSeparators) {
  test::LocaleGuard guard;
  SetFormatSettings(FormatSettings::ForLocale("en_US"));
  EXPECT_EQ(nFormatStr(kAmount, Variant(1234.5)), Right("1,234.50", 17));
  // Without FSM the separators are the picture's own characters, so the same number keeps its
  // Brazilian form under en_US.
  EXPECT_EQ(nFormatStr("TR(11,2);ED;MP(99.999.999.99Z,ZZ)", Variant(1234.5)), "1.234,50");
  EXPECT_EQ(nFormatStr(kDays, Variant("2.5")), " 2.50");
}

TEST(NFormatStr, MalformedMasksAreNamed) {
  static const struct {
    // The value is 1.0 for every mask, which is a plain number, so the error can only come from
    // the mask itself.
    const char* mask;
    const char* why;
  } kCases[] = {
      {"", "the mask is empty"},
      {";", "the mask is empty"},
      {"TR(11,2;AR", "'(' without ')'"},
      {"TR(11,2))", "')' without '('"},
      {"XY", "unknown section 'XY'"},
      {"TR(a,2)", "'a' is not a digit count"},
      {"TR(11)", "TR needs (digits,decimals)"},
      {"TR(99,2)", "'99' is more than 30 digits"},
      {"MP()", "the picture MP() is empty"},
      {"MP", "'MP' needs its arguments in parentheses"},
      {"AR(1)", "'AR' takes no arguments"},
      {"AR;ar", "'AR' appears twice"},
      {"MP(ab)", "the picture 'ab' has no digit positions"},
      {"MP(99,9,9)", "the picture has two decimal separators"},
      {"MP(9,9.9)", "a thousands separator after the decimal separator"},
      {"TR(4,2);MP(9Z,ZZZ)", "TR gives 2 decimals but the picture has 3"},
      {"MP(9Z)x", "text after ')' in 'MP(9Z)x'"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MessageOf<ConvertError>([&] { nFormatStr(c.mask, Variant(1.0)); }),
              "Invalid mask '" + std::string(c.mask) + "': " + c.why)
        << c.mask;
  }
}

TEST(ParseMask, ParsesEachDistinctMaskOnce) {
  const auto first = core::ParseMask(kAmount);
  // What ParseMask returns is compared as a pointer and not by content: the second call must hand
  // back the very object of the first, while another mask gets another object.
  EXPECT_EQ(core::ParseMask(kAmount), first);
  EXPECT_NE(core::ParseMask(kDays), first);
  EXPECT_EQ(first->integer_digits, 11);
  EXPECT_EQ(first->decimals, 2);
  EXPECT_EQ(first->picture.size(), 17u);
}

}  // namespace
}  // namespace nrw

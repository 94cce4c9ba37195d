// FloatToStr at the ends of the double range and where the shortest text
// that reads back needs more than 15 digits (then 15 are shown).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "nrw/variant.h"

namespace nrw {
namespace {

TEST(FloatToStr, ShowsTheEndsOfTheRangeAndValuesPastFifteenDigits) {
  static const struct {
    double in;
    const char* out;
  } kCases[] = {
      {5e-324, "5E-324"},                                  // the least subnormal
      {DBL_MIN, "2,2250738585072E-308"},                   // 17 digits: shown at 15
      {DBL_MAX, "1,79769313486232E308"},
      {9007199254740993.0, "9,00719925474099E15"},         // 2^53 + 1 reads as 2^53
      {std::ldexp(1.0, -44), "5,6843418860808E-14"},       // a power of two, 17 digits
      {std::ldexp(1.0, 70), "1,18059162071741E21"},
      {1e23, "1E23"},                                      // not exact, yet one digit
      {8.41e21, "8,41E21"},
      {-123456.789, "-123456,789"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FloatToStr(c.in), c.out) << c.in;
}

// Amounts and day counts of whole hundredths, and values around them that
// are not: the same fewest digits either way.
TEST(FloatToStr, HundredthsAndTheValuesBesideThem) {
  static const struct {
    double in;
    const char* out;
  } kCases[] = {
      {15.0, "15"},
      {15.5, "15,5"},
      {-0.05, "-0,05"},
      {0.1, "0,1"},
      {1234567890.12, "1234567890,12"},
      {-99999999999.99, "-99999999999,99"},
      {9999999999999.99, "9999999999999,99"},
      {12345678901234.5, "12345678901234,5"},  // past the hundredths' shortcut
      {2.675, "2,675"},                          // a thousandth
      {0.1 + 0.2, "0,3"},                        // 17 digits: shown at 15
      {std::nextafter(15.5, 16.0), "15,5"},      // one bit off: 15 digits
      {0.005, "0,005"},
      {1e-5, "0,00001"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FloatToStr(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace nrw

// The allocation-free rounding of plain number patterns gives the digits of
// RoundDecimal, the general route, for every value and number of places it
// takes, and declines what it does not take.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "nrw/exception.h"
#include "platform/core/decimal_digits.h"
#include "platform/core/rounded_digits.h"

namespace {

using nrw::core::RoundDecimal;
using nrw::core::RoundedDigits;
using nrw::core::RoundFifteen;

// RoundFifteen's digits as RoundDecimal's texts, "-" prefixed when negative.
std::string Fast(double value, int decimals) {
  RoundedDigits d;
  if (!RoundFifteen(value, decimals, d)) return "(declined)";
  return std::string(d.negative ? "-" : "") + std::string(d.integer, d.integer_size) + "." +
         std::string(d.fraction, d.fraction_size);
}

std::string General(double value, int decimals) {
  const nrw::core::DecimalDigits d = RoundDecimal(value, decimals);
  return std::string(d.negative ? "-" : "") + d.integer + "." + d.fraction;
}

const double kEdges[] = {
    0.0, -0.0, 2.675, 1.005, 0.125, 0.5, 1.5, 2.5, -2.5, 999.995, 0.995, 9.995, 99.5, 0.1 + 0.2,
    1234.565, 1234.56, 12345678.9, 123456789012.345, 999999999999999.0, 999999999999999.4,
    999999999999999.9, 99999999999999.95, 9999999999999.995, 1e14, 1e-15, 4e-16, 5e-16, 6e-16,
    4.9999999999999996e-1, 0.49999999999999994, 1.0 / 3.0, 2.0 / 3.0, -0.001, -0.004, -0.005,
    -0.0049999999999999, 1e-300, DBL_MIN, DBL_MIN / 4, 5e-324, 0.1, 0.7, 1.15, 1.25, 1.35,
    8.675, 1.0000000000000002, 0.9999999999999999, 123.456789012345678, 4503599627370495.5 / 8,
    std::nextafter(1e15, 0.0),
};

TEST(RoundFifteen, EdgeValuesHaveTheGeneralDigitsAtEveryPlace) {
  for (double v : kEdges) {
    for (int decimals = 0; decimals <= 15; ++decimals) {
      EXPECT_EQ(Fast(v, decimals), General(v, decimals)) << v << " at " << decimals << " places";
      EXPECT_EQ(Fast(-v, decimals), General(-v, decimals)) << -v << " at " << decimals << " places";
    }
  }
}

TEST(RoundFifteen, ValuesAcrossTheRangeHaveTheGeneralDigits) {
  // Amounts in cents and in the odd binary fractions arithmetic leaves, and
  // doubles of any bits below 1e15, each at places 0 to 15.
  uint64_t state = 0x9e3779b97f4a7c15u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 40000; ++i) {
    const uint64_t r = next();
    double v = 0.0;
    switch (i % 4) {
      case 0:  // cents
        v = static_cast<double>(static_cast<int64_t>(r % 100000000000)) / 100.0;
        break;
      case 1:  // a sum of cents (binary error included)
        v = static_cast<double>(r % 100000) / 100.0 + static_cast<double>((r >> 20) % 1000) / 100.0;
        break;
      case 2:  // a product: a rate times an amount
        v = static_cast<double>(r % 1000000) / 100.0 * (static_cast<double>((r >> 24) % 1000) / 1000.0);
        break;
      default: {  // any bits
        std::memcpy(&v, &r, sizeof v);
        if (!std::isfinite(v) || std::fabs(v) >= 1e15) v = std::fmod(std::fabs(v), 1e15);
        if (!std::isfinite(v)) v = 0.0;
      }
    }
    const int decimals = static_cast<int>((r >> 40) % 16);
    ASSERT_EQ(Fast(v, decimals), General(v, decimals)) << v << " at " << decimals << " places";
  }
}

// The digits masks and amounts in words take: RoundDecimal's, through the
// allocation-free route or, for what it declines, RoundDecimal itself.
TEST(RoundFifteen, RoundedDecimalHasTheGeneralDigits) {
  const auto rounded = [](double value, int decimals) {
    const nrw::core::DecimalDigits d = nrw::core::RoundedDecimal(value, decimals);
    return std::string(d.negative ? "-" : "") + d.integer + "." + d.fraction;
  };
  for (double v : kEdges) {
    for (int decimals : {0, 2, 6, 15, 16, 30}) {
      EXPECT_EQ(rounded(v, decimals), General(v, decimals)) << v << " at " << decimals << " places";
      EXPECT_EQ(rounded(-v, decimals), General(-v, decimals)) << -v << " at " << decimals << " places";
    }
  }
  for (double v : {1e15, -2.5e17, 1e300}) EXPECT_EQ(rounded(v, 2), General(v, 2)) << v;
  EXPECT_THROW(nrw::core::RoundedDecimal(std::numeric_limits<double>::quiet_NaN(), 2), nrw::ConvertError);
}

TEST(RoundFifteen, DeclinesWhatPlainPatternsDoNotPrint) {
  RoundedDigits d;
  EXPECT_FALSE(RoundFifteen(1e15, 2, d));
  EXPECT_FALSE(RoundFifteen(-1e15, 2, d));
  EXPECT_FALSE(RoundFifteen(std::numeric_limits<double>::infinity(), 2, d));
  EXPECT_FALSE(RoundFifteen(std::numeric_limits<double>::quiet_NaN(), 2, d));
  EXPECT_FALSE(RoundFifteen(1.5, 16, d));
  EXPECT_FALSE(RoundFifteen(1.5, -1, d));
  EXPECT_TRUE(RoundFifteen(std::nextafter(1e15, 0.0), 0, d));
}

}  // namespace

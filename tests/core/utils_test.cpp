// InStrArray, RoundValorTruncate and TimeStampAdd.
#include <gtest/gtest.h>

#include "nrw/exception.h"
#include "nrw/utils.h"
#include "tests/core/core_test_support.h"

namespace nrw {
namespace {

// Neither case nor blanks are evened out, so "sim" and " 1" miss their near matches. An empty text
// is not a wildcard either.
TEST(InStrArray, ComparesExactly) {
  const std::vector<std::string> list = {"1", "2", "Sim"};
  EXPECT_TRUE(InStrArray("2", list));
  EXPECT_TRUE(InStrArray("Sim", list));
  EXPECT_FALSE(InStrArray("sim", list));
  EXPECT_FALSE(InStrArray(" 1", list));
  EXPECT_FALSE(InStrArray("", list));
  EXPECT_FALSE(InStrArray("1", {}));
}

// Plain truncation would fail here: 1.15 * 100 is 114.99999999999999 in binary, which cuts to
// 1.14. The function must forgive an error that small and still cut a real fraction, so
// 2.999999999999 gives 3.0 but 2.9999999 gives 2.99.
TEST(RoundValorTruncate, CutsTowardZeroIgnoringBinaryError) {
  static const struct {
    double in;
    int decimals;
    double out;
  } kCases[] = {
      {1.15, 2, 1.15},         {2.999, 2, 2.99},       {-1.159, 2, -1.15},
      {14.0, 2, 14.0},         {0.29, 2, 0.29},        {4.35, 2, 4.35},
      {1.005, 2, 1.0},         {2.999999999999, 2, 3.0}, {2.9999999, 2, 2.99},
      {-0.001, 2, 0.0},        {12.5 / 30 * 24, 2, 10.0}, {20.0 / 12 * 2.5, 2, 4.16},
      {8.333333, 2, 8.33},     {1.15, 1, 1.1},         {7.9, 0, 7.0},
      {-7.9, 0, -7.0},         {123456789.129, 2, 123456789.12},
      {0.1 + 0.2, 1, 0.3},
  };
  for (const auto& c : kCases) {
    // EXPECT_EQ on doubles is exact, so the result has to be the very double that the decimal
    // literal gives.
    EXPECT_EQ(RoundValorTruncate(c.in, c.decimals), c.out)
        << c.in << " at " << c.decimals << " places";
  }
  EXPECT_EQ(test::MessageOf<ConvertError>([] { RoundValorTruncate(1.0, -1); }),
            "RoundValorTruncate: -1 decimal places (0 to 15)");
}

// Months, quarters and years keep the day where the target month has it and otherwise take its
// last day: 31 January plus one month is 29 February 2024, and plus one quarter 30 April. The time
// of day stays.
TEST(TimeStampAdd, MovesTheDateByEachKind) {
  const TDateTime base = EncodeDateTime(2024, 1, 31, 10, 30, 0, 0);
  static const struct {
    int kind, count;
    const char* iso;
  } kCases[] = {
      {1, 45, "2024-01-31 10:30:45"},   {1, -1, "2024-01-31 10:29:59"},
      {2, 90, "2024-01-31 12:00:00"},   {3, 14, "2024-02-01 00:30:00"},
      {3, -11, "2024-01-30 23:30:00"},  {4, 1, "2024-02-01 10:30:00"},
      {4, -31, "2023-12-31 10:30:00"},  {4, 0, "2024-01-31 10:30:00"},
      {5, 2, "2024-02-14 10:30:00"},    {6, 1, "2024-02-29 10:30:00"},
      {6, -2, "2023-11-30 10:30:00"},   {7, 1, "2024-04-30 10:30:00"},
      {8, 1, "2025-01-31 10:30:00"},    {8, -4, "2020-01-31 10:30:00"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DateToISO(TimeStampAdd(c.kind, c.count, base)), c.iso)
        << "kind " << c.kind << ", count " << c.count;
  }
  // 29 February has no counterpart in 2025, so the year step ends on the 28th.
  EXPECT_EQ(DateToISO(TimeStampAdd(8, 1, EncodeDate(2024, 2, 29))), "2025-02-28");
  EXPECT_EQ(DateToISO(TimeStampAdd(4, 29, EncodeDate(2024, 7, 1))), "2024-07-30");
  EXPECT_EQ(test::MessageOf<ConvertError>([&] { TimeStampAdd(9, 1, base); }),
            "TimeStampAdd: unknown interval kind 9 (1 seconds, 2 minutes, 3 hours, 4 days, "
            "5 weeks, 6 months, 7 quarters, 8 years)");
}

}  // namespace
}  // namespace nrw

// A message is read as a C string by whoever prints it: a NUL byte taken from
// stored text shows as "\0" and what follows it is kept.
TEST(ExceptionMessages, KeepWhatFollowsANulByte) {
  // The length is passed because a string built from the pointer alone would stop at the NUL and
  // hold just "Jo".
  const std::string stored("Jo\0ana", 6);
  const nrw::ConvertError e("column 'NOMEFUNC' holds '" + stored + "', which is too long");
  // EXPECT_STREQ also stops at a NUL, so this passes only if the byte was turned into a visible
  // backslash and zero.
  EXPECT_STREQ(e.what(), "column 'NOMEFUNC' holds 'Jo\\0ana', which is too long");
}

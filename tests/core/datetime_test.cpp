// Civil dates and TDateTime: day numbers, round trips, month ends, month
// arithmetic and ISO text.
#include <gtest/gtest.h>

#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "tests/core/core_test_support.h"

namespace nrw {
namespace {

// Day 0 is 1899-12-30 and earlier dates count down, so 1899-12-29 is -1. 1900-03-01 pins a leap
// rule: 1900-01-01 is 2, plus 31 days of January and 28 of February makes 61, because 1900 has no
// 29 February.
TEST(EncodeDate, GivesDaysSinceTheZeroDate) {
  static const struct {
    int y, m, d;
    double days;
  } kCases[] = {{1899, 12, 30, 0},    {1899, 12, 31, 1},     {1900, 1, 1, 2},
                {1900, 3, 1, 61},     {2000, 1, 1, 36526},   {2024, 7, 5, 45478},
                {1899, 12, 29, -1},   {1800, 1, 1, -36522},  {9999, 12, 31, 2958465},
                {2024, 2, 29, 45351}, {1, 1, 1, -693593}};
  for (const auto& c : kCases) {
    // Exact equality on doubles is fine here, since whole day numbers of this size have an exact
    // double.
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d).value, c.days) << c.y << "-" << c.m << "-" << c.d;
  }
}

// Walks two calendars side by side: n is the day number, while year, month and day are advanced by
// hand. DecodeDate must agree with the hand-kept date, and EncodeDate must lead back to n.
TEST(DecodeDate, RoundTripsEveryDayOfFourCenturies) {
  // 1900-01-01 .. 2299-12-31 covers every leap rule (1900, 2000, 2100).
  int year = 1900, month = 1, day = 1;
  for (double n = EncodeDate(1900, 1, 1).value; n <= EncodeDate(2299, 12, 31).value; ++n) {
    int y, m, d;
    // The added 0.75 is 18:00 on the same day, so a decode that rounded to the nearest day would
    // land on the next date.
    DecodeDate(TDateTime(n + 0.75), y, m, d);
    // ASSERT ends the test at the first mismatch; with EXPECT, one slip could repeat for each of
    // the remaining days, out of about 146,000.
    ASSERT_TRUE(y == year && m == month && d == day)
        << "day " << n << " decoded as " << y << "-" << m << "-" << d;
    ASSERT_EQ(EncodeDate(y, m, d).value, n);
    // The length is asked for the month just left, before month moves on. DaysInMonth thus drives
    // the expected date, and the next test checks it against literal values.
    if (++day > DaysInMonth(year, month)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
}

// 2024 is a leap year as a multiple of 4, 1900 and 2100 are not as multiples of 100, and 2000 is
// one again as a multiple of 400.
TEST(DaysInMonth, FollowsTheLeapYearRules) {
  static const struct {
    int y, m, days;
  } kCases[] = {{2024, 2, 29}, {2023, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {2100, 2, 28},
                {2024, 1, 31}, {2024, 4, 30}, {2024, 12, 31}, {2024, 11, 30}};
  for (const auto& c : kCases) EXPECT_EQ(DaysInMonth(c.y, c.m), c.days) << c.y << "/" << c.m;
  EXPECT_EQ(test::MessageOf<ConvertError>([] { DaysInMonth(2024, 13); }),
            "Invalid month 13 (1 to 12)");
}

// Years run from 1 to 9999, so 0 and 10000 are refused, while EncodeDate above accepts both ends.
TEST(IsValidDate, RejectsImpossibleDays) {
  static const struct {
    int y, m, d;
    bool valid;
  } kCases[] = {{2024, 2, 29, true}, {2023, 2, 29, false}, {2024, 4, 31, false},
                {2024, 0, 1, false}, {2024, 13, 1, false}, {2024, 1, 0, false},
                {0, 1, 1, false},    {10000, 1, 1, false}, {1900, 2, 29, false}};
  for (const auto& c : kCases) {
    EXPECT_EQ(IsValidDate(c.y, c.m, c.d), c.valid) << c.y << "-" << c.m << "-" << c.d;
  }
  // What IsValidDate answers with false, EncodeDate must raise as an error that names the three
  // parts.
  EXPECT_EQ(test::MessageOf<ConvertError>([] { EncodeDate(2023, 2, 29); }),
            "Invalid date: day 29, month 2, year 2023");
}

// The time is a fraction of a day, and one millisecond is 1/86400000, which binary cannot hold
// exactly. Cutting the fraction off instead of rounding it could read 999 ms back as 998.
TEST(DecodeTime, RoundsToMilliseconds) {
  static const struct {
    int h, n, s, ms;
  } kCases[] = {{0, 0, 0, 0}, {10, 20, 30, 0}, {23, 59, 59, 999}, {12, 0, 0, 1}, {0, 0, 0, 999}};
  for (const auto& c : kCases) {
    const TDateTime d = EncodeDateTime(2024, 3, 5, c.h, c.n, c.s, c.ms);
    int h, n, s, ms, y, m, day;
    DecodeTime(d, h, n, s, ms);
    DecodeDate(d, y, m, day);
    // The day is checked too, because rounding 23:59:59.999 must not carry into the 6th.
    EXPECT_TRUE(h == c.h && n == c.n && s == c.s && ms == c.ms && day == 5)
        << c.h << ":" << c.n << ":" << c.s << "." << c.ms << " read " << h << ":" << n << ":"
        << s << "." << ms << " on day " << day;
  }
  // A time a hair below midnight belongs to the next day in every reading.
  const TDateTime almost(EncodeDate(2024, 3, 5).value + 0.9999999999);
  // 0.9999999999 of a day is about 9 microseconds short of midnight. That rounds to 24:00:00.000,
  // so the date moves on to the 6th and no time is left to show.
  EXPECT_EQ(DateToISO(almost), "2024-03-06");
  EXPECT_EQ(DateOf(almost), EncodeDate(2024, 3, 6));
  EXPECT_EQ(test::MessageOf<ConvertError>([] { EncodeDateTime(2024, 1, 1, 24, 0, 0, 0); }),
            "Invalid time: 24:00:00.0");
}

// The inputs cover a leap and a common February, a time late on the last day of a year, and a date
// already at the end of its month.
TEST(EndOfTheMonth, IsTheLastMillisecondOfTheMonth) {
  static const struct {
    TDateTime in;
    int last_day;
  } kCases[] = {{EncodeDate(2024, 2, 10), 29},
                {EncodeDate(2023, 2, 1), 28},
                {EncodeDateTime(2024, 12, 31, 23, 0, 0, 0), 31},
                {EncodeDate(2024, 4, 30), 30}};
  for (const auto& c : kCases) {
    int y, m, d;
    // Only the year and month are used below; the day comes from the table.
    DecodeDate(c.in, y, m, d);
    EXPECT_EQ(EndOfTheMonth(c.in), EncodeDateTime(y, m, c.last_day, 23, 59, 59, 999))
        << DateToISO(c.in);
    // The date takes the first ten characters, so the rest is the time. If DateToISO left the time
    // out, substr(10) would give an empty string and the check would fail without throwing.
    EXPECT_EQ(DateToISO(EndOfTheMonth(c.in)).substr(10), " 23:59:59.999") << DateToISO(c.in);
  }
}

// The day is cut to the length of the target month: 31 January plus 1 gives 29 February in 2024
// and 28 in 2023. Years carry both ways: month 11 plus 14 is 25, which is January two years on,
// and January 2024 minus 13 is December 2022.
TEST(IncMonth, ClampsTheDayAndKeepsTheTime) {
  static const struct {
    TDateTime in;
    int months;
    const char* iso;
  } kCases[] = {{EncodeDate(2024, 1, 31), 1, "2024-02-29"},
                {EncodeDate(2023, 1, 31), 1, "2023-02-28"},
                {EncodeDate(2024, 3, 31), -1, "2024-02-29"},
                {EncodeDate(2024, 1, 15), -1, "2023-12-15"},
                {EncodeDate(2024, 1, 15), -13, "2022-12-15"},
                {EncodeDate(2024, 11, 30), 14, "2026-01-30"},
                {EncodeDate(2024, 2, 29), 12, "2025-02-28"},
                {EncodeDateTime(2024, 5, 31, 8, 30, 0, 0), 1, "2024-06-30 08:30:00"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(DateToISO(IncMonth(c.in, c.months)), c.iso)
        << DateToISO(c.in) << " + " << c.months;
  }
}

TEST(IncDay, MovesWholeDaysKeepingTheTime) {
  EXPECT_EQ(DateToISO(IncDay(EncodeDate(2024, 2, 28), 1)), "2024-02-29");
  EXPECT_EQ(DateToISO(IncDay(EncodeDate(2024, 3, 1), -1)), "2024-02-29");
  EXPECT_EQ(DateToISO(IncDay(EncodeDateTime(2024, 12, 31, 10, 0, 0, 0), 1)),
            "2025-01-01 10:00:00");
}

// Midnight prints as a bare date. Milliseconds appear only when they are not zero, and then the
// zero hours, minutes and seconds are written as well. The year is padded to four digits.
TEST(DateToISO, ShowsTheTimeOnlyWhenThereIsOne) {
  EXPECT_EQ(DateToISO(EncodeDate(2024, 3, 5)), "2024-03-05");
  EXPECT_EQ(DateToISO(EncodeDateTime(2024, 3, 5, 10, 20, 30, 0)), "2024-03-05 10:20:30");
  EXPECT_EQ(DateToISO(EncodeDateTime(2024, 3, 5, 0, 0, 0, 7)), "2024-03-05 00:00:00.007");
  EXPECT_EQ(DateToISO(EncodeDate(987, 6, 1)), "0987-06-01");
}

// Field widths are fixed and blanks at either end are refused. Seconds are optional, and a blank
// or T may precede the time. Fraction digits are read by place: .5 is 500 ms, and .123456 is cut
// to 123 ms.
TEST(TryISOToDate, ParsesDatesWithOptionalTimes) {
  static const struct {
    const char* text;
    bool ok;
    TDateTime expected;
  } kCases[] = {
      {"2024-03-05", true, EncodeDate(2024, 3, 5)},
      {"2024-03-05 10:20", true, EncodeDateTime(2024, 3, 5, 10, 20, 0, 0)},
      {"2024-03-05 10:20:30", true, EncodeDateTime(2024, 3, 5, 10, 20, 30, 0)},
      {"2024-03-05T10:20:30", true, EncodeDateTime(2024, 3, 5, 10, 20, 30, 0)},
      {"2024-03-05 10:20:30.5", true, EncodeDateTime(2024, 3, 5, 10, 20, 30, 500)},
      {"2024-03-05 10:20:30.123", true, EncodeDateTime(2024, 3, 5, 10, 20, 30, 123)},
      {"2024-03-05 10:20:30.123456", true, EncodeDateTime(2024, 3, 5, 10, 20, 30, 123)},
      {"2024-02-29", true, EncodeDate(2024, 2, 29)},
      {"2023-02-29", false, {}},
      {"2024-13-01", false, {}},
      {"2024-3-5", false, {}},
      {"24-03-05", false, {}},
      {"05/03/2024", false, {}},
      {"2024-03-05 ", false, {}},
      {" 2024-03-05", false, {}},
      {"2024-03-05 25:00", false, {}},
      {"2024-03-05 10:60", false, {}},
      {"2024-03-05 10:20:30.", false, {}},
      {"2024-03-05x", false, {}},
      {"", false, {}},
  };
  for (const auto& c : kCases) {
    // Starts at a day no case expects, so a call that returned true without storing a result would
    // be caught.
    TDateTime out(-1.0);
    EXPECT_EQ(TryISOToDate(c.text, out), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(out, c.expected) << "'" << c.text << "'";
    }
  }
}

// 1850-01-01 has a negative day number, and the 1999 value is the last millisecond before a new
// year.
TEST(TryISOToDate, ReadsBackWhatDateToISOWrites) {
  for (TDateTime d : {EncodeDate(2024, 7, 5), EncodeDateTime(2024, 7, 5, 13, 14, 15, 0),
                      EncodeDateTime(1999, 12, 31, 23, 59, 59, 999), EncodeDate(1850, 1, 1)}) {
    TDateTime back;
    ASSERT_TRUE(TryISOToDate(DateToISO(d), back)) << DateToISO(d);
    EXPECT_EQ(back, d) << DateToISO(d);
  }
}

}  // namespace
}  // namespace nrw

// Days of right (CLT art. 130) and twelfths of the accrual period.
#include <gtest/gtest.h>

#include <memory>

#include "nrw/datetime.h"
#include "nrw/payroll.h"

namespace {

using nrw::EncodeDate;

// The absences fall into bands closed at both ends: 0-5 give 30 days, 6-14 give 24, 15-23 give 18,
// 24-32 give 12, and 33 or more give none. The table holds the edges of the bands, so a comparison
// off by one fails, and a negative count answers like zero.
TEST(DiasDirFerias, FollowsArticle130AtEveryBoundary) {
  static const struct {
    int absences;
    int days;
  } kCases[] = {{-3, 30}, {0, 30},  {5, 30},  {6, 24},  {14, 24}, {15, 18},
                {23, 18}, {24, 12}, {32, 12}, {33, 0},  {200, 0}};
  for (const auto& c : kCases) {
    double r1 = 0;
    // r3 starts at -1 because 0 is a real answer (33 absences): a call that left the output alone
    // would otherwise pass there.
    int r2 = 0, r3 = -1;
    nrw::DiasDirFerias(1, 1001, c.absences, EncodeDate(2023, 1, 1), r1, r2, r3);
    EXPECT_EQ(r3, c.days) << "absences " << c.absences;
    // r1 and r2 stay at 2.5 and 30 even where r3 drops to 0; the absences move only the third
    // output.
    EXPECT_DOUBLE_EQ(r1, 2.5) << "absences " << c.absences;
    EXPECT_EQ(r2, 30) << "absences " << c.absences;
  }
}

struct TwelfthsCase {
  const char* what;
  nrw::TDateTime start, end;
  // 0 counts calendar months, 1 counts months from the start date. 20/03-10/06 gives 2 with 0,
  // since March has 12 days and June 10, and 3 with 1, since the last stretch, 20/05-10/06, has 22
  // days.
  int contr_per_aquis;
  // Days an incomplete month needs to count; 0 stands for 15. A complete month counts even when it
  // is shorter than this: 01/02-28/02 with 30 asked gives 1.
  int dias_avo;
  // When true, the days of the incomplete first and last months are added before the comparison.
  // 20/01-10/06 has 12 + 10 = 22 such days, one twelfth on top of February to May, so 5; apart,
  // neither reaches 15 and the result is 4.
  bool proportional;
  // Days taken off the end of the period. In a calendar year 46 removes December and 15 days of
  // November, and the 15 left still make a twelfth (11); 47 leaves 14 and gives 10.
  int leave_days;
  bool limit12;
  int expected;
};

// Both end dates belong to the period: a start on 17/01 leaves 15 days of January, which count,
// and one on 18/01 leaves 14, which do not.
TEST(CalcularAvosFerias, CountsMonthsAtTheirBoundaries) {
  const TwelfthsCase kCases[] = {
      {"calendar year", EncodeDate(2023, 1, 1), EncodeDate(2023, 12, 31), 0, 15, false, 0, true, 12},
      {"last month 14 days", EncodeDate(2023, 1, 1), EncodeDate(2023, 6, 14), 0, 15, false, 0, true, 5},
      {"last month 15 days", EncodeDate(2023, 1, 1), EncodeDate(2023, 6, 15), 0, 15, false, 0, true, 6},
      {"first month 15 days", EncodeDate(2023, 1, 17), EncodeDate(2023, 12, 31), 0, 15, false, 0, true, 12},
      {"first month 14 days", EncodeDate(2023, 1, 18), EncodeDate(2023, 12, 31), 0, 15, false, 0, true, 11},
      {"0 days per twelfth means 15", EncodeDate(2023, 1, 1), EncodeDate(2023, 6, 15), 0, 0, false, 0, true, 6},
      {"agreement asks 20 days", EncodeDate(2023, 1, 1), EncodeDate(2023, 6, 15), 0, 20, false, 0, true, 5},
      {"agreement asks 10 days", EncodeDate(2023, 1, 1), EncodeDate(2023, 6, 10), 0, 10, false, 0, true, 6},
      {"complete February with 30 days asked", EncodeDate(2023, 2, 1), EncodeDate(2023, 2, 28), 0, 30, false, 0, true, 1},
      {"anniversary year", EncodeDate(2023, 3, 10), EncodeDate(2024, 3, 9), 1, 15, false, 0, true, 12},
      {"calendar months of an anniversary year", EncodeDate(2023, 3, 10), EncodeDate(2024, 3, 9), 0, 15, false, 0, true, 12},
      {"months from the start date", EncodeDate(2023, 3, 20), EncodeDate(2023, 6, 10), 1, 15, false, 0, true, 3},
      {"calendar months of the same days", EncodeDate(2023, 3, 20), EncodeDate(2023, 6, 10), 0, 15, false, 0, true, 2},
      {"start on the 31st", EncodeDate(2023, 1, 31), EncodeDate(2024, 1, 30), 1, 15, false, 0, true, 12},
      {"thirteen months limited", EncodeDate(2023, 1, 1), EncodeDate(2024, 1, 31), 0, 15, false, 0, true, 12},
      {"thirteen months unlimited", EncodeDate(2023, 1, 1), EncodeDate(2024, 1, 31), 0, 15, false, 0, false, 13},
      {"leave of one month", EncodeDate(2023, 1, 1), EncodeDate(2023, 12, 31), 0, 15, false, 31, true, 11},
      {"leave leaves 16 days of November", EncodeDate(2023, 1, 1), EncodeDate(2023, 12, 31), 0, 15, false, 45, true, 11},
      {"leave leaves 15 days of November", EncodeDate(2023, 1, 1), EncodeDate(2023, 12, 31), 0, 15, false, 46, true, 11},
      {"leave leaves 14 days of November", EncodeDate(2023, 1, 1), EncodeDate(2023, 12, 31), 0, 15, false, 47, true, 10},
      {"leave of the whole period", EncodeDate(2023, 1, 1), EncodeDate(2023, 12, 31), 0, 15, false, 400, true, 0},
      {"partial months apart", EncodeDate(2023, 1, 20), EncodeDate(2023, 6, 10), 0, 15, false, 0, true, 4},
      {"partial months added when proportional", EncodeDate(2023, 1, 20), EncodeDate(2023, 6, 10), 0, 15, true, 0, true, 5},
      {"proportional remainder below the days asked", EncodeDate(2023, 1, 25), EncodeDate(2023, 6, 5), 0, 15, true, 0, true, 4},
      {"proportional 30 partial days make one", EncodeDate(2023, 1, 17), EncodeDate(2023, 3, 15), 0, 15, true, 0, true, 2},
      {"one day", EncodeDate(2023, 5, 10), EncodeDate(2023, 5, 10), 0, 15, false, 0, true, 0},
      {"inverted period", EncodeDate(2023, 12, 31), EncodeDate(2023, 1, 1), 0, 15, false, 0, true, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(nrw::CalcularAvosFerias(c.start, c.end, c.contr_per_aquis, c.dias_avo, 1, 1001,
                                      c.proportional, 0, c.leave_days, c.limit12, 0),
              c.expected)
        << c.what;
  }
}

TEST(CalcularAvosFerias, UnjustifiedAbsencesDoNotTakeTwelfths) {
  // They weigh on the days of right (art. 130) instead.
  EXPECT_EQ(nrw::CalcularAvosFerias(EncodeDate(2023, 1, 1), EncodeDate(2023, 12, 31), 0, 15, 1,
                                    1001, false, 40, 0, true, 0),
            12);
}

TEST(CalcularAvosFerias, TimeOfDayDoesNotChangeTheDays) {
  // 14/06 just before midnight. Rounding to the nearest day would make it 15/06, and June would
  // then count as a sixth twelfth.
  nrw::TDateTime end(EncodeDate(2023, 6, 14).value + 0.9999);
  EXPECT_EQ(nrw::CalcularAvosFerias(EncodeDate(2023, 1, 1), end, 0, 15, 1, 1001, false, 0, 0,
                                    true, 0),
            5);
}

// Rules that force one value, to show the free functions go through the
// installed rules and that nullptr puts the standard ones back.
class ForcedRules : public nrw::PayrollRules {
 public:
  int CalcularAvosFerias(nrw::TDateTime, nrw::TDateTime, int, int, int, int, bool, int, int,
                         bool, int) override {
    // Differs from the 12 that the standard rules give for the calendar year used below, so the
    // result tells which rules answered.
    return 7;
  }
  int PegarFolhaHoraDia(int, int) override { return 9; }
};

TEST(PayrollRules, InstalledRulesAnswerUntilReset) {
  // The installed rules are shared by the whole process and owned by the service from here on.
  nrw::SetPayrollRules(std::make_unique<ForcedRules>());
  EXPECT_EQ(nrw::CalcularAvosFerias(EncodeDate(2023, 1, 1), EncodeDate(2023, 12, 31), 0, 15, 1,
                                    1, false, 0, 0, true, 0),
            7);
  EXPECT_EQ(nrw::PegarFolhaHoraDia(1, 2), 9);
  double r1 = 0;
  int r2 = 0, r3 = 0;
  // 10 absences lie in the 6-14 band, so 24 shows that a method the installed class does not
  // override keeps the standard calculation.
  nrw::DiasDirFerias(1, 1, 10, EncodeDate(2023, 1, 1), r1, r2, r3);  // not overridden
  EXPECT_EQ(r3, 24);
  // Needed for the tests that run afterwards as well: they would otherwise get the forced 7 and 9.
  nrw::SetPayrollRules(nullptr);
  EXPECT_EQ(nrw::CalcularAvosFerias(EncodeDate(2023, 1, 1), EncodeDate(2023, 12, 31), 0, 15, 1,
                                    1, false, 0, 0, true, 0),
            12);
  EXPECT_EQ(nrw::PegarFolhaHoraDia(1, 2), 1);
}

// Only sheet 1 looks at the salary: 2 keeps the answer at 1, while 1, 3 and 5 turn it into 2.
// Sheets 0 and 2 answer 0 whatever the salary.
TEST(PegarFolhaHoraDia, ConvertsOnlyHourlySalariesOnADaysSheet) {
  static const struct {
    int sheet, salary, expected;
  } kCases[] = {{1, 2, 1}, {1, 1, 2}, {1, 3, 2}, {1, 5, 2}, {0, 2, 0}, {2, 2, 0}, {0, 1, 0}};
  for (const auto& c : kCases) {
    EXPECT_EQ(nrw::PegarFolhaHoraDia(c.sheet, c.salary), c.expected)
        << "sheet " << c.sheet << " salary " << c.salary;
  }
}

}  // namespace

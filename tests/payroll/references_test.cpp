// Reference texts of event lines: display masks, hours to days, caches.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "nrw/data_services.h"
#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "nrw/payroll.h"
#include "platform/payroll/reference_masks.h"
#include "support/test_db.h"

namespace {

class ReferencesTest : public testing::Test {
 protected:
  // The events cover the mask codes: 1 prints hours, 3 a percentage, 2 and 4 a plain decimal, as
  // does the unknown 9. HORACENT tells how an hours reference is written: 'S' as hundredths of an
  // hour, 'N' with the minutes as its decimals. Contract 1001 of company 2 has no monthly hours,
  // to reach the default.
  ReferencesTest() {
    db_.Exec(
        "INSERT INTO EVENTO (CODIGOEVENTO, DESCREVENTO, TIPOEVENTO, MASCARAREFER, HORACENT)"
        " VALUES (105, 'Média de Horas Extras 50%', 2, 1, 'S'),"
        "        (106, 'Horas em horas.minutos', 2, 1, 'N'),"
        "        (101, 'Férias', 1, 2, 'S'),"
        "        (201, 'INSS', 3, 3, 'S'),"
        "        (102, '1/3 Constitucional', 1, 4, 'S'),"
        "        (150, 'Sem máscara conhecida', 5, 9, 'S');"
        "INSERT INTO FUNCCONTR (CODIGOEMPRESA, CODIGOFUNCCONTR, NOMEFUNC, HORASMES)"
        " VALUES (1, 1001, 'Márcia Simões', 220), (1, 1002, 'João Peçanha', 180),"
        "        (2, 1001, 'Lúcia Brandão', 0);");
  }

  // Builds a new mask object on each call, so it reads EVENTO as it stands then; the cache tests
  // rely on this.
  static std::string Ex(int event, double reference, bool with_mask = true) {
    nrw::TzylOMascEvento masks;
    return masks.GetReferEventEx(1, 1001, event, reference, with_mask);
  }

  // Empty interval texts leave companies and contracts unrestricted. The hours_cent argument
  // decides how the reference is read, not the event's HORACENT: event 105 is stored with 'S' and
  // still converts as hours.minutes when "N" is passed.
  static std::string InDays(int company, int contract, int event, double reference,
                            const std::string& kind = "1", const std::string& hours_cent = "S") {
    nrw::TnHorasParaDia converter("", "", nrw::EncodeDate(2024, 1, 1));
    return converter.GetReferEventMask(company, contract, event, nrw::EncodeDate(2024, 7, 31),
                                       0, 0, reference, "10.03.01", "", kind, hours_cent,
                                       nullptr, false, false, true, 0.0, 0.0, false);
  }

  // Initialised before the constructor body, which inserts through it. The mask and converter
  // objects receive no connection and find these rows through the installed default one.
  nrw::test::TestDb db_ = nrw::test::TestDb::Payroll().Installed();
};

// With 'S' the fraction is multiplied by 60: 8.3333 gives 19.998 minutes, printed as 20. With 'N'
// the decimals are the minutes, so 7.45 is 07:45 and not 07:27. 1.005 has to print 1,01 although
// its binary value lies slightly below the half.
TEST_F(ReferencesTest, GetReferEventExUsesTheEventsMask) {
  static const struct {
    int event;
    double reference;
    const char* expected;
  } kCases[] = {
      {105, 8.5, "08:30"},    {105, 0.25, "00:15"},   {105, 125.75, "125:45"},
      {105, 8.3333, "08:20"}, {105, -8.5, "-08:30"},  {106, 8.30, "08:30"},
      {106, 7.45, "07:45"},   {101, 30, "30,00"},     {101, 2.5, "2,50"},
      {201, 50, "50,00%"},    {201, 7.5, "7,50%"},    {102, 1.5, "1,50"},
      {102, 1.005, "1,01"},   {102, -2.5, "-2,50"},   {150, 3, "3,00"},
      {999, 1.5, "1,50"},  // not in EVENTO
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Ex(c.event, c.reference), c.expected) << "event " << c.event << " " << c.reference;
  }
}

// Both the hours form and the percent sign belong to the mask; without it the two events print
// alike.
TEST_F(ReferencesTest, WithoutMaskGivesThePlainDecimal) {
  EXPECT_EQ(Ex(105, 8.5, false), "8,50");
  EXPECT_EQ(Ex(201, 50, false), "50,00");
}

// A day is a thirtieth of the monthly hours: 180 / 30 = 6, so 15 hours are 2,50 days; 220 / 30 =
// 7.33 gives 2,05. Zero monthly hours or an unknown contract fall back to 220. With "N", 7.30 is
// first read as 7.5 hours, and 7.5 / 6 = 1,25.
TEST_F(ReferencesTest, HoursBecomeDaysWithTheEmployeesDailyHours) {
  static const struct {
    const char* what;
    int company, contract, event;
    double reference;
    // Only "1" among the kinds tried here turns hours into days; with "2" event 105 prints under
    // its own hours mask.
    const char* kind;
    const char* hours_cent;
    const char* expected;
  } kCases[] = {
      {"220 monthly hours", 1, 1001, 105, 15, "1", "S", "2,05"},
      {"a whole day", 1, 1001, 105, 22, "1", "S", "3,00"},
      {"180 monthly hours", 1, 1002, 105, 15, "1", "S", "2,50"},
      {"hours.minutes", 1, 1002, 105, 7.30, "1", "N", "1,25"},
      {"no monthly hours: 220", 2, 1001, 105, 15, "1", "S", "2,05"},
      {"unknown contract: 220", 3, 7, 105, 15, "1", "S", "2,05"},
      {"days event keeps its mask", 1, 1002, 101, 30, "1", "S", "30,00"},
      {"percentage event keeps its mask", 1, 1002, 201, 14, "1", "S", "14,00%"},
      {"another conversion kind", 1, 1002, 105, 8.5, "2", "S", "08:30"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(InDays(c.company, c.contract, c.event, c.reference, c.kind, c.hours_cent), c.expected)
        << c.what;
  }
}

TEST_F(ReferencesTest, MasksAreReadOnceWhileAMaskObjectLives) {
  // Held by pointer so that its life, and with it the cache, can be ended in the middle of the
  // test.
  auto masks = std::make_unique<nrw::TzylOMascEvento>();
  EXPECT_EQ(masks->GetReferEventEx(1, 1001, 101, 30, true), "30,00");
  // Reading the mask again would add a percent sign to the same 30, so the text shows which mask
  // was used.
  db_.Exec("UPDATE EVENTO SET MASCARAREFER = 3 WHERE CODIGOEVENTO = 101");
  EXPECT_EQ(masks->GetReferEventEx(1, 1001, 101, 30, true), "30,00");
  // Each object has its own cache: one made while the first lives reads the
  // masks as they are now, and the first keeps what it read.
  nrw::TzylOMascEvento fresh;
  EXPECT_EQ(fresh.GetReferEventEx(1, 1001, 101, 30, true), "30,00%");
  EXPECT_EQ(masks->GetReferEventEx(1, 1001, 101, 30, true), "30,00");
  masks.reset();
  EXPECT_EQ(Ex(101, 30), "30,00%");
}

TEST_F(ReferencesTest, DailyHoursAreReadOnceWhileAConverterLives) {
  auto convert = [](nrw::TnHorasParaDia& converter) {
    return converter.GetReferEventMask(1, 1002, 105, nrw::EncodeDate(2024, 7, 31), 0, 0, 15, "",
                                       "", "1", "S", nullptr, false, false, true, 0, 0, false);
  };
  auto converter =
      std::make_unique<nrw::TnHorasParaDia>("1", "1001-1002", nrw::EncodeDate(2024, 1, 1));
  EXPECT_EQ(convert(*converter), "2,50");
  // 150 / 30 = 5 hours a day would turn the 15 hours into 3,00 instead of 2,50.
  db_.Exec("UPDATE FUNCCONTR SET HORASMES = 150 WHERE CODIGOFUNCCONTR = 1002");
  // A days event is not divided, so a newly read mask gives 15,00. As each change alone would
  // alter the text, an unchanged 2,50 proves that both the hours and the mask were kept.
  db_.Exec("UPDATE EVENTO SET MASCARAREFER = 2 WHERE CODIGOEVENTO = 105");
  EXPECT_EQ(convert(*converter), "2,50");
  // Each converter has its own cache: one made while the first lives reads
  // the database as it is now (event 105 is a days event there), and the
  // first keeps what it read.
  nrw::TnHorasParaDia fresh("1", "1001-1002", nrw::EncodeDate(2024, 1, 1));
  EXPECT_EQ(convert(fresh), "15,00");
  EXPECT_EQ(convert(*converter), "2,50");
  converter.reset();
  // Under the days mask the daily hours play no part in the result. Back on the hours mask, 3,00
  // shows that a new converter reads the 150 monthly hours.
  db_.Exec("UPDATE EVENTO SET MASCARAREFER = 1 WHERE CODIGOEVENTO = 105");
  EXPECT_EQ(InDays(1, 1002, 105, 15), "3,00");
}

TEST_F(ReferencesTest, CachesAreReadAgainOnANewConnection) {
  nrw::TzylOMascEvento masks;
  nrw::TnHorasParaDia converter("1", "1001-1002", nrw::EncodeDate(2024, 1, 1));
  // Captures the converter by reference: the calls before and after the reconnection must go
  // through the same object, or a new cache would explain the new text.
  auto in_days = [&] {
    return converter.GetReferEventMask(1, 1002, 105, nrw::EncodeDate(2024, 7, 31), 0, 0, 15, "",
                                       "", "1", "S", nullptr, false, false, true, 0, 0, false);
  };
  EXPECT_EQ(masks.GetReferEventEx(1, 1001, 101, 30, true), "30,00");
  EXPECT_EQ(in_days(), "2,50");
  // Changes both tables while the objects hold 30,00 and 2,50, so each of the two caches has its
  // own visible sign of being read again.
  db_.Exec("UPDATE EVENTO SET MASCARAREFER = 3 WHERE CODIGOEVENTO = 101;"
           "UPDATE FUNCCONTR SET HORASMES = 150 WHERE CODIGOFUNCCONTR = 1002");
  // The same file opened again is another connection: what the objects read
  // on the old one is read again.
  db_.Install();
  EXPECT_EQ(masks.GetReferEventEx(1, 1001, 101, 30, true), "30,00%");
  EXPECT_EQ(in_days(), "3,00");
}

// Positions in the messages count from 1. Companies are checked before contracts, so the pair "x",
// "y" reports the companies; an empty text is valid, which lets the last case reach its contracts.
TEST_F(ReferencesTest, IntervalTextsThatDoNotParseRaiseNamingThem) {
  static const struct {
    const char* companies;
    const char* contracts;
    const char* message;
  } kCases[] = {
      {"1", "1) or (1=1",
       "Hours-to-days converter, contracts: Invalid interval '1) or (1=1': unexpected "
       "character ')' at position 2 (only numbers, ',', '-' and blanks)"},
      {"1,", "1001",
       "Hours-to-days converter, companies: Invalid interval '1,': a number is missing at the "
       "end"},
      {"x", "y",
       "Hours-to-days converter, companies: Invalid interval 'x': unexpected character 'x' at "
       "position 1 (only numbers, ',', '-' and blanks)"},
      {"", "9-7",
       "Hours-to-days converter, contracts: Invalid interval '9-7': range 9-7 at position 2 is "
       "reversed"},
  };
  for (const auto& c : kCases) {
    // Constructing with a bad interval must not raise: the texts are parsed only when the daily
    // hours are first needed.
    nrw::TnHorasParaDia converter(c.companies, c.contracts, nrw::EncodeDate(2024, 1, 1));
    auto convert = [&](int event) {
      return converter.GetReferEventMask(1, 1002, event, nrw::EncodeDate(2024, 7, 31), 0, 0, 15,
                                         "", "", "1", "S", nullptr, false, false, true, 0, 0,
                                         false);
    };
    // Only a conversion that needs the daily hours reads them.
    EXPECT_EQ(convert(101), "15,00") << c.message;
    EXPECT_THROW_MSG(convert(105), nrw::ConvertError, c.message);
    // The second call must fail with the same message: a failed load must not count as done, or
    // the conversion could go on without the contract's hours.
    EXPECT_THROW_MSG(convert(105), nrw::ConvertError, c.message);
  }
}

TEST_F(ReferencesTest, LiveCountsFollowTheObjects) {
  // The counts are static and cover the whole process, so the test compares with what was alive
  // before instead of with zero.
  const int masks_before = nrw::TzylOMascEvento::LiveCount();
  const int converters_before = nrw::TnHorasParaDia::LiveCount();
  {
    nrw::TzylOMascEvento a, b;
    nrw::TnHorasParaDia c("", "", nrw::TDateTime());
    EXPECT_EQ(nrw::TzylOMascEvento::LiveCount(), masks_before + 2);
    EXPECT_EQ(nrw::TnHorasParaDia::LiveCount(), converters_before + 1);
  }
  EXPECT_EQ(nrw::TzylOMascEvento::LiveCount(), masks_before);
  EXPECT_EQ(nrw::TnHorasParaDia::LiveCount(), converters_before);
}

// Ex reads the mask and InDays also the monthly hours, and both helpers destroy their object
// before returning, so the last count is taken with nothing of theirs alive.
TEST_F(ReferencesTest, LookupsFreeTheirDataSets) {
  const int before = nrw::LiveDataSetCount();
  Ex(105, 8.5);
  InDays(1, 1001, 105, 15);
  EXPECT_EQ(nrw::LiveDataSetCount(), before);
}

// Cents and minutes with two digits after the whole units (any number of
// them, hours with two at least), the sign in front only when something
// rounds to non-zero.
TEST(References, DecimalsAndHoursTexts) {
  const struct {
    double value;
    const char* decimal;
    // The fraction as hundredths of an hour: 8.3 is 18 minutes. The sign follows the rounded
    // minutes, so -0.005, a third of a minute, prints 00:00 here while the decimal text is -0,01.
    const char* hours;
    // The two rounded decimals taken as minutes: 8.3 is 08:30, and 1.005 rounds to 01:01 where the
    // hours text gives 01:00.
    const char* sexagesimal;
  } kCases[] = {
      {0.0, "0,00", "00:00", "00:00"},
      {8.5, "8,50", "08:30", "08:50"},
      {8.3, "8,30", "08:18", "08:30"},
      {-8.5, "-8,50", "-08:30", "-08:50"},
      {1.005, "1,01", "01:00", "01:01"},
      {-0.004, "0,00", "00:00", "00:00"},
      {-0.005, "-0,01", "00:00", "-00:01"},
      {0.07, "0,07", "00:04", "00:07"},
      {150.5, "150,50", "150:30", "150:50"},
      {123456789.126, "123456789,13", "123456789:08", "123456789:13"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(nrw::payroll::FormatDecimal2(c.value), c.decimal) << c.value;
    EXPECT_EQ(nrw::payroll::FormatHours(c.value, true), c.hours) << c.value;
    EXPECT_EQ(nrw::payroll::FormatHours(c.value, false), c.sexagesimal) << c.value;
  }
}

TEST(References, WithoutADatabaseTheLookupFails) {
  // The masks object is built without a connection, and the failure has to come from its first
  // lookup. The test runs outside the fixture, which would install a database.
  nrw::SetDefaultConnection(nullptr);
  nrw::TzylOMascEvento masks;
  EXPECT_THROW(masks.GetReferEventEx(1, 1001, 105, 8.5, true), nrw::Exception);
}

}  // namespace

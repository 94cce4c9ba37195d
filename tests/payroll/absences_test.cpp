// DiasAfastamento over the absences table: clipping to the range and the
// meaning of each count.
#include <gtest/gtest.h>

#include <array>

#include "nrw/data_services.h"
#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "nrw/payroll.h"
#include "support/test_db.h"

namespace {

using nrw::EncodeDate;

class DiasAfastamentoTest : public testing::Test {
 protected:
  DiasAfastamentoTest() {
    db_.Exec(
        "INSERT INTO AFASTAMENTO VALUES (1, 1001, '2024-01-10', '2024-01-10', 1, 1);"
        // straddles the end of January
        "INSERT INTO AFASTAMENTO VALUES (1, 1001, '2024-01-31', '2024-02-02', 1, 1);"
        // sick leave that began before the range
        "INSERT INTO AFASTAMENTO VALUES (1, 1001, '2023-12-20', '2024-01-15', 2, 2);"
        // other leave inside the sick leave: its days count once
        "INSERT INTO AFASTAMENTO VALUES (1, 1001, '2024-01-10', '2024-01-12', 5, 2);"
        "INSERT INTO AFASTAMENTO VALUES (1, 1001, '2024-01-20', '2024-01-25', 3, 0);"
        // maternity leave still open
        "INSERT INTO AFASTAMENTO (CODIGOEMPRESA, CODIGOFUNCCONTR, DATAINICIO, TIPOAFAST,"
        " CONTAFERIAS) VALUES (1, 1001, '2024-01-28', 4, 0);"
        // another contract, another company
        "INSERT INTO AFASTAMENTO VALUES (1, 1002, '2024-01-05', '2024-01-20', 1, 1);"
        "INSERT INTO AFASTAMENTO VALUES (2, 1001, '2024-01-05', '2024-01-20', 1, 1);");
  }

  std::array<int, 5> Count(int company, int contract, nrw::TDateTime start, nrw::TDateTime end,
                           bool flag = false, nrw::TDateTime date = nrw::TDateTime()) {
    std::array<int, 5> o{-1, -1, -1, -1, -1};
    nrw::DiasAfastamento(company, contract, start, end, flag, date, o[0], o[1], o[2], o[3], o[4]);
    return o;
  }

  nrw::test::TestDb db_ = nrw::test::TestDb::Payroll().Installed();
};

TEST_F(DiasAfastamentoTest, CountsEachKindClippedToTheRange) {
  static const struct {
    const char* what;
    int start[3], end[3];
    std::array<int, 5> expected;  // o1 leave, o2 twelfths, o3 sick, o4 accident, o5 absences
  } kCases[] = {
      {"January", {2024, 1, 1}, {2024, 1, 31}, {25, 15, 15, 6, 2}},
      {"first half of January", {2024, 1, 1}, {2024, 1, 15}, {15, 15, 15, 0, 1}},
      {"one absence day", {2024, 1, 10}, {2024, 1, 10}, {1, 1, 1, 0, 1}},
      {"February: open leave runs to the end", {2024, 2, 1}, {2024, 2, 29}, {29, 0, 0, 0, 2}},
      {"December: the leave's first days", {2023, 12, 1}, {2023, 12, 31}, {12, 12, 12, 0, 0}},
      {"before everything", {2023, 1, 1}, {2023, 11, 30}, {0, 0, 0, 0, 0}},
      {"inverted range", {2024, 1, 31}, {2024, 1, 1}, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Count(1, 1001, EncodeDate(c.start[0], c.start[1], c.start[2]),
                    EncodeDate(c.end[0], c.end[1], c.end[2])),
              c.expected)
        << c.what;
  }
}

TEST_F(DiasAfastamentoTest, FlagCutsTheRangeAtTheDate) {
  EXPECT_EQ(Count(1, 1001, EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31), true,
                  EncodeDate(2024, 1, 20)),
            (std::array<int, 5>{16, 15, 15, 1, 1}));
  // Without the flag the date means nothing.
  EXPECT_EQ(Count(1, 1001, EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31), false,
                  EncodeDate(2024, 1, 20)),
            (std::array<int, 5>{25, 15, 15, 6, 2}));
}

TEST_F(DiasAfastamentoTest, OnlyTheContractOfTheCompanyCounts) {
  EXPECT_EQ(Count(1, 1002, EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31)),
            (std::array<int, 5>{0, 0, 0, 0, 16}));
  EXPECT_EQ(Count(3, 1001, EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31)),
            (std::array<int, 5>{0, 0, 0, 0, 0}));
}

TEST_F(DiasAfastamentoTest, FreesTheDataSetsItOpens) {
  const int before = nrw::LiveDataSetCount();
  Count(1, 1001, EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31));
  EXPECT_EQ(nrw::LiveDataSetCount(), before);
}

// The absence query stays prepared between calls; a replaced default
// connection must be read from the next call on, and none at all reported.
TEST_F(DiasAfastamentoTest, ReadsTheDefaultConnectionOfEachCall) {
  const std::array<int, 5> first = Count(1, 1002, EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31));
  EXPECT_EQ(first, (std::array<int, 5>{0, 0, 0, 0, 16}));
  {
    auto other = nrw::test::TestDb::Payroll().Installed();
    other.Exec("INSERT INTO AFASTAMENTO VALUES (1, 1002, '2024-01-03', '2024-01-04', 2, 0);");
    EXPECT_EQ(Count(1, 1002, EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31)),
              (std::array<int, 5>{2, 0, 2, 0, 0}));
  }
  EXPECT_THROW_MSG(Count(1, 1002, EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31)),
                   nrw::DatabaseError, "Statement 'AFASTAMENTO': no database is open");
}

// The kept absence query goes with the connection it was prepared on: once
// the run lets that connection go, nothing of it stays open, so the file is
// free for a writer at once (a kept statement would hold the read snapshot
// of a read-only database, and its lock, until the next call).
TEST_F(DiasAfastamentoTest, LetsTheConnectionGoWhenTheRunDoes) {
  db_.Uninstall();
  db_.Install(/*read_only=*/true);
  Count(1, 1001, EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31));
  db_.Uninstall();
  nrw::test::SqliteFile writer(db_.path());
  ASSERT_EQ(writer.TryExec("PRAGMA busy_timeout = 0; BEGIN IMMEDIATE; "
                           "UPDATE AFASTAMENTO SET TIPOAFAST = 2 WHERE CODIGOFUNCCONTR = 1002; "
                           "COMMIT;"),
            SQLITE_OK)
      << writer.LastError();
}

}  // namespace

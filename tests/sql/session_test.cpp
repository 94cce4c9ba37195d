// Sessions: prints running at once on threads of their own, each with its
// own default connection, catalogue and kept statements.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "nrw/datetime.h"
#include "nrw/payroll.h"
#include "platform/sql/session.h"
#include "sql_test_support.h"

namespace {

using sqltest::Owned;
using sqltest::TestDb;

// What one thread saw: the values of T's column A through the catalogue's
// statement "Valores", and the absence days of contract 1001 in January.
struct Seen {
  std::vector<int> values;
  std::array<int, 5> absences{};
  std::string error;
};

// Works with db in a session of its own, bound to this thread, many times
// over, so that threads running at once meet in every step.
Seen WorkIn(const std::string& db, const std::string& catalogue) {
  Seen seen;
  try {
    nrw::SqlSession session;
    nrw::ScopedSqlSession bound(session);
    nrw::SetDefaultConnection(nrw::OpenDatabase(db, /*read_only=*/true));
    nrw::LoadCatalogueText(catalogue, "session.sql");
    for (int round = 0; round < 200; ++round) {
      Owned ds(nrw::ExecutarSQL("Valores", {}, true, true, -1, "", nullptr, true));
      seen.values.clear();
      for (ds->First(); !ds->Eof(); ds->Next()) seen.values.push_back(ds->Fields(0).AsInteger());
      std::array<int, 5>& o = seen.absences;
      nrw::DiasAfastamento(1, 1001, nrw::EncodeDate(2024, 1, 1), nrw::EncodeDate(2024, 1, 31),
                           false, nrw::TDateTime(), o[0], o[1], o[2], o[3], o[4]);
    }
  } catch (const std::exception& e) {
    seen.error = e.what();
  }
  return seen;
}

TEST(SqlSessions, EachThreadWorksWithItsOwnConnectionCatalogueAndKeptStatements) {
  TestDb one = TestDb::Payroll(
      "CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1), (2);"
      "INSERT INTO AFASTAMENTO VALUES (1, 1001, '2024-01-10', '2024-01-12', 1, 1);");
  TestDb two = TestDb::Payroll(
      "CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (7);"
      "INSERT INTO AFASTAMENTO VALUES (1, 1001, '2024-01-01', '2024-01-20', 2, 2);");
  const std::string plain = "-- name: Valores\nSELECT A FROM T ORDER BY A\n";
  const std::string tenfold = "-- name: Valores\nSELECT A * 10 AS A FROM T ORDER BY A\n";

  std::array<Seen, 4> seen;
  {
    std::vector<std::thread> threads;
    threads.emplace_back([&] { seen[0] = WorkIn(one.path(), plain); });
    threads.emplace_back([&] { seen[1] = WorkIn(two.path(), plain); });
    threads.emplace_back([&] { seen[2] = WorkIn(one.path(), tenfold); });
    threads.emplace_back([&] { seen[3] = WorkIn(two.path(), tenfold); });
    for (std::thread& t : threads) t.join();
  }
  for (const Seen& s : seen) ASSERT_EQ(s.error, "");
  EXPECT_EQ(seen[0].values, (std::vector<int>{1, 2}));
  EXPECT_EQ(seen[1].values, (std::vector<int>{7}));
  EXPECT_EQ(seen[2].values, (std::vector<int>{10, 20}));
  EXPECT_EQ(seen[3].values, (std::vector<int>{70}));
  // The absence days each database gives a print that has it alone.
  const std::array<int, 5> first = WorkIn(one.path(), plain).absences;
  const std::array<int, 5> second = WorkIn(two.path(), plain).absences;
  ASSERT_NE(first, second);
  EXPECT_EQ(seen[0].absences, first);
  EXPECT_EQ(seen[2].absences, first);
  EXPECT_EQ(seen[1].absences, second);
  EXPECT_EQ(seen[3].absences, second);

  // The process's own session saw none of it.
  EXPECT_EQ(nrw::DefaultConnection(), nullptr);
  EXPECT_THROW(nrw::ExecutarSQL("Valores", {}, true, true, -1, "", nullptr, true),
               nrw::DatabaseError);
}

TEST(SqlSessions, AThreadWithoutASessionWorksWithTheProcesssOne) {
  TestDb db = TestDb::Payroll("CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (5);");
  db.Install(/*read_only=*/true);
  int read = 0;
  std::thread([&] {
    Owned ds(nrw::ExecutarSQL("SELECT A FROM T", {}, true, true, -1, "", nullptr, true));
    read = ds->Fields(0).AsInteger();
  }).join();
  EXPECT_EQ(read, 5);
  {
    // A bound session hides it, and gives it back when it goes.
    nrw::SqlSession session;
    nrw::ScopedSqlSession bound(session);
    EXPECT_EQ(nrw::DefaultConnection(), nullptr);
  }
  EXPECT_NE(nrw::DefaultConnection(), nullptr);
  db.Uninstall();
}

TEST(SqlSessions, ANewConnectionDropsWhatWasKeptAndTakesANewGeneration) {
  TestDb one = TestDb::Payroll(
      "INSERT INTO AFASTAMENTO VALUES (1, 1001, '2024-01-10', '2024-01-12', 1, 1);");
  TestDb two = TestDb::Payroll();
  nrw::SqlSession session;
  nrw::ScopedSqlSession bound(session);
  auto count = [] {
    std::array<int, 5> o{};
    nrw::DiasAfastamento(1, 1001, nrw::EncodeDate(2024, 1, 1), nrw::EncodeDate(2024, 1, 31),
                         false, nrw::TDateTime(), o[0], o[1], o[2], o[3], o[4]);
    return o[0] + o[1] + o[2] + o[3] + o[4];
  };
  session.SetConnection(nrw::OpenDatabase(one.path(), true));
  const uint64_t first = session.Generation();
  EXPECT_GT(count(), 0);
  session.SetConnection(nrw::OpenDatabase(two.path(), true));
  EXPECT_GT(session.Generation(), first);
  EXPECT_EQ(count(), 0) << "the absence statement kept on the first database was dropped";
  // Another session never hands out a generation this one had.
  nrw::SqlSession other;
  other.SetConnection(nrw::OpenDatabase(one.path(), true));
  EXPECT_GT(other.Generation(), session.Generation());
  session.SetConnection(nullptr);
  EXPECT_THROW(count(), nrw::DatabaseError);
}

}  // namespace

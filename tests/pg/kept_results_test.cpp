// What a read-only PostgreSQL connection keeps so that the print's lookups
// do not each wait for the server: a statement's results by the values it
// ran with, and the runs of a prefetch sent in one pipeline. Shown by taking
// the server's session away: what was kept still answers, anything else
// reports the lost connection. Also: a statement describes its result before
// it runs, and a compile error names its line.
#include <string>
#include <vector>

#include "pg/pg_test.h"
#include "platform/data/mem_data_set.h"

namespace pgtest {
namespace {

using nrw::FieldType;
using nrw::VariantArray;

constexpr const char* kTable =
    "CREATE TABLE T (K INTEGER PRIMARY KEY, D DATE, V DOUBLE PRECISION, S TEXT);"
    "INSERT INTO T SELECT G, DATE '2024-01-01' + G, G * 1.5, 'n' || G"
    " FROM generate_series(1, 300) G;";

class PgKept : public PgTest {
 protected:
  // The server ends the session of connection c (as when it is restarted).
  void EndSession(nrw::Connection& c) {
    auto pid = c.Prepare("SELECT pg_backend_pid() AS P");
    pid->Bind({});
    const std::string backend = pid->Execute(-1)->FieldByName("P").AsString();
    Server().Admin().Exec("SELECT pg_terminate_backend(" + backend + ")");
  }
  static std::string First(nrw::Statement& s, const VariantArray& values) {
    s.Bind(values);
    auto rows = s.Execute(-1);
    return rows->IsEmpty() ? "(none)" : rows->Fields(0).AsString();
  }
};

TEST_F(PgKept, ARunAgainWithTheSameValuesIsAnsweredFromWhatWasKept) {
  const std::string db = Database(kTable);
  auto c = Open(db);
  auto s = c->Prepare("SELECT S FROM T WHERE K = :K", "lookup");
  EXPECT_EQ(First(*s, {7}), "n7");
  EndSession(*c);
  EXPECT_EQ(First(*s, {7}), "n7");
  EXPECT_NE(ErrorOf([&] { First(*s, {8}); }).find("the connection to PostgreSQL database '" +
                                                  Server().Name(db) + "' was lost"),
            std::string::npos);
}

TEST_F(PgKept, APrefetchRunsAheadEveryValueSetOnce) {
  const std::string db = Database(kTable);
  auto c = Open(db);
  auto s = c->Prepare("SELECT S, D FROM T WHERE K = :K AND D > :Desde", "lookup");
  std::vector<VariantArray> sets;
  for (int k = 1; k <= 150; ++k) sets.push_back({k, nrw::EncodeDate(2023, 1, 1)});
  sets.push_back({3, nrw::EncodeDate(2023, 1, 1)});  // twice: run once
  s->Prefetch(sets);
  EndSession(*c);
  for (int k : {1, 64, 65, 150})  // across the pipeline's batches
    EXPECT_EQ(First(*s, {k, nrw::EncodeDate(2023, 1, 1)}), "n" + std::to_string(k));
  // The prefetch left the bound values alone; other values go to the server.
  EXPECT_NE(ErrorOf([&] { First(*s, {151, nrw::EncodeDate(2023, 1, 1)}); }).find("was lost"),
            std::string::npos);
}

TEST_F(PgKept, APrefetchThatFailsLeavesTheSnapshotUsableAndTheRunReportsIt) {
  const std::string db = Database(kTable);
  auto c = Open(db);
  auto s = c->Prepare("SELECT 600 / :D AS Q", "division");
  s->Prefetch({{2}, {0}, {3}});
  EXPECT_EQ(First(*s, {2}), "300");
  EXPECT_EQ(First(*s, {3}), "200");
  auto other = c->Prepare("SELECT COUNT(*) AS N FROM T");
  EXPECT_EQ(First(*other, {}), "300");
  EXPECT_EQ(ErrorOf([&] { First(*s, {0}); }),
            "Statement 'division' failed on PostgreSQL database '" + Server().Name(db) +
                "': division by zero");
}

TEST_F(PgKept, NothingIsKeptOfAVolatileFunctionOrAWritableConnection) {
  const std::string db = Database(kTable);
  auto c = Open(db);
  auto random = c->Prepare("SELECT random() AS R", "random");
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) seen.push_back(First(*random, {}));
  EXPECT_FALSE(seen[0] == seen[1] && seen[1] == seen[2]) << seen[0];

  auto writable = Open(db, /*read_only=*/false);
  auto s = writable->Prepare("SELECT S FROM T WHERE K = :K", "lookup");
  s->Prefetch({{5}});
  EXPECT_EQ(First(*s, {5}), "n5");
  EndSession(*writable);
  EXPECT_NE(ErrorOf([&] { First(*s, {5}); }).find("was lost"), std::string::npos);
}

TEST_F(PgKept, TheResultIsDescribedBeforeItRunsAndACompileErrorNamesItsLine) {
  const std::string db = Database(kTable);
  auto c = Open(db);
  auto s = c->Prepare("-- types: S=DATE\nSELECT K AS Codigo, D, V + 1 AS Soma, S FROM T");
  std::vector<std::string> seen;
  for (const nrw::DescribedColumn& col : s->ResultColumns())
    seen.push_back(col.name + ":" + nrw::test::TypeName(col.type) +
                   (col.typed_by_values ? ":values" : ""));
  EXPECT_EQ(seen, (std::vector<std::string>{"Codigo:Integer", "D:DateTime", "Soma:Float",
                                            "S:DateTime"}));
  int line = 0;
  const std::string message = ErrorOf([&] {
    try {
      // The server counts characters: the accents of the first line are
      // two bytes each.
      c->Prepare("SELECT 'çççççççççççççççççççç' AS A,\n       coluna_x\n  FROM T",
                 "broken");
    } catch (const nrw::PrepareError& e) {
      line = e.Line();
      throw;
    }
  });
  EXPECT_EQ(line, 2);
  EXPECT_EQ(message, "Statement 'broken' cannot be prepared on PostgreSQL database '" +
                         Server().Name(db) + "': column \"coluna_x\" does not exist");
}

}  // namespace
}  // namespace pgtest

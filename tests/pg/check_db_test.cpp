// check-db and print --queries against the test server, through the real
// program: the cases of e2e/check_db_cases.h on a demo made on the server;
// a site's folder that maps a renamed table prints the bytes of the SQLite
// demo; a folder's compile error names the line the server points at.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/check_db_cases.h"
#include "e2e/run_command.h"
#include "pg/pg_test.h"

namespace pgtest {
namespace {

namespace fs = std::filesystem;
using e2e::Report;
using e2e::Result;
using nrw::test::ReadFile;

// Each test has demo-db fill a new server database, then alters the schema or the query folder and
// checks the exit status and output of check-db or print. Folder derives a site's queries from the
// built-in ones by replacing text, so the tests depend on the exact wording of db/catalogue.sql.
// This path serves both as the source of those copies and as the folder check-db is expected to
// name as built in.
const std::string kBuiltIn = NRW_SOURCE_DIR "/db";

class PgCheckDb : public PgTest {
 protected:
  std::string DemoDatabase() {
    const std::string db = Database();
    const Result r = Report({"demo-db", Server().Uri(db)});
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns a string.
    EXPECT_EQ(r.status, 0) << r.err;
    return db;
  }
  // A copy of the built-in folder, the catalogue's texts replaced.
  std::string Folder(const std::vector<std::pair<std::string, std::string>>& changes) {
    // The path is the same for each call, so a second call in one test overwrites the folder of
    // the first.
    const fs::path dir = work_.path() / "queries";
    fs::create_directories(dir);
    for (const char* f : {"catalogue.sql", "main_query.sql", "main_query_pg.sql"})
      fs::copy_file(kBuiltIn + "/" + f, dir / f, fs::copy_options::overwrite_existing);
    std::string text = ReadFile(dir / "catalogue.sql");
    for (const auto& [from, to] : changes) {
      // Replaces the first occurrence only. Changes apply in order, each to the result of the one
      // before, and a text that is not found fails the test instead of leaving the catalogue
      // silently unchanged.
      const size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // path is returned.
    std::ofstream(dir / "catalogue.sql", std::ios::binary) << text;
    return dir.string();
  }
  TempDir work_;
};

TEST_F(PgCheckDb, EveryFaultWithTheOptionsThatNeedIt) {
  for (const e2e::CheckDbCase& c : e2e::CheckDbCases()) {
    // A new database for each case, so that the changes of one case do not show up in the next.
    const std::string db = DemoDatabase();
    // An empty script means the case runs on the demo as it was made.
    if (*c.postgresql != '\0') Server().Session(db)->Exec(c.postgresql);
    const Result r = Report({"check-db", "--db", Server().Uri(db)});
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
    // Faults are part of the report on standard output; standard error stays empty even when the
    // status is not 0.
    EXPECT_EQ(r.err, "") << c.what;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.out.rfind("Database '" + Server().Name(db) + "' (PostgreSQL), queries in '" +
                              kBuiltIn + "' (built in)\n",
                          0),
              0u)
        << c.what << "\n" << r.out;
    EXPECT_EQ(e2e::MissingLines(r.out, c.says, true), std::vector<std::string>{})
        << c.what << "\n" << r.out;
  }
}

TEST_F(PgCheckDb, ASiteFolderThatMapsARenamedTablePrintsTheSqliteDemosBytes) {
  // Fixes the time that goes into the output, without which two prints could differ in their
  // bytes.
  ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
  const std::string db = DemoDatabase();
  Server().Session(db)->Exec(
      "ALTER TABLE PENSAOJUDICIAL RENAME TO PENSAO;"
      "ALTER TABLE CONVENCAO RENAME COLUMN CONTRPERAQUIS TO CONTAR_PERIODO;");
  // Only the source names change. The alias ContrPerAquis stays, so the result has the same column
  // name as before.
  const std::string queries =
      Folder({{"  JOIN PENSAOJUDICIAL P", "  JOIN PENSAO P"},
              {"C.CONTRPERAQUIS AS ContrPerAquis", "C.CONTAR_PERIODO AS ContrPerAquis"}});
  const nrw::test::TestDb sqlite = nrw::test::TestDb::Demo();
  auto print = [&](const std::string& target, const std::string& name,
                   const std::vector<std::string>& more) {
    std::vector<std::string> args = {"print", "--db", target, "--out", work_ / (name + ".pdf"),
                                     "--trace", work_ / (name + ".jsonl"), "--set",
                                     "pPensaoJudicial=1", "--set", "pPlanoSaude=2"};
    args.insert(args.end(), more.begin(), more.end());
    return Report(args);
  };
  const Result file = print(sqlite.path(), "sqlite", {});
  const Result server = print(Server().Uri(db), "site", {"--queries", queries});
  ASSERT_EQ(file.status, 0) << file.err;
  ASSERT_EQ(server.status, 0) << server.err;
  // Compared inside EXPECT_TRUE so that a difference does not write two binary PDFs into the test
  // log; the traces below are text and may be shown.
  EXPECT_TRUE(ReadFile(work_ / "sqlite.pdf") == ReadFile(work_ / "site.pdf"))
      << "the PDFs differ";
  EXPECT_EQ(ReadFile(work_ / "site.jsonl"), ReadFile(work_ / "sqlite.jsonl"));

  const Result fits = Report({"check-db", "--db", Server().Uri(db), "--queries", queries});
  EXPECT_EQ(fits.status, 0) << fits.out;
  // The same database without the folder must fail, which shows that the status 0 above comes from
  // the mapped queries.
  const Result built_in = Report({"check-db", "--db", Server().Uri(db)});
  EXPECT_EQ(built_in.status, 1);
  EXPECT_EQ(e2e::MissingLines(built_in.out,
                              {"FAULT column CONVENCAO.CONTRPERAQUIS: is missing "
                               "(db/schema_pg.sql declares it INTEGER); used by Convencao01",
                               "FAULT table PENSAOJUDICIAL: is missing (db/schema_pg.sql "
                               "declares it); used by PensaoJud05"},
                              true),
            std::vector<std::string>{})
      << built_in.out;
}

TEST_F(PgCheckDb, ACompileErrorOfAFolderNamesTheLineTheServerPointsAt) {
  const std::string db = DemoDatabase();
  const std::string queries = Folder({{"SELECT T.CODIGOTIPOCONTR ", "SELEC T.CODIGOTIPOCONTR "}});
  const std::string catalogue = queries + "/catalogue.sql";
  const std::string text = ReadFile(catalogue);
  const int line = 1 + static_cast<int>(std::count(
                           text.begin(), text.begin() + static_cast<long>(text.find("SELEC ")), '\n'));
  const Result r = Report({"print", "--db", Server().Uri(db), "--queries", queries, "--out",
                           work_ / "r.pdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nrw-report: " + catalogue + ":" + std::to_string(line) +
                       ": statement 'TipoContrato03': cannot be prepared on PostgreSQL database '" +
                       Server().Name(db) + "': syntax error at or near \"SELEC\"\n");
  EXPECT_FALSE(fs::exists(work_ / "r.pdf"));
}

}  // namespace
}  // namespace pgtest

// check-db and print --queries on SQLite, through the real program: every
// fault of a database listed at once with the options that need what is
// missing; a site's own queries folder that maps a renamed table prints the
// demo's bytes; a folder that does not fit the report fails before anything
// is written, naming the file, the line and the statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/check_db_cases.h"
#include "e2e/run_command.h"

namespace {

namespace fs = std::filesystem;
using e2e::Report;
using e2e::Result;

// Runs nrw-report through Report and judges it from outside, by exit status, standard output,
// standard error and the files it leaves. Tests start from the demo database, changed on a copy by
// Damaged, and from a copy of the built-in queries changed by QueriesFolder. Status 0 means
// success, 1 a fault or a failed run, and 2 a wrong command line. A print must reject a misfit
// between texts and database before it creates its output files, while check-db lists the faults
// it finds.
const std::string kBuiltIn = NRW_SOURCE_DIR "/db";

// A copy of the built-in queries folder in dir, texts of its files replaced.
struct Change {
  // Name within the folder, such as catalogue.sql, not a full path.
  std::string file;
  std::string from;
  std::string to;
};
// Copies the three files over whatever dir holds, then applies the changes and returns the folder
// as the string passed to --queries.
std::string QueriesFolder(const fs::path& dir, const std::vector<Change>& changes = {}) {
  fs::create_directories(dir);
  for (const char* f : {"catalogue.sql", "main_query.sql", "main_query_pg.sql"})
    fs::copy_file(kBuiltIn + "/" + f, dir / f, fs::copy_options::overwrite_existing);
  for (const Change& c : changes) {
    // The file is read again for each change, so several changes to one file build on each other;
    // each replaces just the first occurrence.
    std::string text = e2e::ReadFile(dir / c.file);
    const size_t at = text.find(c.from);
    // A text that is no longer in the built-in file fails the test, which would otherwise go on
    // with an unchanged query.
    EXPECT_NE(at, std::string::npos) << c.from << " in " << c.file;
    if (at != std::string::npos) text.replace(at, c.from.size(), c.to);
    std::ofstream(dir / c.file, std::ios::binary) << text;
  }
  return dir.string();
}

// The line (1-based) of the first occurrence of text in file.
int LineOf(const std::string& file, const std::string& text) {
  const std::string content = e2e::ReadFile(file);
  const size_t at = content.find(text);
  EXPECT_NE(at, std::string::npos) << text << " in " << file;
  return 1 + static_cast<int>(std::count(content.begin(), content.begin() + at, '\n'));
}

// The demo's tables as a site keeps them: the judicial alimony table under
// another name, a column of the agreements renamed; and the queries folder
// that maps them back.
constexpr const char* kSiteSchema =
    "ALTER TABLE PENSAOJUDICIAL RENAME TO PENSAO;"
    "ALTER TABLE CONVENCAO RENAME COLUMN CONTRPERAQUIS TO CONTAR_PERIODO;";
// Only the database side of each text changes. The table keeps its alias P and the column its
// result name ContrPerAquis, so the rest of the statement and the report read the same names as
// before.
const std::vector<Change> kSiteQueries = {
    {"catalogue.sql", "  JOIN PENSAOJUDICIAL P", "  JOIN PENSAO P"},
    {"catalogue.sql", "C.CONTRPERAQUIS AS ContrPerAquis", "C.CONTAR_PERIODO AS ContrPerAquis"},
};

class CheckDbTest : public e2e::DemoDbTest<CheckDbTest> {
 protected:
  // A copy of the demo, changed by script.
  std::string Damaged(const std::string& script, const std::string& name = "damaged.db") {
    const std::string path = work_ / name;
    // Without an overwrite option copy_file throws when the target exists, so a name can be used
    // once per test unless the file is removed in between.
    fs::copy_file(db_, path);
    // An empty script leaves a plain copy, which is how the case of the intact demo is made.
    if (!script.empty()) e2e::SqliteFile(path).Exec(script);
    return path;
  }
};

TEST_F(CheckDbTest, EveryFaultWithTheOptionsThatNeedIt) {
  for (const e2e::CheckDbCase& c : e2e::CheckDbCases()) {
    const std::string db = Damaged(c.sqlite, "case.db");
    const Result r = Report({"check-db", "--db", db});
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, "") << c.what;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // report opens with the database and the queries folder in use.
    EXPECT_EQ(r.out.rfind("Database '" + db + "' (SQLite), queries in '" + kBuiltIn +
                              "' (built in)\n",
                          0),
              0u)
        << c.what << "\n" << r.out;
    // The last argument picks SQLite's values for the placeholders, such as db/schema.sql for
    // {schema}. The result holds the expected lines that were not found in order, so an empty list
    // is a pass.
    EXPECT_EQ(e2e::MissingLines(r.out, c.says, false), std::vector<std::string>{})
        << c.what << "\n" << r.out;
    // The next round copies to the same name and would throw if this file were still there.
    fs::remove(db);
  }
}

TEST_F(CheckDbTest, StoredValuesOfTheirColumnsTypeAreChecked) {
  // SQLite keeps text that it cannot convert even in a numeric column, so both updates succeed and
  // leave values of the wrong kind. The inner SELECT with LIMIT 1 takes the column values of one
  // row to choose what is updated.
  const std::string db = Damaged(
      "UPDATE RECIBOFERIASEVENTO SET VALOREVENTO = 'muito' WHERE (CODIGOEMPRESA, "
      "CODIGOFUNCCONTR, DATAINICIALFERIAS, SEQRECIBOFERIAS, CODIGOEVENTO) IN (SELECT "
      "CODIGOEMPRESA, CODIGOFUNCCONTR, DATAINICIALFERIAS, SEQRECIBOFERIAS, CODIGOEVENTO FROM "
      "RECIBOFERIASEVENTO LIMIT 1);"
      "UPDATE AFASTAMENTO SET DATAINICIO = '31/12/2024' WHERE (CODIGOEMPRESA, "
      "CODIGOFUNCCONTR, DATAINICIO, TIPOAFAST) IN (SELECT CODIGOEMPRESA, CODIGOFUNCCONTR, "
      "DATAINICIO, TIPOAFAST FROM AFASTAMENTO LIMIT 1);");
  const Result r = Report({"check-db", "--db", db});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // Lines are matched by their beginning, so stopping after "row " leaves the row's identity open.
  // They must appear in this order: AFASTAMENTO comes first although the script changes it second.
  EXPECT_EQ(e2e::MissingLines(
                r.out,
                {"FAULT stored values: Database '" + db + "', table AFASTAMENTO, row ",
                 "      needed by: every print",
                 "FAULT stored values: Database '" + db + "', table RECIBOFERIASEVENTO, row ",
                 "      needed by: every print", "2 fault(s): no print can run."},
                false),
            std::vector<std::string>{})
      << r.out;
  // The part of the line after the row is checked separately, as the match above ends before it.
  EXPECT_NE(r.out.find("column VALOREVENTO holds 'muito', which is not a number"),
            std::string::npos)
      << r.out;
}

TEST_F(CheckDbTest, UsageErrors) {
  // No database option, a database option without its value, and an option that belongs to print.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"check-db"}, {"check-db", "--db"}, {"check-db", "--db", db_, "--out", "x.pdf"}}) {
    const Result r = Report(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("usage: nrw-report check-db --db FILE [--queries DIR]"),
              std::string::npos)
        << r.err;
    // After a usage error the usage text goes to standard error and standard output stays empty;
    // --help below writes it to standard output with status 0.
    EXPECT_EQ(r.out, "");
  }
  const Result help = Report({"check-db", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: nrw-report check-db --db FILE [--queries DIR]\n", 0), 0u);
  const Result missing = Report({"check-db", "--db", work_ / "none.db"});
  // A missing file is a failure of the run, status 1, not a mistake in the command line.
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "nrw-report: Database file '" + (work_ / "none.db") + "' not found\n");
}

TEST_F(CheckDbTest, ASiteFolderThatMapsARenamedTablePrintsTheDemosBytes) {
  // Fixes the time that the two runs may write into their PDFs. Without it, files made at
  // different moments could differ in bytes although the pages are the same.
  nrw::test::ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
  const std::string site_db = Damaged(kSiteSchema, "site.db");
  const std::string queries = QueriesFolder(work_.path() / "queries", kSiteQueries);
  // With pPlanoSaude other than 1 the print also runs the PlanoSaude statement, so the comparison
  // covers more of the catalogue than a default print.
  const std::vector<std::string> options = {"--set", "pPensaoJudicial=1", "--set",
                                            "pPlanoSaude=4"};
  // Both prints get the same options and differ in database, file names and the extra arguments,
  // which go last.
  auto print = [&](const std::string& db, const std::string& name,
                   const std::vector<std::string>& more) {
    std::vector<std::string> args = {"print", "--db", db, "--out", work_ / (name + ".pdf"),
                                     "--trace", work_ / (name + ".jsonl")};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), more.begin(), more.end());
    return Report(args);
  };
  const Result demo = print(db_, "demo", {});
  const Result site = print(site_db, "site", {"--queries", queries});
  // A failed print stops the test here, before files it did not write are compared.
  ASSERT_EQ(demo.status, 0) << demo.err;
  ASSERT_EQ(site.status, 0) << site.err;
  EXPECT_EQ(site.err, demo.err);
  // Compared inside EXPECT_TRUE so that a difference does not pour two binary files into the log;
  // the traces below are text and use EXPECT_EQ.
  EXPECT_TRUE(e2e::ReadFile(work_ / "demo.pdf") == e2e::ReadFile(work_ / "site.pdf"))
      << "the PDFs differ";
  EXPECT_EQ(e2e::ReadFile(work_ / "site.jsonl"), e2e::ReadFile(work_ / "demo.jsonl"));

  // The site's database fits its own texts; the built-in ones miss the table.
  const Result fits = Report({"check-db", "--db", site_db, "--queries", queries});
  EXPECT_EQ(fits.status, 0) << fits.out;
  const Result built_in = Report({"check-db", "--db", site_db});
  EXPECT_EQ(built_in.status, 1);
  EXPECT_NE(built_in.out.find("FAULT table PENSAOJUDICIAL: is missing"), std::string::npos)
      << built_in.out;
  // And a print with the built-in texts stops before it writes anything.
  const Result fails = Report({"print", "--db", site_db, "--out", work_ / "none.pdf"});
  EXPECT_EQ(fails.status, 1);
  // The print stops at its first fault, the renamed column in Convencao01, while check-db above
  // also lists the missing table. The line is that of the column within the statement, not of its
  // name line.
  EXPECT_EQ(fails.err, "nrw-report: " + kBuiltIn + "/catalogue.sql:" +
                           std::to_string(LineOf(kBuiltIn + "/catalogue.sql",
                                                 "C.CONTRPERAQUIS AS ContrPerAquis")) +
                           ": statement 'Convencao01': cannot be prepared: no such column: "
                           "C.CONTRPERAQUIS\n");
  EXPECT_FALSE(fs::exists(work_ / "none.pdf"));
}

// A folder that does not fit the report: the print names the file, the line
// and the statement, exits 1 and writes nothing.
TEST_F(CheckDbTest, AFolderThatDoesNotFitTheReportFailsBeforeAnyOutput) {
  struct Case {
    const char* what;
    std::vector<Change> changes;
    // Null when the case keeps the three files.
    const char* removed;  // a file taken away
    // The message after "nrw-report: " with DIR for the folder; LINE(text)
    // for the line of text in the changed file.
    std::string message;
  };
  const fs::path dir = work_.path() / "q";
  const std::vector<Case> cases = {
      {"no catalogue", {}, "catalogue.sql",
       "Queries folder 'DIR' has no file 'catalogue.sql' (a queries folder holds catalogue.sql "
       "and main_query.sql, and main_query_pg.sql when PostgreSQL needs a main query of its "
       "own)"},
      {"no main query", {}, "main_query.sql",
       "Queries folder 'DIR' has no file 'main_query.sql' (a queries folder holds catalogue.sql "
       "and main_query.sql, and main_query_pg.sql when PostgreSQL needs a main query of its "
       "own)"},
      {"a result column renamed",
       {{"catalogue.sql", "AS ContrPerAquis", "AS ContrPerAq"}},
       nullptr,
       "DIR/catalogue.sql:1: statement 'Convencao01': returns no column 'ContrPerAquis', which "
       "the report reads as a number"},
      {"a column of the main query renamed",
       {{"main_query.sql", "R.DIASFERIAS AS DiasFerias", "R.DIASFERIAS AS Dias"},
        {"main_query.sql", "DiasFerias=FLOAT;", "Dias=FLOAT;"}},
       nullptr,
       "DIR/main_query.sql:1: statement 'main query': returns no column 'DiasFerias', which the "
       "report reads as a number"},
      {"a parameter of another name",
       {{"catalogue.sql", ":CodigoSind", ":Sindicato"}},
       nullptr,
       "DIR/catalogue.sql:1: statement 'Convencao01': takes the values :Sindicato, "
       ":DataInicialFerias (in the order the names first appear), the report binds :CodigoSind, "
       ":DataInicialFerias"},
      {"a statement the report does not run",
       {{"catalogue.sql", "-- name: TipoContrato03",
         "-- name: Extra\nSELECT 1 AS X\n\n-- name: TipoContrato03"}},
       nullptr,
       "DIR/catalogue.sql:LINE(-- name: Extra): statement 'Extra': is not a statement the report "
       "runs (it runs Convencao01, TipoContrato03, FeriasEvento05, FuncSalario03, PensaoJud05, "
       "PlanoSaude)"},
      {"a syntax error",
       {{"catalogue.sql", "SELECT T.CODIGOTIPOCONTR ", "SELEC T.CODIGOTIPOCONTR "}},
       nullptr,
       "DIR/catalogue.sql:LINE(SELEC T.): statement 'TipoContrato03': cannot be prepared: near "
       "\"SELEC\": syntax error"},
      {"the filter's place left out",
       {{"main_query.sql", "/*FILTER*/", ""}},
       nullptr,
       "DIR/main_query.sql:1: statement 'main query': has no /*FILTER*/ placeholder where the "
       "report puts its filter"},
  };
  for (const Case& c : cases) {
    // Empties the folder so that nothing from the case before, neither a change nor a removal,
    // carries over.
    fs::remove_all(dir);
    const std::string queries = QueriesFolder(dir, c.changes);
    if (c.removed != nullptr) fs::remove(dir / c.removed);
    std::string message = c.message;
    // DIR goes first, for the folder's real path. The search restarts at the beginning after each
    // replacement, so it relies on that path not containing DIR itself.
    for (size_t at = message.find("DIR"); at != std::string::npos; at = message.find("DIR"))
      message.replace(at, 3, queries);
    const size_t line = message.find("LINE(");
    if (line != std::string::npos) {
      const size_t close = message.find(')', line);
      // Skips the five characters of "LINE(" and stops at the first closing bracket, so the text
      // must not hold one: LINE(SELEC T.) gives "SELEC T.".
      const std::string text = message.substr(line + 5, close - line - 5);
      // The line is looked up in the changed catalogue, because an inserted statement such as
      // Extra exists only there.
      message.replace(line, close + 1 - line,
                      std::to_string(LineOf(queries + "/catalogue.sql", text)));
    }
    // Shared by the cases and not emptied between them, so it must still be empty after each run.
    const fs::path out = work_.path() / "out";
    fs::create_directories(out);
    const Result r = Report({"print", "--db", db_, "--queries", queries, "--out",
                             (out / "r.pdf").string(), "--trace", (out / "t.jsonl").string()});
    EXPECT_EQ(r.status, 1) << c.what;
    // The whole of standard error is compared: one line, with nothing before or after it.
    EXPECT_EQ(r.err, "nrw-report: " + message + "\n") << c.what;
    // Both the PDF and the trace would land in this folder, so an empty folder shows that neither
    // was even begun and left behind.
    EXPECT_TRUE(fs::is_empty(out)) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

}  // namespace

// The table of the report's statements against the built-in texts, the
// sources of the texts it copies, the queries folder and the options that
// make a print check (and run) a statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "app/receipt/demo_data.h"
#include "app/receipt/main_query.h"
#include "app/receipt/report_queries.h"
#include "nrw/exception.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "support/gtest_extra.h"
#include "support/site_queries.h"
#include "support/test_db.h"

namespace {

namespace fs = std::filesystem;
using nrw::QueriesFolder;
using nrw::QueryFault;
using nrw::test::ReadFile;
using nrw::test::TempDir;
using nrw::test::TestDb;

// Tests the report's SQL texts in two ways: FolderFaults compares a queries folder with the table
// of statements and needs no database, while DatabaseFaults also takes an open connection and
// tries the statements on it. Given options, DatabaseFaults checks what one print would run; given
// a null pointer, it checks the database for the options at large. One demo database serves the
// suite, and tests that need other data or other texts make changed copies in a temporary folder.
// Faults are compared as lists of strings, so a failing check shows the messages themselves.
const std::string kBuiltIn = NRW_SOURCE_DIR "/db";

// Stands in for a print's options. An option absent from the map reads as an empty string, exactly
// like one set to empty, so a test names just the options that matter to it.
class Options final : public nrw::PrintOptionValues {
 public:
  // The map is held by value: changing the caller's map afterwards does not reach an Options
  // already built, which is why the tests build a new one after a change.
  explicit Options(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  std::string Value(const char* option) const override {
    const auto it = values_.find(option);
    return it == values_.end() ? "" : it->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

// The defaults of the report definition's options.
std::map<std::string, std::string> Defaults() {
  // Filter options such as pCodigoEmpresa and pSeqRecibo are not listed, so Options::Value returns
  // an empty string for them until a test adds them.
  return {{"pImprimeAbono", "1"}, {"pTipoSalarioBase", "1"}, {"pDiaDesconsiderar", "0"},
          {"pPlanoSaude", "1"},   {"pImpLocalData", "1"},    {"pPensaoJudicial", "0"},
          {"pDadosBancarios", "0"}, {"pCodigoGrupoProc", "0"}, {"pHoraDia", "1"}};
}

// Flattens faults into strings in the order given, so comparing a whole list also pins the order
// of the faults. The option text goes in brackets at the end; a fault that no option accounts for
// ends in "[]".
std::vector<std::string> Messages(const std::vector<QueryFault>& faults) {
  std::vector<std::string> out;
  for (const QueryFault& f : faults) out.push_back(f.Message() + " [" + f.needed_by + "]");
  return out;
}

// The demo database is shared by the suite, while work_ belongs to one test, because GoogleTest
// builds a new fixture object for each. A test must therefore change a copy made by Changed or
// Folder, not the demo itself.
class ReportQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo_ = std::make_unique<TestDb>(
        TestDb::MadeBy([](const std::string& path) { nrw::CreateDemoDatabase(path, 40, 3); }));
  }
  static void TearDownTestSuite() { demo_.reset(); }
  // Also runs when a failed ASSERT leaves a test early, so a default connection set by one test
  // does not stay installed for the next.
  void TearDown() override { nrw::SetDefaultConnection(nullptr); }

  static std::shared_ptr<nrw::Connection> Open(const std::string& path) {
    return nrw::OpenDatabase(path, true);
  }
  // A copy of the demo changed by script.
  std::string Changed(const std::string& script) {
    // The file name is fixed: a second call in the same test starts again from the demo and
    // replaces the first copy.
    const std::string path = work_ / "changed.db";
    fs::copy_file(demo_->path(), path, fs::copy_options::overwrite_existing);
    // The SqliteFile is a temporary, gone at the end of this statement, so the script has run and
    // the helper is destroyed before the caller opens the path.
    nrw::test::SqliteFile(path).Exec(script);
    return path;
  }
  // A copy of the built-in folder, texts of one of its files replaced.
  std::string Folder(const std::string& file = "",
                     const std::vector<std::pair<std::string, std::string>>& changes = {}) {
    const fs::path dir = work_.path() / "queries";
    fs::create_directories(dir);
    // The three files are copied anew on each call into the same folder, so the changes of an
    // earlier call in the test are undone.
    for (const char* f : {"catalogue.sql", "main_query.sql", "main_query_pg.sql"})
      fs::copy_file(kBuiltIn + "/" + f, dir / f, fs::copy_options::overwrite_existing);
    // With no file named, the result is a plain copy of the built-in folder and changes is not
    // looked at.
    if (!file.empty()) {
      std::string text = ReadFile(dir / file);
      for (const auto& [from, to] : changes) {
        // Changes apply in order, each to the first occurrence in the text left by the one before.
        // A text that is not found fails the test; otherwise a reworded built-in query would leave
        // the test running on an unchanged folder.
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
      }
      // Binary mode writes the line ends as they were read, and the temporary stream closes at the
      // end of the statement, so the file is complete before anyone reads the folder.
      std::ofstream(dir / file, std::ios::binary) << text;
    }
    return dir.string();
  }

  static inline std::unique_ptr<TestDb> demo_;
  TempDir work_;
};

TEST_F(ReportQueries, TheBuiltInTextsFitTheReportUnderEveryOption) {
  const QueriesFolder folder = QueriesFolder::Read(kBuiltIn);
  EXPECT_EQ(Messages(nrw::FolderFaults(folder)), std::vector<std::string>{});
  auto connection = Open(demo_->path());
  // The null options pointer asks for the check of the database as a whole rather than of one
  // print.
  EXPECT_EQ(Messages(nrw::DatabaseFaults(folder, *connection, nullptr)),
            std::vector<std::string>{});
  // Next comes a single print with many options moved off their defaults together. The loop
  // overwrites seven defaults and adds pCodigoEmpresa, pSeqRecibo and pDataInicialFerias, which
  // Defaults leaves out; pImprimeAbono and pImpLocalData stay at 1.
  std::map<std::string, std::string> all = Defaults();
  for (const auto& [option, value] :
       std::vector<std::pair<std::string, std::string>>{{"pTipoSalarioBase", "2"},
                                                        {"pDiaDesconsiderar", "1"},
                                                        {"pPlanoSaude", "4"},
                                                        {"pPensaoJudicial", "1"},
                                                        {"pDadosBancarios", "1"},
                                                        {"pCodigoGrupoProc", "1"},
                                                        {"pHoraDia", "2"},
                                                        {"pCodigoEmpresa", "1-3"},
                                                        {"pSeqRecibo", "2"},
                                                        {"pDataInicialFerias", "01/01/2024"}})
    all[option] = value;
  const Options options(all);
  // The last argument lists fields of the report definition, which the main query must return
  // besides the columns the report's code reads.
  EXPECT_EQ(Messages(nrw::DatabaseFaults(folder, *connection, &options, {"NomeFunc"})),
            std::vector<std::string>{});
}

// The texts the table copies are the ones their sources run: the module's
// and the platform's string constants, adjacent literals joined.
TEST(ReportQueriesSources, TheFixedTextsAreTheSourcesOwn) {
  for (const nrw::ReportStatement& s : nrw::ReportStatements()) {
    if (s.origin != nrw::QueryOrigin::kFixed) continue;
    const std::string source = ReadFile(fs::path(NRW_SOURCE_DIR) / s.source);
    // An unreadable or empty source stops the test here with its path, instead of showing up below
    // as a missing constant.
    ASSERT_FALSE(source.empty()) << s.source;
    // Every run of adjacent string literals, joined.
    static const std::regex kRun(R"re((?:"(?:[^"\\]|\\.)*"\s*)+)re");
    // Group 1 is the literal without its quotes. Escapes stay as the source spells them, so the
    // comparison suits texts whose literals need no escapes.
    static const std::regex kLiteral(R"re("((?:[^"\\]|\\.)*)")re");
    bool found = false;
    // A run is literals with nothing but white space between them: "SELECT A " followed by "FROM
    // B" on the next line joins to SELECT A FROM B. A comment between two literals ends the run.
    // The default-built end iterator closes both loops.
    for (std::sregex_iterator run(source.begin(), source.end(), kRun), end; run != end; ++run) {
      const std::string text = run->str();
      std::string joined;
      for (std::sregex_iterator l(text.begin(), text.end(), kLiteral); l != end; ++l)
        joined += (*l)[1].str();
      found = found || joined == s.fixed_text;
    }
    EXPECT_TRUE(found) << "statement '" << s.name << "': " << s.source
                       << " holds no string constant '" << s.fixed_text << "'";
  }
}

TEST_F(ReportQueries, AFolderWithoutAFileOrThatIsNoneNamesWhatIsMissing) {
  const std::string dir = Folder();
  fs::remove(fs::path(dir) / "main_query.sql");
  EXPECT_THROW_MSG(QueriesFolder::Read(dir), nrw::QueriesFolderError,
                   "Queries folder '" + dir +
                       "' has no file 'main_query.sql' (a queries folder holds catalogue.sql and "
                       "main_query.sql, and main_query_pg.sql when PostgreSQL needs a main "
                       "query of its own)");
  // This path is not created, so Read must tell a folder that does not exist from one that lacks a
  // file, and below from a path that is a file.
  const std::string missing = work_ / "nowhere";
  EXPECT_THROW_MSG(QueriesFolder::Read(missing), nrw::QueriesFolderError,
                   "Queries folder '" + missing + "' not found");
  EXPECT_THROW_MSG(QueriesFolder::Read(dir + "/catalogue.sql"), nrw::QueriesFolderError,
                   "Queries folder '" + dir + "/catalogue.sql' is not a folder");
}

TEST_F(ReportQueries, WithoutItsOwnPostgresqlTextTheMainQueryServesBoth) {
  const std::string dir = Folder();
  fs::remove(fs::path(dir) / "main_query_pg.sql");
  const QueriesFolder folder = QueriesFolder::Read(dir);
  // The pointer is dereferenced at once, so the name must be one in the table of statements.
  const nrw::ReportStatement& main = *nrw::FindReportStatement("main query");
  // The text asked for is PostgreSQL's; the file name it carries shows that it came from the
  // common main query.
  EXPECT_EQ(folder.Text(main, nrw::Dialect::kPostgresql)->file, dir + "/main_query.sql");
  EXPECT_EQ(Messages(nrw::FolderFaults(folder)), std::vector<std::string>{});
}

TEST_F(ReportQueries, AStatementTheCatalogueLacksIsAFaultOfTheFolder) {
  const std::string dir =
      Folder("catalogue.sql", {{"-- name: FuncSalario03", "-- name: FuncSalario3"}});
  const QueriesFolder folder = QueriesFolder::Read(dir);
  // The expected line is one more than the line breaks before the renamed statement, so the
  // catalogue can grow without changing this test. The search cannot stop at FuncSalario03,
  // because its zero breaks the match.
  const int line = 1 + static_cast<int>(std::count(
                           folder.CatalogueText().begin(),
                           folder.CatalogueText().begin() +
                               static_cast<long>(folder.CatalogueText().find("FuncSalario3")),
                           '\n'));
  // One misspelt name gives two faults: the unknown statement, with its line and no option, and
  // the lacking one, with its option but no line, as there is none to point at.
  EXPECT_EQ(Messages(nrw::FolderFaults(folder)),
            (std::vector<std::string>{
                dir + "/catalogue.sql:" + std::to_string(line) +
                    ": statement 'FuncSalario3': is not a statement the report runs (it runs "
                    "Convencao01, TipoContrato03, FeriasEvento05, FuncSalario03, PensaoJud05, "
                    "PlanoSaude) []",
                dir + "/catalogue.sql: has no statement 'FuncSalario03' (the report runs it on "
                      "pTipoSalarioBase=2) [pTipoSalarioBase=2]"}));
}

// A print checks what its options make it run: a table the default print
// never reads is no fault of it, and is one of the print that reads it.
TEST_F(ReportQueries, APrintChecksTheStatementsAndColumnsItsOptionsRead) {
  // Neither table is read under the defaults, where pPlanoSaude is 1 and pDiaDesconsiderar is 0.
  const std::string db =
      Changed("DROP TABLE PLANOSAUDECOBRANCA; DROP TABLE RECIBOFERIASDIASDESCON;");
  auto connection = Open(db);
  const QueriesFolder builtin = QueriesFolder::Read(kBuiltIn);
  std::map<std::string, std::string> values = Defaults();
  const Options defaults(values);
  EXPECT_EQ(Messages(nrw::DatabaseFaults(builtin, *connection, &defaults)),
            std::vector<std::string>{});

  values["pPlanoSaude"] = "3";
  const Options health(values);
  const std::vector<QueryFault> faults = nrw::DatabaseFaults(builtin, *connection, &health);
  // ASSERT rather than EXPECT, since the lines below index the first element.
  ASSERT_EQ(faults.size(), 1u) << "a print stops at its first fault";
  EXPECT_EQ(faults[0].statement, "PlanoSaude");
  EXPECT_NE(faults[0].what.find("no such table: PLANOSAUDECOBRANCA"), std::string::npos)
      << faults[0].what;

  // A site's main query without the bank columns serves a print without them.
  const QueriesFolder site = QueriesFolder::Read(
      Folder("main_query.sql", {{"       F.CODIGOBANCO AS CodigoBanco,\n", ""},
                                {"CodigoBanco=TEXT;", ""}}));
  // Starts again from the defaults, since the map still holds pPlanoSaude=3 from the check above.
  values = Defaults();
  const Options plain(values);
  // The intact demo is opened here, not the copy with dropped tables, so a fault can come only
  // from the site's text.
  auto sqlite = Open(demo_->path());
  EXPECT_EQ(Messages(nrw::DatabaseFaults(site, *sqlite, &plain)), std::vector<std::string>{});
  values["pDadosBancarios"] = "1";
  const Options bank(values);
  EXPECT_EQ(Messages(nrw::DatabaseFaults(site, *sqlite, &bank)),
            (std::vector<std::string>{site.Dir() + "/main_query.sql:1: statement 'main query': "
                                                   "returns no column 'CodigoBanco', which the "
                                                   "report reads [pDadosBancarios=1]"}));
  // The report definition's fields are read from it as well.
  EXPECT_EQ(Messages(nrw::DatabaseFaults(site, *sqlite, &plain, {"Apelido"})),
            (std::vector<std::string>{site.Dir() + "/main_query.sql:1: statement 'main query': "
                                                   "returns no column 'Apelido', which the "
                                                   "report reads (a field of the report "
                                                   "definition) [every print]"}));
}

// The header's CPF, PIS, admission, department, address and bank names are
// optional: a site's main query without them passes the checks of a print
// showing them, and its result gets them as empty columns; one that returns
// the admission as text instead of a date is still a fault.
TEST_F(ReportQueries, TheHeaderColumnsMayBeLeftOutOfASiteMainQuery) {
  const std::string builtin = ReadFile(kBuiltIn + "/main_query.sql");
  const std::string text = nrw::test::WithoutHeaderColumns(builtin);
  // Confirms that the helper really took the admission column out; without this the checks below
  // could pass on a text that still has it.
  ASSERT_EQ(text.find("F.DATAADMISSAO"), std::string::npos);
  // The whole built-in text serves as the text to replace, so the file's content is swapped in one
  // change.
  const std::string dir = Folder("main_query.sql", {{builtin, text}});
  const QueriesFolder site = QueriesFolder::Read(dir);
  std::map<std::string, std::string> values = Defaults();
  values["pDadosBancarios"] = "1";
  const Options bank(values);
  auto connection = Open(demo_->path());
  // Six header columns that the site's text lacks, and NomeFunc, which it still returns.
  const std::vector<std::string> fields = {"CPF", "PIS", "DataAdmissao", "NomeOrgan",
                                           "EnderecoEmpresa", "NomeBanco", "NomeFunc"};
  EXPECT_EQ(Messages(nrw::DatabaseFaults(site, *connection, &bank, fields)),
            std::vector<std::string>{});
  EXPECT_EQ(Messages(nrw::DatabaseFaults(site, *connection, nullptr, fields)),
            std::vector<std::string>{});
  // Other fields are still required.
  EXPECT_EQ(nrw::DatabaseFaults(site, *connection, &bank, {"Apelido"}).size(), 1u);

  // OpenMainQuery is given no connection, so the default one must be installed before the call.
  nrw::SetDefaultConnection(connection);
  auto ds = nrw::OpenMainQuery({}, site.Text(*nrw::FindReportStatement("main query"),
                                             nrw::Dialect::kSqlite)->text);
  ASSERT_FALSE(ds->IsEmpty());
  for (const char* column : {"CPF", "PIS", "DataAdmissao", "NomeOrgan", "EnderecoEmpresa",
                             "NomeBanco"}) {
    // FindField tells a column that is absent (null pointer) from one that is present and empty;
    // the report needs the second.
    const nrw::TField* f = ds->FindField(column);
    ASSERT_NE(f, nullptr) << column;
    EXPECT_TRUE(f->IsNull()) << column;
  }
  // The row has real data, so the nulls above come from the left-out columns and not from an empty
  // row.
  EXPECT_EQ(ds->FieldByName("NomeFunc").IsNull(), false);
  nrw::SetDefaultConnection(nullptr);

  // Present, a column is read as the report reads it.
  const QueriesFolder wrong = QueriesFolder::Read(
      Folder("main_query.sql", {{"DataAdmissao=DATE;", "DataAdmissao=TEXT;"}}));
  // Folder has restored the built-in text, so DataAdmissao is present again, declared as text.
  // Being optional excuses a column from being there, not from having the right type.
  const std::vector<std::string> faults =
      Messages(nrw::DatabaseFaults(wrong, *connection, &bank, fields));
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("'DataAdmissao'"), std::string::npos) << faults[0];
}

// check-db tries each filter option on its own: a text that fails only with
// one is named with that option.
TEST_F(ReportQueries, EveryFilterOptionIsTriedOnItsOwn) {
  // The health-plan charges' contract column under another name, which the
  // site's text maps everywhere but where the report's filter names it.
  const std::string db = Changed(
      "ALTER TABLE PLANOSAUDECOBRANCA RENAME COLUMN CODIGOFUNCCONTR TO CODIGOCONTRATO;");
  const QueriesFolder renamed = QueriesFolder::Read(Folder(
      "catalogue.sql",
      {{"       C.CODIGOFUNCCONTR   AS CodigoFuncContr,\n       C.TIPODESPESA ",
        "       C.CODIGOCONTRATO    AS CodigoFuncContr,\n       C.TIPODESPESA "},
       {"C.CODIGOFUNCCONTR, C.TIPODESPESA,", "C.CODIGOCONTRATO, C.TIPODESPESA,"}}));
  auto connection = Open(db);
  const std::vector<QueryFault> faults = nrw::DatabaseFaults(renamed, *connection, nullptr);
  // Exactly one fault shows that the site's text works without the filter and fails just when
  // pCodigoFuncContr is given.
  ASSERT_EQ(faults.size(), 1u) << ::testing::PrintToString(Messages(faults));
  EXPECT_EQ(faults[0].statement, "PlanoSaude");
  EXPECT_EQ(faults[0].needed_by, "pPlanoSaude other than 1 with pCodigoFuncContr given");
  // The mixed-case spelling is the filter's own; the catalogue writes the column in capitals, so
  // the message points at the condition the report adds.
  EXPECT_NE(faults[0].what.find("no such column: C.CodigoFuncContr"), std::string::npos)
      << faults[0].what;
}

}  // namespace

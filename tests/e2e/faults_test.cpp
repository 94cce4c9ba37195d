// Faults a user can meet: damaged or locked databases, a database whose
// schema lacks what a statement needs, a file that is not a plug-in, a report
// definition without a band the report prints, hostile or huge option texts.
// Each ends with a clear message, exit 1, no output and the database as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "e2e/run_command.h"

namespace fs = std::filesystem;
using e2e::Report;
using e2e::Result;

namespace {

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pdf_ = work_ / "r.pdf";
    trace_ = work_ / "t.jsonl";
  }

  // Runs a print that must fail: exit 1, the message holds `expected`, no
  // output file and no temporary file left, the database unchanged.
  void ExpectFailedPrint(std::vector<std::string> args, const std::string& expected,
                         const std::string& db_to_check) {
    std::string before = e2e::ReadFile(db_to_check);
    args.insert(args.begin(), "print");
    args.insert(args.end(), {"--out", pdf_, "--trace", trace_});
    Result r = Report(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(expected), std::string::npos) << "expected '" << expected << "' in: " << r.err;
    EXPECT_FALSE(fs::exists(pdf_));
    EXPECT_FALSE(fs::exists(trace_));
    for (const auto& e : fs::directory_iterator(work_.path())) {
      EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
    EXPECT_EQ(e2e::ReadFile(db_to_check), before) << "the print changed the database";
  }

  e2e::TempDir work_;
  const e2e::TestDb demo_ = e2e::TestDb::Demo();
  const std::string db_ = demo_.path();
  std::string pdf_, trace_;
};

}  // namespace

TEST_F(FaultTest, DatabaseFilesThatCannotBeRead) {
  std::string not_db = work_ / "notes.db";
  { std::ofstream(not_db) << "these are not the tables you are looking for\n"; }
  std::string truncated = work_ / "truncated.db";
  {
    std::string bytes = e2e::ReadFile(db_);
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
  }
  std::string empty = work_ / "empty.db";
  { std::ofstream{empty}; }
  for (const auto& db : {not_db, truncated, empty}) {
    SCOPED_TRACE(db);
    ExpectFailedPrint({"--db", db}, db, db);
  }
  ExpectFailedPrint({"--db", work_ / "missing.db"}, "missing.db", db_);
  EXPECT_FALSE(fs::exists(work_ / "missing.db"));
}

TEST_F(FaultTest, ADatabaseLockedByAnotherWriterIsReportedAfterABoundedWait) {
  // The writer is another process: POSIX locks of this process would go
  // with the first close of any descriptor of the file (the checks read it).
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    bool ok = false;
    std::unique_ptr<e2e::SqliteFile> h;
    try {
      h = std::make_unique<e2e::SqliteFile>(db_);
      ok = h->TryExec("BEGIN EXCLUSIVE") == SQLITE_OK;
    } catch (const std::exception&) {
    }
    char c = ok ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  ExpectFailedPrint({"--db", db_}, "locked", db_);
  ::kill(writer, SIGTERM);
  ::waitpid(writer, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(FaultTest, AStatementThatFailsToPrepareNamesTheStatement) {
  // An older database without the collective agreements table.
  std::string old = work_ / "old.db";
  fs::copy_file(db_, old);
  e2e::SqliteFile(old).Exec("DROP TABLE CONVENCAO");
  ExpectFailedPrint({"--db", old}, "Convencao01", old);
}

TEST_F(FaultTest, AFileThatIsNotAPlugin) {
  std::string fake = work_ / "fake.so";
  { std::ofstream(fake) << "\x7f" "ELF but not really"; }
  ExpectFailedPrint({"--db", db_, "--plugin", fake}, fake, db_);
  // A real shared library that is not a report module.
  ExpectFailedPrint({"--db", db_, "--plugin", NRW_BINARY_DIR "/lib/libnrwplatform.so"},
                    "is not a report module", db_);
}

// What dlopen would map and crash on, exports that are not functions, and a
// module that throws what is not a standard exception: each a message, exit 1
// and nothing left behind.
TEST_F(FaultTest, PluginsThatWouldCrashTheHost) {
  const std::string real = e2e::ReadFile(NRW_PLUGIN_PATH);
  const std::string truncated = work_ / "cortado.so";
  { std::ofstream(truncated, std::ios::binary) << real.substr(0, real.size() / 2); }
  const std::string header_only = work_ / "cabecalho.so";
  { std::ofstream(header_only, std::ios::binary) << real.substr(0, 64); }
  static const struct {
    const char* what;
    std::string plugin;
    const char* message;
  } kCases[] = {
      {"cut in half", truncated, "' is truncated: "},
      {"the ELF header alone", header_only, "' is truncated: "},
      {"data named Imprimir and ClassDll", NRW_ODD_PLUGIN_DIR "/nrw_odd_data_exports.so",
       "is not a report module: its Imprimir and ClassDll are not both functions"},
      {"throws an int", NRW_ODD_PLUGIN_DIR "/nrw_odd_throws.so",
       "ended the print with an exception that is not a standard one"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ExpectFailedPrint({"--db", db_, "--plugin", c.plugin}, c.message, db_);
  }
  Result r = Report({"info", NRW_ODD_PLUGIN_DIR "/nrw_odd_throws.so"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("has no registered report class"), std::string::npos) << r.err;
}

// SQLite keeps a value of any type in any column; SUM and ROUND would read
// the text 'lots' as 0 and the receipt would print 0,00 for it. A value of
// the wrong type ends the print naming the table, the row's key and the
// column, before anything is printed.
TEST_F(FaultTest, ValuesOfTheWrongTypeInTheDatabase) {
  static const struct {
    const char* sql;
    const char* message;
  } kCases[] = {
      {"UPDATE RECIBOFERIASEVENTO SET VALOREVENTO = 'lots' WHERE CODIGOFUNCCONTR = 1005"
       " AND CODIGOEVENTO = 101 AND SEQRECIBOFERIAS = 2",
       "table RECIBOFERIASEVENTO, row CODIGOEMPRESA=1, CODIGOFUNCCONTR=1005, "
       "DATAINICIALFERIAS='2024-08-19', SEQRECIBOFERIAS=2, CODIGOEVENTO=101: column VALOREVENTO "
       "holds 'lots', which is not a number"},
      {"UPDATE RECIBOFERIAS SET DIASFERIAS = 'quinze' WHERE CODIGOFUNCCONTR = 1002"
       " AND SEQRECIBOFERIAS = 2",
       "table RECIBOFERIAS, row CODIGOEMPRESA=2, CODIGOFUNCCONTR=1002, "
       "DATAINICIALFERIAS='2024-10-21', SEQRECIBOFERIAS=2: column DIASFERIAS holds 'quinze', "
       "which is not a number"},
      {"UPDATE RECIBOFERIAS SET DATAPGTO = '2024-13-45' WHERE CODIGOFUNCCONTR = 1002"
       " AND SEQRECIBOFERIAS = 2",
       "column DATAPGTO holds '2024-13-45', which is not a date (yyyy-mm-dd)"},
      {"UPDATE RECIBOFERIAS SET DATAABONO = 45000 WHERE CODIGOFUNCCONTR = 1002"
       " AND SEQRECIBOFERIAS = 2",
       "column DATAABONO holds 45000, which is not a date (yyyy-mm-dd)"},
      {"UPDATE RECIBOFERIAS SET DIASFALTAS = 2.5 WHERE CODIGOFUNCCONTR = 1002"
       " AND SEQRECIBOFERIAS = 2",
       "column DIASFALTAS holds 2.5, which is not a whole number"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sql);
    const std::string copy = work_ / "tipos.db";
    fs::copy_file(db_, copy, fs::copy_options::overwrite_existing);
    e2e::SqliteFile(copy).Exec(c.sql);
    ExpectFailedPrint({"--db", copy}, c.message, copy);
  }
}

// The scan of the stored values reads the whole file beside the print: a
// value of the wrong type in rows the selection does not print still ends
// the print with nothing kept, and it is named even when nothing is selected.
TEST_F(FaultTest, AValueOfTheWrongTypeOutsideTheSelection) {
  const std::string copy = work_ / "tipos.db";
  fs::copy_file(db_, copy, fs::copy_options::overwrite_existing);
  e2e::SqliteFile(copy).Exec(
      "UPDATE RECIBOFERIASEVENTO SET VALOREVENTO = 'lots' WHERE CODIGOFUNCCONTR = 1005"
      " AND CODIGOEVENTO = 101 AND SEQRECIBOFERIAS = 2");
  const std::string message = "column VALOREVENTO holds 'lots', which is not a number";
  {
    SCOPED_TRACE("another employee printed");
    ExpectFailedPrint({"--db", copy, "--set", "pCodigoFuncContr=1001"}, message, copy);
  }
  {
    SCOPED_TRACE("nothing selected");
    ExpectFailedPrint({"--db", copy, "--set", "pCodigoEmpresa=999"}, message, copy);
  }
}

TEST_F(FaultTest, ADefinitionWithoutABandTheReportPrints) {
  std::string layout = e2e::ReadFile(NRW_SOURCE_DIR "/layouts/recibo_ferias.json");
  // Drop the filler band (section 12) from the default layout.
  auto at = layout.find("\"number\": 12");
  ASSERT_NE(at, std::string::npos);
  auto open = layout.rfind('{', at);
  int depth = 0;
  size_t close = open;
  for (; close < layout.size(); ++close) {
    if (layout[close] == '{') ++depth;
    if (layout[close] == '}' && --depth == 0) break;
  }
  size_t comma = layout.find_first_not_of(" \n\t", close + 1);
  layout.erase(open, (layout[comma] == ',' ? comma + 1 : close + 1) - open);
  std::string def = work_ / "layout.json";
  { std::ofstream(def) << layout; }
  ExpectFailedPrint({"--db", db_, "--report", def}, "section 12", db_);
}

TEST_F(FaultTest, HostileAndHugeOptionTexts) {
  std::string huge(100000, '7');  // a single argument stays below the kernel's 128 KiB
  struct Case {
    std::string set;
    std::string expected;
  } cases[] = {
      {"pCodigoEmpresa=1; DROP TABLE EMPRESA", "pCodigoEmpresa"},
      {"pCodigoFuncContr=1) or (1=1", "pCodigoFuncContr"},
      {"pSeqRecibo=1' --", "pSeqRecibo"},
      {"pDataInicialFerias=01/01/2024' or '1'='1", "pDataInicialFerias"},
      {"pCodigoEmpresa=" + huge, "pCodigoEmpresa"},
      {"pPlanoSaude=" + huge, "pPlanoSaude"},
      {"pImprimeAbono=sim", "pImprimeAbono"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set.substr(0, 60));
    ExpectFailedPrint({"--db", db_, "--set", c.set}, c.expected, db_);
  }
}

// The module falls back on defaults for such texts from a host that passes
// them; this host refuses them before printing, naming the option.
TEST_F(FaultTest, OptionsWithHugeOrWrongTextsAreRefusedBeforePrinting) {
  std::string huge_number(40, '9');
  ExpectFailedPrint({"--db", db_, "--set", "pNItens=" + huge_number},
                    "--set pNItens='" + huge_number + "': expected a whole number from 1 to 35",
                    db_);
  ExpectFailedPrint({"--db", db_, "--set", "pQuantCopia=muitas"},
                    "--set pQuantCopia='muitas': expected a whole number from 1 to 10", db_);
}

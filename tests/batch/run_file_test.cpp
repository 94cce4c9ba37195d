// nrw-report run JOB.json: a run file prints exactly what the same print
// command prints (same PDF bytes with SOURCE_DATE_EPOCH), with its paths
// relative to its own folder; what it gets wrong is named with its key.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "batch/batch_support.h"

namespace batch {
namespace {

namespace fs = std::filesystem;
using nrw::test::WriteFile;

// The database, the job file and the current folder are kept in three different places on purpose.
// "../../demo.db" reaches the database from jobs/ferias, but from elsewhere it would point outside
// the work folder, so a path resolved against the wrong folder makes the test fail.
class RunFile : public BatchTest {
 protected:
  // A folder for the job, away from the database and from where it is run.
  void SetUp() override {
    // Must come first, as it creates the demo database. A fatal failure in there returns only from
    // the base method, so the lines below still run, but GoogleTest then skips the test body.
    BatchTest::SetUp();
    fs::create_directories(work_ / "jobs/ferias");
    fs::create_directories(work_ / "elsewhere");
    job_ = work_ / "jobs/ferias/mensal.json";
  }
  // Path of the run file. SetUp only makes its folder; each test writes the content it needs.
  std::string job_;
};

TEST_F(RunFile, PrintsWhatTheSameCommandLinePrints) {
  // The options use three JSON types on purpose: a text, a number and true. They must come out as
  // the texts that --set passes below, with true as 1.
  WriteFile(job_, R"({
    "database": "../../demo.db",
    "options": {"pSeqRecibo": "1-2", "pQuantCopia": 2, "pDadosBancarios": true},
    "outputs": {
      "out": "saida/recibos.pdf",
      "split": "saida/recibos",
      "name": "{empresa}/{contrato}-{parcela}.pdf",
      "trace": "saida/recibos.jsonl",
      "summary": "saida/resumo.json"
    }
  })");
  fs::create_directories(work_ / "jobs/ferias/saida");
  // ReportAt fixes the PDF dates for both runs, without which the byte comparisons below could
  // fail on the time alone.
  const Result run = ReportAt(work_ / "elsewhere", {"run", job_});
  ASSERT_EQ(run.status, 0) << run.err;

  fs::create_directories(work_ / "cli");
  // The same options and outputs as the run file, except the summary, which is checked by its
  // content further down.
  const Result print = ReportAt(
      work_ / "cli",
      {"print", "--db", db_, "--set", "pSeqRecibo=1-2", "--set", "pQuantCopia=2", "--set",
       "pDadosBancarios=1", "--out", "recibos.pdf", "--split", "recibos", "--name",
       "{empresa}/{contrato}-{parcela}.pdf", "--trace", "recibos.jsonl"});
  ASSERT_EQ(print.status, 0) << print.err;

  const std::string saida = work_ / "jobs/ferias/saida";
  // The exact list of entries shows that neither run left anything beside the folders made here,
  // and the next check that nothing went to the folder the job was started from.
  EXPECT_EQ(work_.Entries(), (std::vector<std::string>{"cli", "demo.db", "elsewhere", "jobs"}));
  EXPECT_TRUE(fs::is_empty(work_ / "elsewhere"));
  const std::string pdf = ReadFile(saida + "/recibos.pdf");
  // Guards the comparison after it, which two empty readings would pass. The list of split files
  // gets the same guard.
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(pdf, ReadFile(work_ / "cli/recibos.pdf"));
  EXPECT_EQ(ReadFile(saida + "/recibos.jsonl"), ReadFile(work_ / "cli/recibos.jsonl"));
  const auto files = FilesUnder(saida + "/recibos");
  ASSERT_EQ(files, FilesUnder(work_ / "cli/recibos"));
  ASSERT_FALSE(files.empty());
  for (const std::string& f : files) {
    EXPECT_EQ(ReadFile(saida + "/recibos/" + f), ReadFile(work_ / "cli/recibos/" + f)) << f;
  }
  const auto summary = nlohmann::json::parse(ReadFile(saida + "/resumo.json"));
  EXPECT_EQ(summary["run_file"], job_);
  // The summary records option values as texts, whatever type the run file gave them.
  EXPECT_EQ(summary["options"]["pDadosBancarios"], "1");
  EXPECT_EQ(summary["options"]["pQuantCopia"], "2");
}

TEST_F(RunFile, SetOnTheCommandLineReplacesTheFilesValue) {
  // Installment 1 here against 2 on the command line: the PDF can match the print below only if
  // --set wins. pCodigoEmpresa is absent from the file, so an option given only on the command
  // line must count too.
  WriteFile(job_, R"({"database": "../../demo.db",
                      "options": {"pSeqRecibo": "1"},
                      "outputs": {"out": "recibos.pdf"}})");
  const Result run = ReportAt(work_ / "elsewhere", {"run", job_, "--set", "pSeqRecibo=2",
                                                     "--set", "pCodigoEmpresa=1"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Result print = ReportAt(work_.path(), {"print", "--db", db_, "--set", "pSeqRecibo=2",
                                               "--set", "pCodigoEmpresa=1", "--out", "cli.pdf"});
  ASSERT_EQ(print.status, 0) << print.err;
  EXPECT_EQ(ReadFile(work_ / "jobs/ferias/recibos.pdf"), ReadFile(work_ / "cli.pdf"));
}

// Each case breaks one thing in an otherwise usable file. Several name outputs as well, so the
// checks at the end can tell that a refused file printed nothing.
TEST_F(RunFile, WhatTheFileGetsWrongIsNamed) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"database": "../../demo.db", "output": {}})",
       "unknown key 'output' (the keys are database, report, plugin, locale, strict, logos, "
       "options, statement_timeout, outputs, shard, threads)"},
      {R"({"database": "../../demo.db", "statement_timeout": -5})",
       "'statement_timeout' must be a whole number of milliseconds from 0 to 86400000"},
      {R"({"database": "../../demo.db", "outputs": {"out": "a.pdf", "pdf": "b.pdf"}})",
       "unknown key 'outputs.pdf' (the keys of 'outputs' are out, split, name, png, dpi, trace, "
       "pages, summary, pdfa)"},
      {R"({"database": "../../demo.db", "outputs": {"out": "a.pdf", "pdfa": "yes"}})",
       "'outputs.pdfa'"},
      {R"({"database": "../../demo.db", "options": {"pCopias": 2}})",
       "unknown key 'options.pCopias': the report definition"},
      {R"({"database": "../../demo.db", "options": {"pQuantCopia": 1.5}})",
       "'options.pQuantCopia' must be a text, a whole number or true/false"},
      {R"({"database": "../../demo.db", "outputs": {"png": "p", "dpi": "96"}})",
       "'outputs.dpi' must be a whole number from 18 to 1200"},
      {R"({"database": "../../demo.db", "strict": "yes"})", "'strict' must be true or false"},
      {R"({"outputs": {"out": "a.pdf"}})", "'database' is required"},
      {R"({"database": "../../demo.db", "outputs": {"name": "{empresa}.pdf"}})",
       "--name names the files of --split DIR; give both"},
      {"{\"database\": \"../../demo.db\",\n  \"outputs\": {\"out\": \"a.pdf\",}}",
       "not valid JSON: parse error at line 2, column"},
      {R"(["database"])", "must hold one JSON object"},
  };
  for (const Case& c : cases) {
    // Overwrites the previous case, so one run file is left at the end, as the last check expects.
    WriteFile(job_, c.json);
    const Result r = ReportAt(work_ / "elsewhere", {"run", job_});
    EXPECT_EQ(r.status, 2) << c.json << "\n" << r.err;
    // The expected text must follow the file's path directly. A case may give just the start of a
    // message, as 'outputs.pdfa' does.
    EXPECT_NE(r.err.find("nrw-report run: run file '" + job_ + "': " + c.error), std::string::npos)
        << r.err;
  }
  const Result missing = ReportAt(work_ / "elsewhere", {"run", work_ / "no-such.json"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no-such.json': cannot be read"), std::string::npos) << missing.err;
  EXPECT_TRUE(fs::is_empty(work_ / "elsewhere"));
  // FilesUnder skips hidden files, so this speaks for the visible ones only.
  EXPECT_EQ(FilesUnder(work_ / "jobs"), std::vector<std::string>{"ferias/mensal.json"});
}

TEST_F(RunFile, AnOptionValueIsCheckedAsPrintChecksIt) {
  // 11 is a whole number, so the run file itself is well formed. The refusal comes from the
  // option's own check and ends with status 1, where the mistakes in the test above end with 2.
  WriteFile(job_, R"({"database": "../../demo.db", "options": {"pQuantCopia": 11},
                      "outputs": {"out": "recibos.pdf"}})");
  const Result r = ReportAt(work_ / "elsewhere", {"run", job_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pQuantCopia"), std::string::npos) << r.err;
  EXPECT_EQ(FilesUnder(work_ / "jobs"), std::vector<std::string>{"ferias/mensal.json"});
}

}  // namespace
}  // namespace batch

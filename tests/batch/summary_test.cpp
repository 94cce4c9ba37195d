// nrw-report print --summary FILE: what the JSON says of a print matches
// the files on disk (sizes, SHA-256 from sha256sum, pages from qpdf) and the
// database; a print that fails or selects nothing writes none and leaves an
// earlier one as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_support.h"

namespace batch {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class Summary : public BatchTest {};

TEST_F(Summary, DescribesEveryFileOfThePrint) {
  const std::string out = work_ / "recibos.pdf";
  const std::string dir = work_ / "recibos";
  const std::string trace = work_ / "recibos.jsonl";
  const std::string summary = work_ / "resumo.json";
  const Result r = ReportAt(
      work_.path(), {"print", "--db", db_, "--out", out, "--split", dir, "--name",
                     "{empresa}/{contrato}-{parcela}.pdf", "--trace", trace, "--summary", summary,
                     "--set", "pQuantCopia=2", "--set", "pCodigoEmpresa=2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(summary + "\n"), std::string::npos) << r.out;  // listed with the outputs
  const Json j = Json::parse(ReadFile(summary));

  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["program"]["name"], "nrw-report");
  EXPECT_EQ(j["plugin"]["class"], "TnzylORReciboFerias");
  EXPECT_EQ(j["plugin"]["version"], "[versao: " + j["program"]["version"].get<std::string>() + "]");
  EXPECT_EQ(j["database"], db_);
  EXPECT_TRUE(std::regex_match(j["started"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << j["started"];
  EXPECT_GE(j["duration_seconds"].get<double>(), 0.0);
  EXPECT_EQ(j["filters"]["pCodigoEmpresa"], "2");
  EXPECT_EQ(j["options"]["pQuantCopia"], "2");
  EXPECT_EQ(j["options"]["pNItens"], "23");  // a default, as it stood
  EXPECT_EQ(j["options_given"],
            Json::parse(R"([{"name":"pQuantCopia","value":"2"},{"name":"pCodigoEmpresa","value":"2"}])"));
  EXPECT_EQ(j["outputs"]["name"], "{empresa}/{contrato}-{parcela}.pdf");

  // Counts: the receipts of company 2 in the database, the pages of the PDF.
  const auto receipts =
      Query(db_, "SELECT COUNT(*) FROM RECIBOFERIAS WHERE CODIGOEMPRESA = 2").at(0);
  EXPECT_EQ(j["receipts"], std::stoi(receipts));
  EXPECT_EQ(j["pages"], Pages(out));
  EXPECT_NE(r.err.find(std::to_string(j["rows"].get<int>()) + " rows, " +
                       std::to_string(j["pages"].get<int>()) + " pages printed"),
            std::string::npos)
      << r.err;

  // Files: the PDF, every split file and the trace, each with its size and
  // digest; nothing else.
  std::set<std::string> listed;
  for (const Json& f : j["files"]) {
    const std::string path = f["path"];
    listed.insert(path);
    EXPECT_EQ(f["bytes"].get<uint64_t>(), fs::file_size(path)) << path;
    EXPECT_EQ(f["sha256"], Sha256Sum(path)) << path;
  }
  std::set<std::string> expected = {out, trace};
  for (const std::string& f : FilesUnder(dir)) expected.insert(dir + "/" + f);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(FilesUnder(dir).size(), j["receipts"].get<size_t>());
  EXPECT_EQ(j["warning_count"], 0);
  EXPECT_EQ(j["warnings"], Json::array());
}

TEST_F(Summary, ListsTheLayoutWarnings) {
  // A name too long for its element even at the smallest size is cut and
  // reported.
  ExecSql(db_, "UPDATE FUNCCONTR SET NOMEFUNC = '" + std::string(400, 'W') +
                   "' WHERE CODIGOFUNCCONTR = 1001");
  const std::string summary = work_ / "resumo.json";
  const Result r = ReportAt(work_.path(), {"print", "--db", db_, "--out", work_ / "r.pdf",
                                           "--summary", summary, "--set", "pCodigoFuncContr=1001"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(ReadFile(summary));
  ASSERT_GE(j["warning_count"].get<int>(), 1) << j.dump(2);
  EXPECT_EQ(j["warnings"].size(), j["warning_count"].get<size_t>());
  EXPECT_EQ(j["warnings"][0]["page"], 1);
  EXPECT_EQ(j["warnings"][0]["section"], 8);
  EXPECT_NE(j["warnings"][0]["message"].get<std::string>().find("WWW"), std::string::npos)
      << j["warnings"][0];
}

TEST_F(Summary, NoneIsWrittenWhenThePrintKeepsNothing) {
  const std::string out = work_ / "recibos.pdf";
  const std::string summary = work_ / "resumo.json";
  ASSERT_EQ(ReportAt(work_.path(), {"print", "--db", db_, "--out", out, "--summary", summary})
                .status,
            0);
  const std::string good = ReadFile(summary);
  const std::string pdf = ReadFile(out);
  // A receipt without its company name fails the print once it started.
  ExecSql(db_, "UPDATE EMPRESA SET NOMEEMPRESA = '' WHERE CODIGOEMPRESA = 2");
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--set", "pCodigoEmpresa=99"}, 3},                              // nothing selected
      {{"--split", work_ / "recibos", "--name", "{empresa}.pdf"}, 1},  // refused before
      {{}, 1},                                                          // failed while printing
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"print", "--db", db_, "--out", out, "--summary", summary};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = ReportAt(work_.path(), args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(ReadFile(summary), good);
    EXPECT_EQ(ReadFile(out), pdf);
  }
  EXPECT_EQ(work_.Entries(), (std::vector<std::string>{"demo.db", "recibos.pdf", "resumo.json"}));
}

TEST_F(Summary, IsAnOutputLikeTheOthers) {
  // It may not replace an input, nor be another output's file.
  const std::string out = work_ / "recibos.pdf";
  Result r = ReportAt(work_.path(), {"print", "--db", db_, "--summary", db_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--summary '" + db_ + "' is the same file as the database --db"),
            std::string::npos)
      << r.err;
  r = ReportAt(work_.path(), {"print", "--db", db_, "--out", out, "--summary", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("are the same file"), std::string::npos) << r.err;
  // To standard output, alone there: the list of outputs is not printed.
  r = ReportAt(work_.path(), {"print", "--db", db_, "--out", out, "--summary", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(r.out);
  EXPECT_EQ(j["files"].size(), 1u);
  EXPECT_EQ(j["files"][0]["path"], out);
}

}  // namespace
}  // namespace batch

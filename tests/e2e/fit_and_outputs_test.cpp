// End-to-end: values that do not fit their element are shrunk, reported or
// fail the print (never cut silently); --strict; folders of PNG previews
// and receipt PDFs hold one print's files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>

#include "e2e/run_command.h"

namespace fs = std::filesystem;
using e2e::Report;
using e2e::Result;

namespace {

std::string PdfText(const std::string& pdf) {
  return e2e::Shell("pdftotext -enc UTF-8 " + e2e::Quote(pdf) + " -").out;
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The first earning of the first contract of company 1 (printed on page 1).
const char* const kFirstEvent =
    "CODIGOEMPRESA = 1 AND CODIGOEVENTO = 101 AND CODIGOFUNCCONTR = "
    "(SELECT MIN(CODIGOFUNCCONTR) FROM RECIBOFERIASEVENTO WHERE CODIGOEMPRESA = 1)";

class FitTest : public e2e::DemoDbTest<FitTest> {
 protected:
  // A copy of the demo database for a test to change.
  std::string Copy() {
    std::string copy = work_ / "copia.db";
    fs::copy_file(db_, copy);
    return copy;
  }
};

}  // namespace

// The event line and the totals of the receipt show every digit: the
// totals, in bold, are shrunk to fit their elements.
TEST_F(FitTest, AnAmountOfABillionIsPrintedWithItsCents) {
  std::string db = Copy(), pdf = work_ / "r.pdf";
  e2e::SqliteFile(db).Exec(
      std::string("UPDATE RECIBOFERIASEVENTO SET VALOREVENTO = 1234567890.12 WHERE ") +
      kFirstEvent);
  Result r = Report({"print", "--db", db, "--out", pdf, "--strict"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("1.234.567.890,12"), std::string::npos);
  const std::regex any("1\\.234\\.[0-9.]*(,[0-9]*)?"), whole("1\\.234\\.[0-9]{3}\\.[0-9]{3},[0-9]{2}");
  int amounts = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), any); it != std::sregex_iterator();
       ++it, ++amounts) {
    EXPECT_TRUE(std::regex_match(it->str(), whole)) << it->str();
  }
  EXPECT_GE(amounts, 3);  // the event and at least two totals
  EXPECT_EQ(r.err.find("layout warning"), std::string::npos) << r.err;
}

// A name too long for its element is cut at the smallest size and reported
// (count, page, element and text); --strict makes that an error.
TEST_F(FitTest, ATextCutIsReportedAndFailsAStrictPrint) {
  const std::string name(200, 'X');
  const std::string han = "Empresa 中文 Ltda";
  static const struct {
    const char* column;
    int element;  // of the header band
    bool long_name;
  } kCases[] = {{"NOMEEMPRESA", 3, true}, {"NOMEFUNC", 7, true}, {"NOMEEMPRESA", 3, false}};
  for (const auto& c : kCases) {
    std::string db = work_ / "copia.db", pdf = work_ / "r.pdf";
    fs::remove(db);
    fs::copy_file(db_, db);
    const std::string value = c.long_name ? name : han;
    const std::string table = std::string(c.column) == "NOMEFUNC" ? "FUNCCONTR" : "EMPRESA";
    e2e::SqliteFile(db).Exec("UPDATE " + table + " SET " + c.column + " = '" + value +
                             "' WHERE CODIGOEMPRESA = 1");
    Result r = Report({"print", "--db", db, "--out", pdf});
    ASSERT_EQ(r.status, 0) << c.column << ": " << r.err;
    EXPECT_NE(r.err.find(" layout warnings (--strict makes them errors):\n"), std::string::npos)
        << r.err;
    const std::string where =
        "  page 1, section 8, element " + std::to_string(c.element) + ": text \"" + value + "\"";
    EXPECT_NE(r.err.find(where), std::string::npos) << c.column << ": " << r.err;
    EXPECT_NE(r.err.find(c.long_name ? "cut at the element's width"
                                     : "has no glyph for: U+4E2D, U+6587"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\n  ... and "), std::string::npos) << r.err;  // more than five
    ASSERT_TRUE(fs::exists(pdf));

    fs::remove(pdf);
    r = Report({"print", "--db", db, "--out", pdf, "--strict"});
    EXPECT_EQ(r.status, 1) << c.column << ": " << r.err;
    EXPECT_NE(r.err.find("nrw-report: Layout warning on page 1, section 8, element " +
                         std::to_string(c.element) + ": text \"" + value + "\""),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("(an error in a strict print)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(pdf)) << c.column;
  }
}

// Digits never lose out: a date too wide even at the smallest size fails
// the print, keeps no output and leaves an earlier file as it was.
TEST_F(FitTest, ALargeFontThatCutsDatesFailsThePrintAndKeepsNoOutput) {
  nlohmann::json def =
      nlohmann::json::parse(e2e::ReadFile(NRW_SOURCE_DIR "/layouts/recibo_ferias.json"));
  def["fonts"]["normal"]["size"] = 16;
  std::string layout = work_ / "grande.json", pdf = work_ / "r.pdf", png = work_ / "png";
  { std::ofstream(layout) << def.dump(2); }
  { std::ofstream(pdf) << "anterior"; }
  Result r = Report({"print", "--db", db_, "--report", layout, "--out", pdf, "--png", png});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.rfind("nrw-report: Layout error on page 1, section 8, element ", 0), 0u)
      << r.err;
  EXPECT_NE(r.err.find(": amount or date \""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("its digits would be cut"), std::string::npos) << r.err;
  EXPECT_EQ(e2e::ReadFile(pdf), "anterior");
  // The preview folder the failed print made goes with it.
  EXPECT_EQ(Names(work_.path()), (std::vector<std::string>{"grande.json", "r.pdf"}));
}

TEST_F(FitTest, TheDemoPrintFitsWithoutAWord) {
  Result r = Report({"print", "--db", db_, "--out", work_ / "r.pdf", "--strict"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("layout"), std::string::npos) << r.err;
  EXPECT_NE(Report({"print", "--help"}).out.find("--strict"), std::string::npos);
}

namespace {

class OutputFolderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    big_db_ = std::make_unique<e2e::TestDb>(e2e::TestDb::Demo({"--employees", "12"}));
    small_db_ = std::make_unique<e2e::TestDb>(
        e2e::TestDb::Demo({"--employees", "2", "--seed", "5"}));
    big_ = big_db_->path();
    small_ = small_db_->path();
  }
  static void TearDownTestSuite() {
    big_db_.reset();
    small_db_.reset();
  }

  static inline std::unique_ptr<e2e::TestDb> big_db_, small_db_;
  static inline std::string big_, small_;
  e2e::TempDir work_;
};

}  // namespace

// A smaller print into the folder of a bigger one leaves only its own files
// (and the user's); a failed print leaves the folder as it was.
TEST_F(OutputFolderTest, AFolderHoldsTheFilesOfTheLastPrintOnly) {
  for (const char* option : {"--png", "--split"}) {
    fs::path dir = work_.path() / option;
    std::string pdf = work_ / "todos.pdf";
    Result r = Report({"print", "--db", big_, option, dir.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> first = Names(dir);
    { std::ofstream(dir / "leia-me.txt") << "do usuário"; }

    r = Report({"print", "--db", small_, option, dir.string(), "--out", pdf});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> second = Names(dir);
    second.erase(std::remove(second.begin(), second.end(), "leia-me.txt"), second.end());
    ASSERT_LT(second.size(), first.size()) << option;
    // What is left is this print's: as many pages (or receipts) as it has.
    if (std::string(option) == "--png") {
      Result info = e2e::Shell("pdfinfo " + e2e::Quote(pdf));
      const int pages = std::stoi(info.out.substr(info.out.find("Pages:") + 6));
      std::vector<std::string> expected = {".nrw-report-png"};
      for (int p = 1; p <= pages; ++p) {
        char name[32];
        std::snprintf(name, sizeof name, "page-%04d.png", p);
        expected.push_back(name);
      }
      EXPECT_EQ(second, expected);
    } else {
      for (const std::string& name : second) {
        EXPECT_TRUE(name == ".nrw-report-split" || name.rfind("recibo-ferias-emp", 0) == 0) << name;
      }
    }
    EXPECT_EQ(e2e::ReadFile((dir / "leia-me.txt").string()), "do usuário") << option;

    // A failed print (a band the definition lacks) keeps the last one's files.
    nlohmann::json def =
        nlohmann::json::parse(e2e::ReadFile(NRW_SOURCE_DIR "/layouts/recibo_ferias.json"));
    def["fonts"]["normal"]["size"] = 16;
    std::string layout = work_ / "grande.json";
    { std::ofstream(layout) << def.dump(2); }
    const std::vector<std::string> before = Names(dir);
    r = Report({"print", "--db", big_, option, dir.string(), "--report", layout});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Names(dir), before) << option;
  }
}

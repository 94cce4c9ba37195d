// End-to-end tests of nrw-report: the commands a payroll operator runs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <set>

#include "e2e/run_command.h"

namespace fs = std::filesystem;
using e2e::Report;
using e2e::Result;

namespace {

// One demo database shared by the tests of this file.
class PrintTest : public e2e::DemoDbTest<PrintTest> {
 protected:
  // Trace records of a print, parsed.
  static std::vector<nlohmann::json> ReadTrace(const std::string& path) {
    // Each line is parsed as a JSON document of its own. A malformed line makes parse throw, which
    // fails the calling test instead of shortening the list it counts.
    std::vector<nlohmann::json> records;
    for (const auto& line : e2e::Lines(e2e::ReadFile(path))) {
      records.push_back(nlohmann::json::parse(line));
    }
    return records;
  }
};

}  // namespace

TEST(Info, ShowsClassAndVersionOfThePlugin) {
  Result r = Report({"info", NRW_PLUGIN_PATH});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole output is compared, so a new plug-in version or class name has to be changed here as
  // well.
  EXPECT_EQ(r.out, "TnzylORReciboFerias\n[versao: 1.0.27.1]\n");
}

TEST(Info, RejectsAFileThatIsNotAPlugin) {
  e2e::TempDir dir;
  // The temporary stream below is destroyed at the end of its statement, so the text is flushed
  // and the file closed before the command opens it.
  std::string fake = dir / "fake.so";
  { std::ofstream(fake) << "not a shared library"; }
  Result r = Report({"info", fake});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(fake), std::string::npos) << r.err;
}

// A missing database exits 1 and nothing here creates x.db, so status 2 for the print cases shows
// that the arguments are judged before the database is opened.
TEST(Usage, UnknownCommandAndOptionsExitTwoWithUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"print"}, "--db FILE is required"},
      {{"print", "--db", "x.db", "--bogus"}, "unknown option '--bogus'"},
      {{"print", "--db", "x.db", "--set", "noequals"}, "expected NAME=VALUE"},
      {{"print", "--db", "x.db", "--dpi", "abc"}, "--dpi"},
      {{"demo-db"}, "FILE is required"},
      {{"demo-db", "x.db", "--employees", "0"}, "--employees"},
      {{"info"}, "expected one PLUGIN file"},
  };
  for (const auto& c : cases) {
    Result r = Report(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
  }
}

TEST(Usage, HelpOnEveryCommand) {
  for (const char* cmd : {"print", "demo-db", "info"}) {
    Result r = Report({cmd, "--help"});
    EXPECT_EQ(r.status, 0) << cmd;
    // Requested help goes to standard output with status 0, while the usage text after a bad
    // argument goes to standard error.
    EXPECT_NE(r.out.find("usage: nrw-report"), std::string::npos) << cmd;
  }
}

TEST(DemoDb, RefusesToOverwriteAnExistingFile) {
  e2e::TempDir dir;
  std::string file = dir / "keep.db";
  { std::ofstream(file) << "precious"; }
  Result r = Report({"demo-db", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
  // The status alone would not notice a command that truncates the file first and then fails.
  EXPECT_EQ(e2e::ReadFile(file), "precious");
}

TEST_F(PrintTest, PrintsTheDemoDatabaseWithATrace) {
  std::string trace = work_ / "t.jsonl";
  Result r = Report({"print", "--db", db_, "--trace", trace});
  ASSERT_EQ(r.status, 0) << r.err;
  auto records = ReadTrace(trace);
  // Stops the test here because records.back() below is undefined on an empty vector.
  ASSERT_FALSE(records.empty());
  int footers = 0, ends = 0, events = 0;
  for (const auto& rec : records) {
    // Page-end records are counted and skipped first, since at("section") throws on a record
    // without that key.
    if (rec.contains("end_page")) {
      ++ends;
      continue;
    }
    int section = rec.at("section");
    if (section == 10) ++events;
    if (section == 11 && rec["objects"]["Memorando1"]["enabled"] == true) {
      ++footers;
      std::string memo = rec["objects"]["Memorando1"]["caption"];
      // rfind with position 0 can match only at the start, so 0 means the caption begins with this
      // text and npos that it does not.
      EXPECT_EQ(memo.rfind("Recebi da empresa ", 0), 0u) << memo;
    }
  }
  EXPECT_GT(events, 0);
  EXPECT_GT(footers, 0);
  // A page may end without an enabled footer memo, so the two counts need not be equal.
  EXPECT_GE(ends, footers);
  EXPECT_EQ(records.back().contains("end_page"), true);
}

TEST_F(PrintTest, TwoCopiesPrintEveryFooterTwice) {
  std::string one = work_ / "one.jsonl", two = work_ / "two.jsonl";
  ASSERT_EQ(Report({"print", "--db", db_, "--trace", one}).status, 0);
  ASSERT_EQ(Report({"print", "--db", db_, "--trace", two, "--set", "pQuantCopia=2"}).status, 0);
  auto count_footers = [](const std::vector<nlohmann::json>& recs) {
    std::map<std::string, int> by_memo;
    for (const auto& rec : recs) {
      // rec is const, and operator[] on a const json needs the key to exist, so contains has to
      // come first.
      if (rec.contains("section") && rec["section"] == 11 &&
          rec["objects"]["Memorando1"]["enabled"] == true) {
        // Receipts with the same caption share one count: a memo seen 3 times in the first trace
        // must be seen 6 times in the second.
        by_memo[rec["objects"]["Memorando1"]["caption"]]++;
      }
    }
    return by_memo;
  };
  auto a = count_footers(ReadTrace(one));
  auto b = count_footers(ReadTrace(two));
  // Without a footer in the first trace, the loop below would pass without comparing anything.
  ASSERT_FALSE(a.empty());
  // b[memo] inserts 0 for a memo the second trace lacks, so a lost footer fails as 0 against 2 *
  // n.
  for (const auto& [memo, n] : a) EXPECT_EQ(b[memo], 2 * n) << memo;
}

TEST_F(PrintTest, FailuresExitOneNamingTheCauseAndLeaveNoTrace) {
  std::string trace = work_ / "t.jsonl";
  std::string bad_def = work_ / "bad.json";
  { std::ofstream(bad_def) << "{ \"sections\": [ }"; }
  struct Case {
    std::vector<std::string> args;
    // A part of the message that names the cause. For the empty pPlanoSaude it is the pair of
    // quotes around the refused value.
    std::string expected;
  } cases[] = {
      {{"print", "--db", work_ / "missing.db", "--trace", trace}, "missing.db"},
      {{"print", "--db", db_, "--plugin", work_ / "nope.so", "--trace", trace}, "nope.so"},
      {{"print", "--db", db_, "--report", bad_def, "--trace", trace}, "bad.json"},
      {{"print", "--db", db_, "--set", "pNaoExiste=1", "--trace", trace}, "pNaoExiste"},
      {{"print", "--db", db_, "--set", "pCodigoFuncContr=1) or (1=1", "--trace", trace},
       "pCodigoFuncContr"},
      {{"print", "--db", db_, "--set", "pPlanoSaude=", "--trace", trace}, "''"},
  };
  for (const auto& c : cases) {
    Result r = Report(c.args);
    EXPECT_EQ(r.status, 1) << c.expected << ": " << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(trace)) << c.expected;
    // A running print keeps its trace under a name with .tmp- added, so a failed one must remove
    // that file too. The cases share one folder, so a leftover also fails the cases after it.
    for (const auto& entry : fs::directory_iterator(work_.path())) {
      EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(PrintTest, PrintLeavesTheDatabaseUnchanged) {
  // The file is compared byte by byte, so even a write that leaves every row the same would show.
  std::string before = e2e::ReadFile(db_);
  ASSERT_EQ(Report({"print", "--db", db_}).status, 0);
  EXPECT_EQ(e2e::ReadFile(db_), before);
}

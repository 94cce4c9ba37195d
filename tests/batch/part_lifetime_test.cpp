// What the parts of a run printed by several reports hold, and for how
// long: a part is open (its connection, statements and window on the main
// query) only while a thread prints it, so no more parts are open at once
// than there are threads however many parts the run has; and a part's
// lookups read only its own companies and contracts, the receipts the same
// as one report's when a company's alimony or health-plan rows fall in
// other parts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch_support.h"

namespace batch {
namespace {

namespace fs = std::filesystem;

// The number in "nrw-report: <before><number><after>" on standard error;
// -1 when the line is missing.
int NumberIn(const std::string& err, const std::string& before, const std::string& after) {
  const size_t end = err.find(after);
  if (end == std::string::npos) return -1;
  const size_t start = err.rfind("nrw-report: " + before, end);
  if (start == std::string::npos) return -1;
  const size_t at = start + 12 + before.size();
  return std::stoi(err.substr(at, end - at));
}

int PartsOf(const std::string& err) { return NumberIn(err, "", " parts on "); }
int MostOpenOf(const std::string& err) { return NumberIn(err, "at most ", " parts open at once"); }

class PartLifetimeTest : public BatchTest {};

TEST_F(PartLifetimeTest, NoMorePartsAreOpenAtOnceThanThereAreThreads) {
  struct Case {
    const char* name;
    int threads;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"a PDF on two threads", 2, {"--out", "r.pdf"}},
      {"a PDF on three threads", 3, {"--out", "r.pdf"}},
      {"no output", 2, {}},
      {"split files named by their receipts", 3, {"--split", "split", "--pages", "p.jsonl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parts of a contract or more: two parts a thread.
    const Result r = PrintWith(work_ / "many", db_, c.threads, c.args, "1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PartsOf(r.err), 2 * c.threads) << r.err;
    const int most = MostOpenOf(r.err);
    EXPECT_GE(most, 1) << r.err;
    EXPECT_LE(most, c.threads) << r.err;
  }
}

// A receipt's alimony and health-plan lines come from lookups each part
// reads for its own contracts only: with a part per contract (both
// companies cut at every contract) and with parts of a few contracts, the
// same PDF and pages as one report, every beneficiary on it.
TEST_F(PartLifetimeTest, APartsLookupsGiveTheReceiptsOfOneReport) {
  const std::vector<std::string> beneficiaries = Query(
      db_, "SELECT NOMEBENEF FROM PENSAOJUDICIAL UNION SELECT NOMEBENEF FROM PLANOSAUDECOBRANCA");
  ASSERT_GE(beneficiaries.size(), 5u);
  const std::vector<std::vector<std::string>> option_sets = {
      {"--set", "pPensaoJudicial=1", "--set", "pPlanoSaude=4"},
      {"--set", "pPensaoJudicial=1", "--set", "pPlanoSaude=3"},
      {"--set", "pPensaoJudicial=1", "--set", "pPlanoSaude=2", "--set",
       "pCodigoFuncContr=1002-1011"},
  };
  for (const std::vector<std::string>& sets : option_sets) {
    std::vector<std::string> args = {"--out", "r.pdf", "--pages", "p.jsonl"};
    args.insert(args.end(), sets.begin(), sets.end());
    const std::string what = sets.back();
    const Result one = PrintWith(work_ / "one", db_, 1, args, "");
    ASSERT_EQ(one.status, 0) << what << ": " << one.err;
    const std::string text = PdfText((work_.path() / "one" / "r.pdf").string());
    int shown = 0;
    for (const std::string& name : beneficiaries) shown += text.find(name) != std::string::npos;
    EXPECT_GE(shown, 3) << what;
    for (const char* part_rows : {"1", "20"}) {
      for (const int threads : {2, 8}) {
        SCOPED_TRACE(what + ", parts of " + std::string(part_rows) + " rows, " + std::to_string(threads) +
                     " threads");
        const Result r = PrintWith(work_ / "many", db_, threads, args, part_rows);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_GE(PartsOf(r.err), 2) << r.err;
        EXPECT_TRUE(ReadFile(work_.path() / "one" / "r.pdf") == ReadFile(work_.path() / "many" / "r.pdf"));
        EXPECT_TRUE(ReadFile(work_.path() / "one" / "p.jsonl") == ReadFile(work_.path() / "many" / "p.jsonl"));
      }
    }
  }
}

}  // namespace
}  // namespace batch

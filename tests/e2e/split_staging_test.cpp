// A --split folder that is not there yet appears whole or not at all: the
// print writes its receipts into a hidden folder beside it and renames that
// folder onto it at the end. A print that fails or is interrupted leaves
// neither; a hidden folder that a killed print left does not stand in the
// way of the next print, which removes it; a folder that is there is
// written as before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "e2e/run_command.h"

namespace fs = std::filesystem;
using e2e::Report;
using e2e::Result;
using e2e::TestDb;

namespace {

// The names in dir, sorted.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The files of dir with their bytes.
std::map<std::string, std::string> Files(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    out[e.path().filename().string()] = e2e::ReadFile(e.path());
  }
  return out;
}

class SplitStagingTest : public e2e::DemoDbTest<SplitStagingTest> {
 protected:
  // Starts a print of db into split (with PNG previews, slow enough to be
  // stopped midway) and sends it signal once its progress shows it running.
  // Returns its exit status (128 + the signal when killed by it).
  int PrintStoppedBy(int signal, const std::string& db, const fs::path& split) {
    const std::string err = work_ / "err.txt", png = work_ / "png";
    pid_t pid = ::fork();
    if (pid == 0) {
      FILE* e = std::freopen(err.c_str(), "w", stderr);
      (void)e;
      ::execl(NRW_REPORT_BIN, NRW_REPORT_BIN, "print", "--db", db.c_str(), "--split",
              split.c_str(), "--png", png.c_str(), "--progress", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (e2e::ReadFile(err).find("rows/s") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Not there while the print runs: it appears whole at the end.
    split_there_midway_ = fs::exists(split);
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::remove(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  bool split_there_midway_ = false;
};

TEST_F(SplitStagingTest, AFailedPrintLeavesNeitherTheFolderNorItsStaging) {
  const fs::path split = work_.path() / "out" / "recibos";
  // Files larger than a few KiB cannot be written: the first receipt fails.
  Result r = e2e::Shell("trap '' XFSZ; ulimit -f 16; exec " + e2e::Quote(NRW_REPORT_BIN) +
                        " print --threads 1 --db " + e2e::Quote(db_) + " --split " +
                        e2e::Quote(split.string()));
  EXPECT_EQ(r.status, 1) << r.err;
  // The receipt is named where it was to be, not where it was written.
  EXPECT_NE(r.err.find("Cannot write file '" + split.string() + "/recibo-ferias-"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_TRUE(Names(work_.path()).empty()) << Names(work_.path())[0];
}

TEST_F(SplitStagingTest, AnInterruptedPrintLeavesNeitherTheFolderNorItsStaging) {
  const TestDb big = TestDb::Demo({"--employees", "400"});
  const fs::path split = work_.path() / "recibos";
  EXPECT_EQ(PrintStoppedBy(SIGINT, big.path(), split), 130);
  EXPECT_FALSE(split_there_midway_);
  EXPECT_FALSE(fs::exists(split));
  for (const std::string& name : Names(work_.path())) {
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
  }
}

TEST_F(SplitStagingTest, AStagingFolderAKilledPrintLeftGivesWayToTheNextPrint) {
  nrw::test::ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
  const TestDb big = TestDb::Demo({"--employees", "400"});
  const fs::path split = work_.path() / "recibos";
  ASSERT_EQ(PrintStoppedBy(SIGKILL, big.path(), split), 128 + SIGKILL);
  EXPECT_FALSE(split_there_midway_);
  EXPECT_FALSE(fs::exists(split));
  std::vector<std::string> left;
  for (const std::string& name : Names(work_.path())) {
    if (name.rfind(".recibos.tmp-", 0) == 0) left.push_back(name);
  }
  ASSERT_EQ(left.size(), 1u) << "the killed print's staging folder";

  Result first = Report({"print", "--db", db_, "--split", split.string()});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_FALSE(fs::exists(work_.path() / left[0])) << "removed by the next print";
  for (const std::string& name : Names(work_.path())) {
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
  }
  const auto files = Files(split);
  const double receipts =
      e2e::SqliteFile(db_, true).Number("SELECT COUNT(*) FROM RECIBOFERIAS");
  EXPECT_EQ(static_cast<double>(files.size()), receipts + 1) << "the receipts and the manifest";

  // The folder is there now: the next print replaces its files in place,
  // with the same bytes.
  Result again = Report({"print", "--db", db_, "--split", split.string()});
  ASSERT_EQ(again.status, 0) << again.err;
  const auto replaced = Files(split);
  EXPECT_EQ(replaced.size(), files.size());
  for (const auto& [name, bytes] : files) {
    if (name[0] == '.') continue;  // the manifest
    auto it = replaced.find(name);
    ASSERT_NE(it, replaced.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name;
  }
}

// Another output into the split folder (PNG previews beside the receipts,
// a pages dump inside it) finds the folder there: it is made at once then.
TEST_F(SplitStagingTest, AnotherOutputIntoAFreshSplitFolderFindsItThere) {
  const fs::path split = work_.path() / "out";
  struct Case {
    std::vector<std::string> other;
    std::string made;  // what the other output makes there
  };
  const Case cases[] = {
      {{"--png", split.string(), "--dpi", "18"}, "page-0001.png"},
      {{"--pages", (split / "pages.jsonl").string()}, "pages.jsonl"},
      {{"--png", split.string() + "/", "--dpi", "18"}, "page-0001.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    std::vector<std::string> args = {"print", "--db", db_, "--split", split.string()};
    args.insert(args.end(), c.other.begin(), c.other.end());
    Result r = Report(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(split / c.made));
    EXPECT_TRUE(fs::exists(split / ".nrw-report-split"));
    EXPECT_EQ(Names(work_.path()), std::vector<std::string>{"out"});
    fs::remove_all(split);
  }
}

}  // namespace

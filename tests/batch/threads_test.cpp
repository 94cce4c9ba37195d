// A run printed in parts by several reports at once (print --threads N):
// every output the same bytes as one report's, whatever the number of
// threads and parts; a failing part fails the run as one report would; an
// interrupted run keeps nothing; --threads refused when it is no number of
// threads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_support.h"
#include "batch/shard_support.h"

namespace batch {
namespace {

namespace fs = std::filesystem;

// Every output a print can write (relative names, so that prints from two
// folders are compared file by file and their summaries name the same files).
const std::vector<std::string> kAllOutputs = {"--out",   "r.pdf", "--pages",   "p.jsonl",
                                              "--split", "split", "--summary", "s.json"};

struct OptionSet {
  const char* name;
  std::vector<std::string> sets;
  bool named = false;  // also printed with named split files and PNG previews (slow to draw)
};

const std::vector<OptionSet> kOptionSets = {
    {"the defaults", {}, true},
    {"two copies", {"--set", "pQuantCopia=2"}, true},
    {"a simulation", {"--set", "pSimulacao=1"}},
    {"bank data, alimony and health plan",
     {"--set", "pDadosBancarios=1", "--set", "pPensaoJudicial=1", "--set", "pPlanoSaude=4"}},
    {"a few contracts of one company",
     {"--set", "pCodigoEmpresa=2", "--set", "pCodigoFuncContr=1003-1011"}},
};

// The number of parts the plan line on standard error gives (0: none, the
// run was printed by one report).
int PartsOf(const std::string& err) {
  const size_t at = err.find(" parts on ");
  if (at == std::string::npos) return 0;
  const size_t start = err.rfind("nrw-report: ", at);
  return std::stoi(err.substr(start + 12, at - start - 12));
}

// The outputs of two prints are the same: every file, byte for byte, and
// the summaries but for their times.
void ExpectSameOutputs(const fs::path& one, const fs::path& other, const std::string& what) {
  SCOPED_TRACE(what);
  const std::vector<std::string> names = FilesUnder(one);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(FilesUnder(other), names);
  for (const std::string& name : names) {
    if (name == "s.json") continue;
    EXPECT_TRUE(ReadFile(one / name) == ReadFile(other / name)) << name << " differs";
  }
  if (fs::exists(one / "s.json")) {
    EXPECT_EQ(WithoutDurations(ReadJson((one / "s.json").string())),
              WithoutDurations(ReadJson((other / "s.json").string())));
  }
}

class ThreadsTest : public BatchTest {};

TEST_F(ThreadsTest, EveryOutputIsTheSameBytesWhateverTheThreadsAndTheParts) {
  for (const OptionSet& set : kOptionSets) {
    for (const bool named : {false, true}) {
      if (named && !set.named) continue;
      std::vector<std::string> args = kAllOutputs;
      args.insert(args.end(), set.sets.begin(), set.sets.end());
      if (named) {
        args.insert(args.end(),
                    {"--name", "{empresa}/{contrato}-{parcela}.pdf", "--png", "png"});
      }
      const std::string what = std::string(set.name) + (named ? ", named files" : "");
      const Result one = PrintWith(work_ / "t1", db_, 1, args, "20");
      ASSERT_EQ(one.status, 0) << what << ": " << one.err;
      EXPECT_EQ(PartsOf(one.err), 0) << what;
      for (const int threads : {2, 3, 8}) {
        const fs::path cwd = work_ / ("t" + std::to_string(threads));
        const Result r = PrintWith(cwd, db_, threads, args, "20");
        ASSERT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_GE(PartsOf(r.err), 2) << what << ": " << r.err;
        // The last line, the rows and pages printed, is that of one report.
        const std::string tail = one.err.substr(one.err.rfind("nrw-report: "));
        EXPECT_NE(r.err.find(tail), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.out, one.out) << what;
        ExpectSameOutputs(work_ / "t1", cwd, what + ", " + std::to_string(threads) + " threads");
      }
    }
  }
}

// Parts of single contracts: both companies are cut, a part at each contract.
TEST_F(ThreadsTest, APartPerContractPrintsTheSameAsOneReport) {
  const std::vector<std::string> args = {"--out", "r.pdf", "--pages", "p.jsonl", "--split",
                                         "split", "--summary", "s.json"};
  ASSERT_EQ(PrintWith(work_ / "one", db_, 1, args).status, 0);
  const Result r = PrintWith(work_ / "many", db_, 8, args, "1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(PartsOf(r.err), 12) << r.err;  // 12 contracts, fewer than 32 parts
  EXPECT_NE(r.err.find(": 1[..1002] 1[1003..1004] "), std::string::npos) << r.err;
  ExpectSameOutputs(work_ / "one", work_ / "many", "a part per contract");
}

// The trace shows the module's variables as they stood, some of them carried
// from one receipt to the next: a print with a trace is one report's.
TEST_F(ThreadsTest, APrintWithATraceIsPrintedByOneReport) {
  const std::vector<std::string> args = {"--trace", "t.jsonl", "--out", "r.pdf"};
  ASSERT_EQ(PrintWith(work_ / "one", db_, 1, args, "20").status, 0);
  const Result r = PrintWith(work_ / "many", db_, 4, args, "20");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(PartsOf(r.err), 0) << r.err;
  ExpectSameOutputs(work_ / "one", work_ / "many", "with a trace");
}

// A run of 1 000 employees in parts of the program's own size (300 in the
// sanitizer build, where a print takes many times as long: still parts of
// that size, on several threads at once).
#ifdef __SANITIZE_ADDRESS__
constexpr const char* kLargeRunEmployees = "300";
#else
constexpr const char* kLargeRunEmployees = "1000";
#endif
class LargeRunThreadsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new TempDir();
    db_ = (work_->path() / "large.db").string();
    const Result r = Report({"demo-db", db_, "--employees", kLargeRunEmployees});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete work_;
    work_ = nullptr;
  }
  static TempDir* work_;
  static std::string db_;
};
TempDir* LargeRunThreadsTest::work_ = nullptr;
std::string LargeRunThreadsTest::db_;

TEST_F(LargeRunThreadsTest, ThePdfPagesAndSummaryAreTheSameBytes) {
  const fs::path w = work_->path();
  const std::vector<OptionSet> sets = {
      kOptionSets[1],
      {"the contracts of one company up to 1300",
       {"--set", "pCodigoEmpresa=1", "--set", "pCodigoFuncContr=1001-1300"}},
  };
  for (const OptionSet& set : sets) {
    std::vector<std::string> args = {"--out", "r.pdf", "--summary", "s.json"};
#ifndef __SANITIZE_ADDRESS__
    // (The pages dump of a large run takes minutes in the sanitizer build;
    // the demo's tests above compare it.)
    args.insert(args.end(), {"--pages", "p.jsonl"});
#endif
    args.insert(args.end(), set.sets.begin(), set.sets.end());
    const Result one = PrintWith(w / "t1", db_, 1, args);
    ASSERT_EQ(one.status, 0) << set.name << ": " << one.err;
    for (const int threads : {3, 8}) {
      const fs::path cwd = w / ("t" + std::to_string(threads));
      const Result r = PrintWith(cwd, db_, threads, args, "300");
      ASSERT_EQ(r.status, 0) << set.name << ": " << r.err;
      EXPECT_GE(PartsOf(r.err), 2) << set.name << ": " << r.err;
      ExpectSameOutputs(w / "t1", cwd, std::string(set.name) + ", " + std::to_string(threads));
    }
  }
}

TEST_F(LargeRunThreadsTest, NamedSplitFilesOfAFewContractsAreTheSame) {
  const fs::path w = work_->path();
  const std::vector<std::string> args = {
      "--split", "split", "--name", "{empresa}/{nome} {contrato}-{parcela}.pdf", "--summary",
      "s.json", "--set", "pCodigoFuncContr=1001-1080"};
  const Result one = PrintWith(w / "one", db_, 1, args);
  ASSERT_EQ(one.status, 0) << one.err;
  const Result r = PrintWith(w / "many", db_, 3, args, "300");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GE(PartsOf(r.err), 2) << r.err;
  ExpectSameOutputs(w / "one", w / "many", "named split files");
}

// A fault in the rows of a later part: the message one report gives, and
// no output kept (an earlier good file stays as it was).
TEST_F(ThreadsTest, AFailingLaterPartFailsTheRunAsOneReportWould) {
  struct Fault {
    const char* name;
    const char* sql;
  };
  const std::vector<Fault> faults = {
      {"an amount too large for the receipt",
       "UPDATE RECIBOFERIASEVENTO SET VALOREVENTO = 123456789012.5"
       " WHERE CODIGOEMPRESA = 2 AND CODIGOFUNCCONTR = 1010 AND CODIGOEVENTO = 101"},
      {"a text in an amount column",
       "UPDATE RECIBOFERIASEVENTO SET VALOREVENTO = 'lots'"
       " WHERE CODIGOEMPRESA = 2 AND CODIGOFUNCCONTR = 1010 AND CODIGOEVENTO = 101"},
  };
  int made = 0;
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    const std::string db = work_ / ("fault" + std::to_string(++made) + ".db");
    fs::copy_file(db_, db, fs::copy_options::overwrite_existing);
    ExecSql(db, fault.sql);
    const std::vector<std::string> args = {"--out", "r.pdf", "--split", "split", "--pages",
                                           "p.jsonl", "--summary", "s.json"};
    const Result one = PrintWith(work_ / "one", db, 1, args, "20");
    ASSERT_EQ(one.status, 1) << one.err;
    for (const int threads : {2, 8}) {
      const fs::path cwd = work_ / "many";
      fs::remove_all(cwd);
      fs::create_directories(cwd);
      { std::ofstream(cwd / "r.pdf") << "an earlier good file"; }
      std::string cmd = "cd " + Quote(cwd.string()) + " && NRW_PRINT_PART_ROWS=20 " +
                        Quote(NRW_REPORT_BIN) + " print --db " + Quote(db) + " --threads " +
                        std::to_string(threads);
      for (const std::string& a : args) cmd += " " + Quote(a);
      const Result r = Shell(cmd);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_GE(PartsOf(r.err), 2) << r.err;
      // The part's fault, word for word, after the plan line.
      EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), one.err);
      EXPECT_EQ(ReadFile(cwd / "r.pdf"), "an earlier good file");
      EXPECT_EQ(FilesUnder(cwd), std::vector<std::string>{"r.pdf"});
      EXPECT_FALSE(fs::exists(cwd / "split"));
    }
  }
}

TEST_F(ThreadsTest, ANumberOfThreadsThatIsNoneIsAUsageError) {
  for (const std::string bad : {"0", "-2", "two", "", "3.5", "257"}) {
    const Result r = Report({"print", "--db", db_, "--out", work_ / "r.pdf",
                             "--threads", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--threads: expected a whole number from 1 to 256, got '" + bad + "'"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(work_ / "r.pdf"));
  }
  const Result help = Report({"print", "--help"});
  EXPECT_NE((help.out + help.err).find("--threads N"), std::string::npos);
}

TEST_F(ThreadsTest, ARunFileGivesTheThreads) {
  const fs::path job = work_ / "job.json";
  auto write = [&](const std::string& threads) {
    std::ofstream(job) << "{\"database\": \"demo.db\", \"threads\": " << threads
                       << ", \"outputs\": {\"out\": \"r.pdf\"}}";
  };
  write("3");
  Result r = Shell("cd " + Quote(work_.path().string()) + " && NRW_PRINT_PART_ROWS=20 " +
                   Quote(NRW_REPORT_BIN) + " run job.json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("parts on 3 threads"), std::string::npos) << r.err;
  r = Shell("cd " + Quote(work_.path().string()) + " && NRW_PRINT_PART_ROWS=20 " +
            Quote(NRW_REPORT_BIN) + " run job.json --threads 1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(PartsOf(r.err), 0) << r.err;
  for (const std::string bad : {"0", "\"2\"", "1.5", "300"}) {
    write(bad);
    r = ReportAt(work_.path().string(), {"run", "job.json"});
    EXPECT_EQ(r.status, 2) << bad << ": " << r.err;
    EXPECT_NE(r.err.find("'threads' must be a whole number from 1 to 256"), std::string::npos)
        << r.err;
  }
}

// Ctrl-C during a print on four threads: every part stops, exit 130,
// nothing kept.
TEST_F(LargeRunThreadsTest, AnInterruptedRunKeepsNothingAndExits130) {
  const fs::path w = work_->path() / "stop";
  fs::remove_all(w);
  fs::create_directories(w);
  const std::string pdf = (w / "r.pdf").string(), err = (w / "err.txt").string();
  const std::string png = (w / "png").string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FILE* e = std::freopen(err.c_str(), "w", stderr);
    (void)e;
    ::setenv("NRW_PRINT_PART_ROWS", "300", 1);
    // PNG previews make the print slow enough to be interrupted midway.
    ::execl(NRW_REPORT_BIN, NRW_REPORT_BIN, "print", "--db", db_.c_str(), "--out", pdf.c_str(),
            "--png", png.c_str(), "--threads", "4", "--progress", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Once the bar shows the parts printing, Ctrl-C.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReadFile(err).find("rows/s") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::string said = ReadFile(err);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130) << said;
  EXPECT_GE(PartsOf(said), 2) << said;
  EXPECT_NE(said.find("print interrupted by Interrupt; no output was kept"), std::string::npos)
      << said;
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_TRUE(!fs::exists(png) || FilesUnder(png).empty());
  EXPECT_EQ(FilesUnder(w), std::vector<std::string>{"err.txt"});
}

}  // namespace
}  // namespace batch

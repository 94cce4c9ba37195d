// The trace as the only output of a print: written by the sink's own writer
// thread, it still fails the print on a write error and leaves nothing when
// the print is interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/run_command.h"

namespace {

namespace fs = std::filesystem;
using e2e::TestDb;

class TraceOutputTest : public e2e::DemoDbTest<TraceOutputTest> {};

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(TraceOutputTest, AWriteErrorFailsThePrintAndKeepsTheEarlierTrace) {
  const std::string trace = work_ / "t.jsonl";
  struct Case {
    const char* what;
    std::string shell_setup;  // run before the print
    std::string target;
    std::string said;
  } cases[] = {
      {"a full device, written in place", "", "/dev/full",
       "nrw-report: Cannot write trace file '/dev/full': No space left on device"},
      // The file size limit stands for a full disk; the signal it raises is
      // ignored, as a shell or service may have it, so the write fails.
      {"a file past the file size limit", "trap '' XFSZ; ulimit -f 64; ", trace,
       "nrw-report: Cannot write trace file '" + trace + "': File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(trace) << "good\n"; }
    const e2e::Result r = e2e::Shell(c.shell_setup + e2e::Quote(NRW_REPORT_BIN) + " print --db " +
                                     e2e::Quote(db_) + " --trace " + e2e::Quote(c.target));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("pages printed"), std::string::npos) << r.err;
    EXPECT_EQ(e2e::ReadFile(trace), "good\n");
    EXPECT_EQ(Entries(work_.path()), std::vector<std::string>{"t.jsonl"}) << "no temporary left";
  }
}

TEST_F(TraceOutputTest, AnInterruptedPrintWithOnlyATraceKeepsNoTrace) {
  const TestDb big_db = TestDb::Demo({"--employees", "2000"});
  const std::string big = big_db.path();
  const std::string trace = work_ / "t.jsonl", err = work_ / "err.txt";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (std::freopen(err.c_str(), "w", stderr) == nullptr) ::_exit(126);
    ::execl(NRW_REPORT_BIN, NRW_REPORT_BIN, "print", "--db", big.c_str(), "--trace", trace.c_str(),
            "--progress", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Once the progress bar shows the print running, and the trace's
  // temporary file has grown, Ctrl-C.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto temporary_grew = [&] {
    for (const auto& e : fs::directory_iterator(work_.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("t.jsonl.tmp-", 0) == 0 && fs::file_size(e.path()) > (1u << 20)) return true;
    }
    return false;
  };
  while ((e2e::ReadFile(err).find("rows/s") == std::string::npos || !temporary_grew()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130) << e2e::ReadFile(err);
  EXPECT_NE(e2e::ReadFile(err).find("interrupted by Interrupt; no output was kept"), std::string::npos)
      << e2e::ReadFile(err);
  EXPECT_EQ(Entries(work_.path()), std::vector<std::string>{"err.txt"});
}

}  // namespace

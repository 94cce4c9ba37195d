// Runs nrw-report as a user would and captures what it says; a fixture with
// a demo database (support/test_db.h) for the suites that print.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/gtest_extra.h"
#include "support/test_db.h"

namespace e2e {

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

using nrw::test::Quote;
using nrw::test::ReadFile;
using nrw::test::TempDir;

// Runs a shell command line; stdout and stderr captured to files.
inline Result Shell(const std::string& command_line) {
  static int counter = 0;
  auto dir = std::filesystem::temp_directory_path();
  std::string tag = std::to_string(::getpid()) + "-" + std::to_string(counter++);
  auto out = dir / ("nrw-e2e-out-" + tag);
  auto err = dir / ("nrw-e2e-err-" + tag);
  std::string cmd = command_line + " >" + Quote(out.string()) + " 2>" + Quote(err.string()) +
                    " </dev/null";
  int raw = std::system(cmd.c_str());
  Result r;
  if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  else if (WIFSIGNALED(raw)) r.status = 128 + WTERMSIG(raw);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

inline Result Report(const std::vector<std::string>& args) {
  std::string cmd = Quote(NRW_REPORT_BIN);
  for (const auto& a : args) cmd += " " + Quote(a);
  return Shell(cmd);
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

using nrw::test::SqliteFile;
using nrw::test::TestDb;

// A fixture with the demo database made once for the suite of Suite (the
// deriving fixture) by `nrw-report demo-db`, in a folder of its own, and a
// fresh work folder for every test.
template <typename Suite>
class DemoDbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo_ = std::make_unique<TestDb>(TestDb::Demo());
    db_ = demo_->path();
  }
  static void TearDownTestSuite() { demo_.reset(); }

  static inline std::unique_ptr<TestDb> demo_;
  static inline std::string db_;
  TempDir work_;
};

}  // namespace e2e

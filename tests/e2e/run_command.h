// Runs nrw-report as a user would and captures what it says; a fixture with
// a demo database for the suites that print.
#pragma once

#include <sqlite3.h>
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

// Runs SQL on a database file behind the program's back (to plant a fault).
inline void ExecSql(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err);
  const std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(h);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A fixture with a demo database made once for the suite of Suite (the
// deriving fixture), in a folder of its own, and a fresh work folder for
// every test.
template <typename Suite>
class DemoDbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    db_ = *dir_ / "demo.db";
    Result r = Report({"demo-db", db_});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::string db_;
  TempDir work_;
};

}  // namespace e2e

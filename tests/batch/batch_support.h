// What the batch-run suites share: a demo database of their own per test
// (so a test may change it), SQL run on it behind the program's back, the
// files of an output folder, PDF page counts and SHA-256 digests from the
// system's own tools.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_command.h"

namespace batch {

using e2e::Quote;
using e2e::Report;
using e2e::Result;
using e2e::Shell;
using nrw::test::ReadFile;
using nrw::test::TempDir;

// The program with SOURCE_DATE_EPOCH set (PDF dates fixed), from folder cwd.
inline Result ReportAt(const std::string& cwd, const std::vector<std::string>& args) {
  std::string cmd = "cd " + Quote(cwd) + " && SOURCE_DATE_EPOCH=1700000000 " + Quote(NRW_REPORT_BIN);
  for (const auto& a : args) cmd += " " + Quote(a);
  return Shell(cmd);
}

// `print --db db args... --threads n` from folder cwd (made fresh), with
// parts of at least part_rows rows ("": the program's own size).
inline Result PrintWith(const std::filesystem::path& cwd, const std::string& db, int threads,
                        const std::vector<std::string>& args, const std::string& part_rows = "") {
  std::filesystem::remove_all(cwd);
  std::filesystem::create_directories(cwd);
  std::string cmd = "cd " + Quote(cwd.string()) + " && SOURCE_DATE_EPOCH=1700000000 ";
  if (!part_rows.empty()) cmd += "NRW_PRINT_PART_ROWS=" + part_rows + " ";
  cmd += Quote(NRW_REPORT_BIN) + " print --db " + Quote(db) + " --threads " +
         std::to_string(threads);
  for (const std::string& a : args) cmd += " " + Quote(a);
  return Shell(cmd);
}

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

// Rows of a query, each row's columns joined by "|".
inline std::vector<std::string> Query(const std::string& db, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const unsigned char* text = sqlite3_column_text(st, c);
      row += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return rows;
}

// The regular files under dir, relative to it, sorted (hidden files, such
// as a folder's list of what a print wrote, left out).
inline std::vector<std::string> FilesUnder(const std::filesystem::path& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file() && name[0] != '.') {
      files.push_back(std::filesystem::relative(it->path(), dir).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline int Pages(const std::string& pdf) {
  const Result r = Shell("qpdf --show-npages " + Quote(pdf));
  EXPECT_EQ(r.status, 0) << pdf << ": " << r.err;
  return std::atoi(r.out.c_str());
}

inline std::string Sha256Sum(const std::string& file) {
  const Result r = Shell("sha256sum " + Quote(file));
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out.substr(0, r.out.find(' '));
}

inline std::string PdfText(const std::string& pdf) {
  return Shell("pdftotext -enc UTF-8 " + Quote(pdf) + " -").out;
}

// A fresh demo database (12 employees, seed 1) in a work folder of its own.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = work_ / "demo.db";
    const Result r = Report({"demo-db", db_});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The receipts of the demo database: company|contract|installment|name.
  std::vector<std::string> Receipts() const {
    return Query(db_,
                 "SELECT R.CODIGOEMPRESA, R.CODIGOFUNCCONTR, R.SEQRECIBOFERIAS, F.NOMEFUNC "
                 "FROM RECIBOFERIAS R JOIN FUNCCONTR F USING (CODIGOEMPRESA, CODIGOFUNCCONTR) "
                 "ORDER BY 1, 2, 3");
  }

  TempDir work_;
  std::string db_;
};

}  // namespace batch

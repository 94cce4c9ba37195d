// Shared pieces of the SQL layer tests: a raw sqlite3 handle for setting up
// and inspecting real SQLite files behind the layer's back, and a fixture
// with such a file as the run's default connection. The temporary folder and
// EXPECT_THROW_MSG come from support/gtest_extra.h.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "nrw/data_services.h"
#include "nrw/exception.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "support/gtest_extra.h"

namespace sqltest {

using nrw::test::TempDir;

// A raw connection to a database file, creating it when missing.
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path);
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Runs a script; returns the SQLite result code (SQLITE_OK on success).
  int Exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // The first column of the first row as text ("" when none).
  std::string Scalar(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr)
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
  }
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A database file with the given script, opened through the layer as the
// run's default connection while the fixture lives.
class DatabaseTest : public ::testing::Test {
 protected:
  void OpenWith(const std::string& script, bool read_only = false) {
    path_ = dir_ / "test.db";
    {
      RawDb raw(path_);
      if (raw.Exec(script) != SQLITE_OK) throw std::runtime_error("setup script failed: " + script);
    }
    nrw::SetDefaultConnection(nrw::OpenDatabase(path_, read_only));
  }
  void TearDown() override { nrw::SetDefaultConnection(nullptr); }

  // Runs a script on the file behind the layer's back.
  void Exec(const std::string& sql) {
    RawDb raw(path_);
    ASSERT_EQ(raw.Exec(sql), SQLITE_OK) << sql << ": " << sqlite3_errmsg(raw.handle());
  }
  std::string Scalar(const std::string& sql) { return RawDb(path_).Scalar(sql); }

  // Runs sql and returns its data set; the fixture frees what it opened.
  nrw::TDataSet* Run(const std::string& sql, const nrw::VariantArray& values = {},
                     bool client = true) {
    return nrw::ExecutarSQL(sql, values, true, client, -1, "", nullptr, true);
  }

  TempDir dir_;
  std::string path_;
};

// Frees a data set of ExecutarSQL when the scope ends, also on an exception.
class Owned {
 public:
  explicit Owned(nrw::TDataSet* data_set) : data_set_(data_set) {}
  ~Owned() { nrw::DestruirSQL(data_set_); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  nrw::TDataSet* get() const { return data_set_; }
  nrw::TDataSet* operator->() const { return data_set_; }
  nrw::TDataSet*& field() { return data_set_; }

 private:
  nrw::TDataSet* data_set_;
};

}  // namespace sqltest

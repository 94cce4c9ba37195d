// Shared pieces of the SQL layer tests: a fixture with a database made from
// SQL text as the run's default connection (support/test_db.h, which also
// gives the raw handle for setting up and inspecting real SQLite files
// behind the layer's back), and the owner of a data set of ExecutarSQL. The
// temporary folder and EXPECT_THROW_MSG come from support/gtest_extra.h.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "nrw/data_services.h"
#include "nrw/exception.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "support/gtest_extra.h"
#include "support/test_db.h"

namespace sqltest {

using nrw::test::SqliteFile;
using nrw::test::TempDir;
using nrw::test::TestDb;

// A database made from a script, opened through the layer as the run's
// default connection while the fixture lives (or until the next OpenWith).
class DatabaseTest : public ::testing::Test {
 protected:
  void OpenWith(const std::string& script, bool read_only = false) {
    db_.reset();
    db_.emplace(TestDb::FromSql(script));
    db_->Install(read_only);
  }
  void TearDown() override { db_.reset(); }

  // Runs a script on the file behind the layer's back.
  void Exec(const std::string& sql) { db_->Exec(sql); }
  // The first column of the first row of sql, read behind the layer's back.
  std::string Text(const std::string& sql) { return db_->Text(sql); }

  // Runs sql and returns its data set; the fixture frees what it opened.
  nrw::TDataSet* Run(const std::string& sql, const nrw::VariantArray& values = {},
                     bool client = true) {
    return nrw::ExecutarSQL(sql, values, true, client, -1, "", nullptr, true);
  }

  TempDir dir_;  // scratch files of a test (catalogues, other databases)
  std::optional<TestDb> db_;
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

// TestDatabase: a new SQLite file with the payroll schema in a temporary
// folder, installed as the run's default connection for the life of the
// object. Exec runs a script of inserts on the same connection.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "platform/sql/embedded_sql.h"
#include "platform/sql/sqlite_connection.h"
#include "support/gtest_extra.h"

namespace db_test {

using nrw::test::TempDir;

class TestDatabase {
 public:
  TestDatabase() {
    connection_ = nrw::sql::OpenSqliteDatabase(dir_ / "payroll.db",
                                               nrw::sql::SqliteOpenMode::kCreate);
    connection_->ExecuteScript(nrw::embedded::k_schema_sql);
    nrw::SetDefaultConnection(connection_);
  }
  ~TestDatabase() { nrw::SetDefaultConnection(nullptr); }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  void Exec(const std::string& script) { connection_->ExecuteScript(script); }
  nrw::Connection& Connection() { return *connection_; }
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  std::shared_ptr<nrw::Connection> connection_;
};

}  // namespace db_test

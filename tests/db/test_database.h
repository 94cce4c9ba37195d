// TestDatabase: a new SQLite file with the payroll schema in a temporary
// folder, installed as the run's default connection for the life of the
// object. Exec runs a script of inserts on the same connection.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "platform/sql/embedded_sql.h"
#include "platform/sql/sqlite_connection.h"

// Expects statement to throw exception_type with exactly message.
#define DB_EXPECT_THROW_MSG(statement, exception_type, message)                   \
  do {                                                                            \
    try {                                                                         \
      statement;                                                                  \
      ADD_FAILURE() << "no exception from " #statement;                           \
    } catch (const exception_type& e_) {                                          \
      EXPECT_EQ(std::string(e_.what()), std::string(message)) << #statement;      \
    } catch (const std::exception& e_) {                                          \
      ADD_FAILURE() << "wrong exception type from " #statement ": " << e_.what(); \
    }                                                                             \
  } while (false)

namespace db_test {

// A fresh temporary folder, removed with its content.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("nrw-db-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TestDatabase {
 public:
  TestDatabase() {
    connection_ = nrw::sql::OpenSqliteDatabase(dir_.File("payroll.db"),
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

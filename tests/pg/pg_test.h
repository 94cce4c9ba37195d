// The fixture of the PostgreSQL suites: the run's test server
// (support/pg_server.h), PGPASSWORD set to the test role's password and
// PGPASSFILE pointed at no file (so no password file of the machine takes
// part), new databases on demand, and connections opened through the
// platform.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "nrw/exception.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "support/gtest_extra.h"
#include "support/pg_server.h"

namespace pgtest {

using nrw::test::PgServer;
using nrw::test::ScopedEnv;
using nrw::test::TempDir;

class PgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      server_ = &nrw::test::SharedPgServer();
    } catch (const std::exception& e) {
      GTEST_FAIL() << e.what();
    }
  }
  void TearDown() override { nrw::SetDefaultConnection(nullptr); }

  PgServer& Server() { return *server_; }

  // A new database of the test role with script run in it.
  std::string Database(const std::string& script = "") {
    const std::string name = server_->CreateDatabase();
    if (!script.empty()) server_->Session(name)->Exec(script);
    return name;
  }

  std::shared_ptr<nrw::Connection> Open(const std::string& db, bool read_only = true,
                                        int statement_timeout_ms = 0) {
    return nrw::OpenDatabase(server_->Uri(db), read_only,
                             nrw::DatabaseOptions{statement_timeout_ms});
  }

  // The message of the DatabaseError fn raises.
  template <typename Fn>
  static std::string ErrorOf(Fn&& fn) {
    return nrw::test::MessageOf<nrw::DatabaseError>(std::forward<Fn>(fn));
  }

  PgServer* server_ = nullptr;
  ScopedEnv password_{"PGPASSWORD", PgServer::kPassword};
  ScopedEnv passfile_{"PGPASSFILE", "/nonexistent/nrw-test-pgpass"};
};

}  // namespace pgtest

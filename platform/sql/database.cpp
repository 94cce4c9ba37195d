// Opening the payroll database and the run's default connection.
#include "platform/sql/database.h"

#include <utility>

#include "platform/sql/connection.h"
#include "platform/sql/connection_generation.h"
#include "platform/sql/pg_connection.h"
#include "platform/sql/session.h"
#include "platform/sql/sqlite_connection.h"

namespace nrw {

// Sends a database text to the PostgreSQL or SQLite backend and passes on just the options that
// backend takes: the statement timeout to PostgreSQL, the page cache size to SQLite. The default
// connection is kept by the session, so its functions forward to whatever CurrentSqlSession()
// gives at the time of the call.
std::shared_ptr<Connection> OpenDatabase(const std::string& target, bool read_only,
                                         const DatabaseOptions& options) {
  if (sql::IsPostgresTarget(target))
    return sql::OpenPgDatabase(target, sql::PgOpenOptions{read_only, options.statement_timeout_ms});
  return sql::OpenSqliteDatabase(
      target, read_only ? sql::SqliteOpenMode::kReadOnly : sql::SqliteOpenMode::kReadWrite,
      options.page_cache_kib);
}

bool IsServerDatabase(const std::string& target) { return sql::IsPostgresTarget(target); }

// A connection that is not PostgreSQL's counts as SQLite, so a third backend would need its own
// case here.
Dialect DialectOf(const Connection& connection) {
  return sql::IsPgConnection(connection) ? Dialect::kPostgresql : Dialect::kSqlite;
}

const char* DialectName(Dialect dialect) {
  return dialect == Dialect::kPostgresql ? "postgresql" : "sqlite";
}

void SetDefaultConnection(std::shared_ptr<Connection> connection) {
  CurrentSqlSession().SetConnection(std::move(connection));
}

Connection* DefaultConnection() { return CurrentSqlSession().GetConnection(); }

uint64_t DefaultConnectionGeneration() { return CurrentSqlSession().Generation(); }

}  // namespace nrw

// Opening the payroll database and the run's default connection.
#include "platform/sql/database.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/sql/connection.h"
#include "platform/sql/connection_generation.h"
#include "platform/sql/pg_connection.h"
#include "platform/sql/sqlite_connection.h"

namespace nrw {
namespace {

struct DefaultState {
  std::mutex mutex;
  std::shared_ptr<Connection> connection;
  uint64_t generation = 0;
  std::vector<void (*)()> on_change;  // services that keep statements
};

DefaultState& Default() {
  static DefaultState state;
  return state;
}

}  // namespace

std::shared_ptr<Connection> OpenDatabase(const std::string& target, bool read_only,
                                         const DatabaseOptions& options) {
  if (sql::IsPostgresTarget(target))
    return sql::OpenPgDatabase(target, sql::PgOpenOptions{read_only, options.statement_timeout_ms});
  return sql::OpenSqliteDatabase(
      target, read_only ? sql::SqliteOpenMode::kReadOnly : sql::SqliteOpenMode::kReadWrite);
}

bool IsServerDatabase(const std::string& target) { return sql::IsPostgresTarget(target); }

Dialect DialectOf(const Connection& connection) {
  return sql::IsPgConnection(connection) ? Dialect::kPostgresql : Dialect::kSqlite;
}

const char* DialectName(Dialect dialect) {
  return dialect == Dialect::kPostgresql ? "postgresql" : "sqlite";
}

void SetDefaultConnection(std::shared_ptr<Connection> connection) {
  DefaultState& state = Default();
  std::shared_ptr<Connection> old;
  std::vector<void (*)()> drops;
  {
    std::lock_guard lock(state.mutex);
    old = std::exchange(state.connection, std::move(connection));
    ++state.generation;
    drops = state.on_change;
  }
  // What services kept prepared on the old connection goes first, so that
  // nothing of it outlives the run's hold on it.
  for (void (*drop)() : drops) drop();
  // old is released outside the lock; statements of data sets still open
  // keep the database itself alive.
}

Connection* DefaultConnection() {
  DefaultState& state = Default();
  std::lock_guard lock(state.mutex);
  return state.connection.get();
}

void OnDefaultConnectionChange(void (*drop)()) {
  DefaultState& state = Default();
  std::lock_guard lock(state.mutex);
  state.on_change.push_back(drop);
}

uint64_t DefaultConnectionGeneration() {
  DefaultState& state = Default();
  std::lock_guard lock(state.mutex);
  return state.generation;
}

}  // namespace nrw

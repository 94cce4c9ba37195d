#include "platform/sql/session.h"

#include <atomic>
#include <utility>

#include "platform/sql/connection.h"
#include "platform/sql/embedded_sql.h"

namespace nrw {
namespace {

// Generations are handed out across sessions, so that no two connections
// ever share one.
std::atomic<uint64_t> g_last_generation{0};

thread_local SqlSession* t_bound = nullptr;

}  // namespace

SqlSession::SqlSession() = default;

SqlSession::~SqlSession() {
  // Kept statements go before the connection they were prepared on.
  kept_.clear();
  connection_.reset();
}

void SqlSession::SetConnection(std::shared_ptr<Connection> connection) {
  std::shared_ptr<Connection> old;
  std::unordered_map<std::type_index, std::unique_ptr<KeptBase>> dropped;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(connection_, std::move(connection));
    generation_ = ++g_last_generation;
    dropped = std::exchange(kept_, {});
  }
  // What was kept on the old connection goes first; old is released last,
  // outside the lock. Statements of data sets still open keep the database
  // itself alive.
  dropped.clear();
}

Connection* SqlSession::GetConnection() const {
  std::lock_guard lock(mutex_);
  return connection_.get();
}

uint64_t SqlSession::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void SqlSession::LoadCatalogue(const std::string& text, const std::string& file) {
  sql::Catalogue parsed = sql::Catalogue::Parse(text, file);
  std::lock_guard lock(mutex_);
  catalogue_ = std::move(parsed);
}

std::optional<std::string> SqlSession::FindStatement(std::string_view name,
                                                     Dialect dialect) const {
  std::lock_guard lock(mutex_);
  if (!catalogue_) {
    catalogue_ = sql::Catalogue::Parse(embedded::k_catalogue_sql, "db/catalogue.sql");
  }
  const std::string* text = catalogue_->Find(name, dialect);
  if (text == nullptr) return std::nullopt;
  return *text;
}

SqlSession& CurrentSqlSession() {
  if (t_bound != nullptr) return *t_bound;
  static SqlSession process;
  return process;
}

ScopedSqlSession::ScopedSqlSession(SqlSession& session) : previous_(t_bound) {
  t_bound = &session;
}

ScopedSqlSession::~ScopedSqlSession() { t_bound = previous_; }

}  // namespace nrw

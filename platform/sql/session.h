// SqlSession: what the data services of one print work with — its default
// connection, its statement catalogue, and what services keep prepared on
// that connection.
//
// A print's report and module run on one thread; several prints (parts of
// one run) may run at once on threads of their own. Each binds its own
// session to its thread (ScopedSqlSession), so DefaultConnection,
// LoadCatalogueText, the catalogue's statements and the kept statements are
// that print's alone. A thread with no session bound works with the
// process's session, which single-threaded programs and tests use without
// knowing of sessions.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "nrw/export.h"
#include "platform/sql/catalogue.h"

namespace nrw {

class Connection;

class NRW_EXPORT SqlSession {
 public:
  SqlSession();
  ~SqlSession();
  SqlSession(const SqlSession&) = delete;
  SqlSession& operator=(const SqlSession&) = delete;

  // Replaces the default connection (nullptr: none). What services kept on
  // the old one is dropped first, so that nothing of it outlives the
  // session's hold on it; the generation changes.
  void SetConnection(std::shared_ptr<Connection> connection);
  Connection* GetConnection() const;
  // A number no other connection of any session had: a service that keeps
  // something made on the default connection remembers it and makes it
  // again once it changed.
  uint64_t Generation() const;

  // The catalogue of named statements: the built-in one until a text is
  // loaded (DatabaseError "FILE:LINE: ..." for a malformed text, which
  // leaves the catalogue as it was).
  void LoadCatalogue(const std::string& text, const std::string& file);
  // The statement of that name for the default connection's backend.
  std::optional<std::string> FindStatement(std::string_view name, Dialect dialect) const;

  // The state a service keeps on the default connection, made on first use
  // and dropped with the connection. T is default constructible.
  template <class T>
  T& Kept() {
    std::lock_guard lock(mutex_);
    std::unique_ptr<KeptBase>& slot = kept_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_unique<KeptOf<T>>();
    return static_cast<KeptOf<T>&>(*slot).value;
  }

 private:
  struct KeptBase {
    virtual ~KeptBase() = default;
  };
  template <class T>
  struct KeptOf : KeptBase {
    T value;
  };

  mutable std::mutex mutex_;
  std::shared_ptr<Connection> connection_;
  uint64_t generation_ = 0;
  mutable std::optional<sql::Catalogue> catalogue_;
  std::unordered_map<std::type_index, std::unique_ptr<KeptBase>> kept_;
};

// The session bound to this thread, else the process's.
NRW_EXPORT SqlSession& CurrentSqlSession();

// Binds a session to this thread for its lifetime (the one bound before
// comes back after). The session outlives the binding.
class NRW_EXPORT ScopedSqlSession {
 public:
  explicit ScopedSqlSession(SqlSession& session);
  ~ScopedSqlSession();
  ScopedSqlSession(const ScopedSqlSession&) = delete;
  ScopedSqlSession& operator=(const ScopedSqlSession&) = delete;

 private:
  SqlSession* previous_;
};

}  // namespace nrw

/*
 * Opens a read-only connection per call and scans the stored values only when the file's stamp
 * differs.
 */
#include "app/serve/database_session.h"

#include <utility>

#include "platform/sql/connection.h"
#include "platform/sql/database.h"

namespace nrw::app::serve {

DatabaseSession::DatabaseSession(std::string path) : path_(std::move(path)) { Open(); }

std::shared_ptr<Connection> DatabaseSession::Open() {
  std::lock_guard lock(mutex_);
  // Taken before opening, so a change made during the scan still differs next time.
  const FileStamp before = StampOf(path_);
  std::shared_ptr<Connection> db = OpenDatabase(path_, /*read_only=*/true);
  if (!(before == checked_)) {
    CheckStoredTypes(*db);
    checked_ = before;
  }
  return db;
}

}  // namespace nrw::app::serve

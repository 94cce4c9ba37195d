// The payroll database as the screen reads it: a fresh read-only
// connection for each print, closed when the print ends, so that between
// prints the server holds no lock on the file and every print reads the
// database as it is then (a connection reads one snapshot while it is open).
//
// The check of the stored values (CheckStoredTypes, a scan of every table)
// runs at start and again only when the file changed since it last ran.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/file_stamp.h"

namespace nrw {
class Connection;
}

namespace nrw::app::serve {


class DatabaseSession {
 public:
  // Opens the database once and checks its stored values; raises
  // DatabaseError as print does (missing file, not a database, a value that
  // does not match its column).
  explicit DatabaseSession(std::string path);

  const std::string& Path() const { return path_; }

  // A new read-only connection; the stored values are checked again first
  // when the file changed since the last check. Thread-safe.
  std::shared_ptr<Connection> Open();

 private:
  std::string path_;
  std::mutex mutex_;
  FileStamp checked_;  // the file as it was when its values were last checked
};

}  // namespace nrw::app::serve

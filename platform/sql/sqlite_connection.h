// The SQLite backend of the connection layer (platform/sql/connection.h).
//
// Opening checks the file at once (a cheap read of its schema and its size
// against its header) so that a missing, foreign, damaged or locked file is
// reported when the database is opened, not at the first statement. Dates
// are ISO text in the file; a TEXT value in a column typed DateTime must be
// ISO ("yyyy-mm-dd" with an optional time), an empty text reads as null in a
// column that is not Text. A connection and the statements it prepared are
// used by one thread at a time (SQLite's own per-call mutex is off).
#pragma once

#include <memory>
#include <string>

#include "nrw/export.h"
#include "platform/sql/connection.h"

namespace nrw::sql {

enum class SqliteOpenMode {
  kReadOnly,   // SQLITE_OPEN_READONLY: nothing in the file can change
  kReadWrite,  // an existing database, read and written
  kCreate,     // a new database file; an existing file raises
};

// Raises DatabaseError:
//  "Database file 'X' not found"                   (kReadOnly/kReadWrite)
//  "Database file 'X' already exists"              (kCreate)
//  "Database file 'X' cannot be read: REASON"      (not a database, damaged,
//                                                   truncated, empty)
//  "Database 'X' is locked (waited N ms)"          (another writer holds it)
// page_cache_kib: the page cache of a read-only connection.
NRW_EXPORT std::shared_ptr<Connection> OpenSqliteDatabase(const std::string& path,
                                                          SqliteOpenMode mode,
                                                          int page_cache_kib = 8192);

}  // namespace nrw::sql

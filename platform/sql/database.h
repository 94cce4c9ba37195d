// Opening the payroll database and the run's default connection.
//
// The connection layer is an interface (platform/sql/connection.h) with a
// SQLite backend (platform/sql/sqlite_connection.h) and a PostgreSQL one
// (platform/sql/pg_connection.h); the data services (nrw/data_services.h)
// and the payroll services use the default connection set here.
//
// Which backend a database text names: a text that starts with
// "postgresql://" or "postgres://" (a libpq URI), or whose first word is
// KEY=VALUE with KEY a libpq connection keyword ("host=db1 port=5432
// dbname=payroll user=nrw"), is a PostgreSQL server; any other text is the
// path of a SQLite file (a file named like "host=x" is given as "./host=x").
// The password of a server never comes from that text (a text holding one is
// refused): libpq reads it from PGPASSWORD or the password file (~/.pgpass,
// or PGPASSFILE). Messages name a server as 'host:port/dbname', never with
// its password or the text as given.
#pragma once

#include "nrw/export.h"
#include <memory>
#include <string>
#include <vector>

#include "platform/data/mem_data_set.h"

namespace nrw {

class Connection;

struct DatabaseOptions {
  // A statement that runs longer is cancelled and raises (PostgreSQL's
  // statement_timeout); 0: no limit. SQLite ignores it: its statements run
  // in the process and a lock is waited on for the busy timeout only.
  int statement_timeout_ms = 0;
  // SQLite's page cache of the connection, in KiB (several connections of
  // one print share out the room of one).
  int page_cache_kib = 8192;
};

// Opens the database a text names (see above). A SQLite file opened
// read_only is opened with SQLITE_OPEN_READONLY (the print never changes
// the database); a PostgreSQL database opened read_only runs in one
// REPEATABLE READ READ ONLY transaction, so the print reads one snapshot.
// Raises DatabaseError naming the file when it is missing, not a database,
// or unreadable; a locked SQLite database is waited on for a bounded time
// (busy timeout), then reported; a server that cannot be reached or refuses
// the login is reported with its host:port/dbname and the user.
NRW_EXPORT std::shared_ptr<Connection> OpenDatabase(const std::string& target, bool read_only,
                                                    const DatabaseOptions& options = {});

// True when target names a PostgreSQL server rather than a SQLite file.
NRW_EXPORT bool IsServerDatabase(const std::string& target);

// The SQL dialect a connection speaks: the statement catalogue holds a
// variant of a statement per dialect where one text does not serve both.
enum class Dialect { kSqlite, kPostgresql };
NRW_EXPORT Dialect DialectOf(const Connection& connection);
// "sqlite", "postgresql": the names of the catalogue's "-- dialect:" lines.
NRW_EXPORT const char* DialectName(Dialect dialect);

// Scans every table of a SQLite database for the first value whose storage
// class does not match its column's declared type (text in a number column,
// a number or a malformed text in a date column) and raises DatabaseError
// naming the table, the row's key, the column and the value. Empty text in a
// date column reads as no date and passes. (A PostgreSQL server keeps its
// columns' types itself: there is nothing to scan.)
NRW_EXPORT void CheckStoredTypes(Connection& connection);
// The same scan as messages: the first such value of the first table that
// has one, or (every_table) of each table that has one.
NRW_EXPORT std::vector<std::string> StoredTypeFaults(Connection& connection, bool every_table);

NRW_EXPORT void SetDefaultConnection(std::shared_ptr<Connection> connection);
// nullptr when none is set.
NRW_EXPORT Connection* DefaultConnection();

// The statement catalogue compiled into the platform (db/catalogue.sql);
// LoadCatalogue replaces it with a file's (DatabaseError naming file:line).
NRW_EXPORT void LoadCatalogue(const std::string& path);
NRW_EXPORT void LoadCatalogueText(const std::string& text, const std::string& file);

}  // namespace nrw

// The PostgreSQL backend of the connection layer (platform/sql/connection.h),
// on libpq.
//
// Connection strings are libpq's: a URI ("postgresql://user@host:port/db")
// or key=value words ("host=... port=... dbname=... user=..."). The password
// never comes from the string: libpq reads it from PGPASSWORD or the
// password file (~/.pgpass, or PGPASSFILE); a string that holds one is
// refused. Messages name the server as "host:port/dbname" (and the user),
// never the password nor the string as given.
//
// A connection opened read-only runs everything in one transaction
// "ISOLATION LEVEL REPEATABLE READ READ ONLY": every statement of a print
// reads the same snapshot and none can write. The session runs with
// DateStyle ISO, shortest exact float output and, when given, a
// statement_timeout.
//
// Statements are prepared once per text on the server (PQprepare under a
// name of their own) and run with PQexecPrepared, the values always bound as
// text parameters (":NAME" and "?" become $1..$n, see sql_text.h). A second
// Prepare of the same text reuses the server's statement. On a read-only
// connection, where every statement reads the one snapshot, a statement's
// recent results (up to 1024, of at most 64 rows each) are kept by the
// values they ran with: a run with the same values again is answered without
// a round trip (not for a text that calls a volatile function such as
// random()); Statement::Prefetch sends many runs in one pipeline (under a
// savepoint: a run that fails there is not kept, and the snapshot stays
// usable) and keeps their results the same way. Result columns are
// typed from their PostgreSQL type: int2/int4/int8/oid and boolean ->
// Integer, float4/float8/numeric -> Float, date/timestamp/timestamptz ->
// DateTime (timestamptz as the session's wall-clock time), anything else ->
// Text; an expression column takes the type PostgreSQL gives it, and a
// "-- types:" line overrides as on SQLite. Column names keep the spelling of
// the text (PostgreSQL folds unquoted names to lower case: the alias or
// column word of the text that matches is used). A statement that does not
// compile leaves the read-only transaction usable; one that fails while it
// runs ends it (later statements report that an earlier one failed).
#pragma once

#include <memory>
#include <string>

#include "platform/sql/connection.h"

namespace nrw::sql {

// True when target is a PostgreSQL connection string: it starts with
// "postgresql://" or "postgres://", or its first word is "KEY=..." with KEY
// a libpq connection keyword (host, hostaddr, port, dbname, user, service,
// sslmode, ...). Anything else is a SQLite file path (a file literally
// named "dbname=x" is given as "./dbname=x").
bool IsPostgresTarget(const std::string& target);

struct PgOpenOptions {
  bool read_only = true;
  int statement_timeout_ms = 0;  // 0: statements run without a time limit
};

// Connects. Raises DatabaseError:
//  "PostgreSQL connection string given for the database cannot be read ..."
//  "PostgreSQL connection string holds a password ..."
//  "Cannot connect to PostgreSQL database 'H:P/D' as user 'U': REASON"
std::shared_ptr<Connection> OpenPgDatabase(const std::string& conninfo,
                                           const PgOpenOptions& options);

// True when connection is a connection of this backend.
bool IsPgConnection(const Connection& connection);

}  // namespace nrw::sql

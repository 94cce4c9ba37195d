// The connection layer under the data services: a database connection that
// prepares statements, and a prepared statement that binds values and runs
// into a materialised data set. SQLite is the backend today
// (platform/sql/sqlite_connection.h); another backend implements these two
// interfaces and the data services (nrw/data_services.h) run on it unchanged.
//
// Statement texts:
//  - named parameters ":NAME" bind in order of first appearance, a repeated
//    name (compared without regard to case) reusing its first value; "?"
//    placeholders are positional, one value each; "::" is not a parameter;
//    quotes and comments are skipped (platform/sql/sql_text.h);
//  - a comment line "-- types: COL=KIND;..." fixes result column types
//    (KIND: DATE, TIMESTAMP, INTEGER, FLOAT, TEXT);
//  - one statement per text: a second statement after the first raises.
// Result column types: a column's declared type decides (DATE/TIMESTAMP/
// DATETIME -> DateTime, INT* -> Integer, REAL/FLOA/DOUB/NUMERIC/DECIMAL ->
// Float, anything else -> Text); a column without one (an expression) is
// typed from its values: the first non-null value decides, integers mixed
// with reals give Float and numbers mixed with texts give Text; a column
// that is null throughout is Text. Dates are ISO text in the database.
//
// Errors are DatabaseError whose message names the statement (its label)
// and, for open/lock failures, the database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nrw/exception.h"
#include "nrw/export.h"
#include "nrw/variant.h"
#include "platform/data/mem_data_set.h"

namespace nrw {

// A statement that does not compile (Connection::Prepare). Line(): the line
// of the statement's text (1-based) where the backend found the fault, 0
// when it does not say.
class NRW_EXPORT PrepareError : public DatabaseError {
 public:
  PrepareError(const std::string& message, int line);
  ~PrepareError() override;
  int Line() const { return line_; }

 private:
  int line_;
};

// A result column as the compiled statement describes it, before it runs.
struct DescribedColumn {
  std::string name;
  FieldType type = FieldType::Text;
  // True when the backend knows no type for the column (a SQLite expression
  // without a declared type or a "-- types:" line): its values decide, as
  // above, and type is Text until they do.
  bool typed_by_values = false;
};

class NRW_EXPORT Statement {
 public:
  virtual ~Statement();

  // The name the statement carries in messages (catalogue name, or the start
  // of its SQL text).
  virtual const std::string& Label() const = 0;
  // One entry per value Bind expects: the parameter's name without ':' for
  // a named parameter (first spelling), "?" for a positional placeholder.
  virtual const std::vector<std::string>& ParameterNames() const = 0;
  // True when running the statement cannot change the database.
  virtual bool IsReadOnly() const = 0;
  // The result columns in order, with the types Execute gives them (a
  // "-- types:" line applied), known without running the statement.
  virtual std::vector<DescribedColumn> ResultColumns() const = 0;

  // Binds one value per ParameterNames() entry (an empty array for a
  // statement without parameters). Dates bind as ISO text ("yyyy-mm-dd", with
  // " hh:mm:ss" only when there is a time of day), booleans as 0/1, null as
  // NULL. Raises DatabaseError naming the statement and both counts when the
  // number of values differs. The values stay bound until the next Bind.
  virtual void Bind(const VariantArray& values) = 0;

  // Runs with the bound values and materialises at most max_rows rows (-1:
  // all) into a new data set, on its first row. The caller owns the result.
  virtual std::unique_ptr<MemDataSet> Execute(int max_rows) = 0;

  // Runs again into target, a data set that Execute of this statement made:
  // the prepared form is reused, the columns (and their types), the index
  // and the index names are kept, and target is left on its first row. A
  // value that no longer fits its column's type (a real in a column typed
  // Integer by the first run) raises; on any failure target is left empty.
  virtual void Reload(MemDataSet& target, int max_rows) = 0;

  // Runs with the bound values, discarding result rows; returns the number
  // of rows the statement changed.
  virtual int64_t Run() = 0;

  // Runs the statement ahead of time with each set of values, so that a
  // later run with the same values (Bind, then Execute or Reload) needs no
  // trip to the database. Only a backend for which each run is a round trip
  // to a server does anything (PostgreSQL, on a read-only connection: the
  // runs go out in one pipeline and their results are kept as a run's are);
  // the default does nothing. Nothing is reported: a run that fails here
  // fails again, with its message, when it is made. The bound values are
  // left as they were.
  virtual void Prefetch(const std::vector<VariantArray>& value_sets);

  // A run read a few rows at a time, for a result too large to hold whole.
  // Start runs the statement with the bound values (a run started before is
  // dropped) and returns the columns of its rows, with the types Execute
  // would give them; each Fetch then loads target anew (BeginLoad ...
  // EndLoad) with the next rows, at most max_rows, and returns how many: 0
  // at the end. target's first columns are those Start returned; any
  // further columns are left null.
  // Column types that only the values decide are settled by a pass over
  // the whole result first. SQLite steps the statement; PostgreSQL reads a
  // cursor in the read-only transaction (FETCH), so neither the server's
  // result nor libpq's copy of it is held whole. The default materialises
  // the result once and hands it out in pieces.
  virtual std::vector<ColumnDef> Start();
  virtual size_t Fetch(MemDataSet& target, size_t max_rows);

 protected:
  // Hands out rows of a materialised result as Fetch does (the default
  // Start/Fetch and a backend's fallback).
  size_t FetchFromHeld(MemDataSet& target, size_t max_rows);
  std::unique_ptr<MemDataSet> held_;  // the default Start's result
  size_t held_next_ = 0;              // its next row to hand out (0-based)
};

class NRW_EXPORT Connection {
 public:
  virtual ~Connection();

  // The database for messages (the file path of a SQLite database).
  virtual const std::string& Name() const = 0;
  // True when the connection was opened read-only.
  virtual bool IsReadOnly() const = 0;

  // Compiles one statement. label names it in messages; empty: derived from
  // the text (its "-- name:" line, else its first 60 characters). Raises
  // PrepareError naming the statement when it does not compile. A statement
  // keeps alive what it needs of the connection; it may outlive this object.
  virtual std::unique_ptr<Statement> Prepare(const std::string& sql,
                                             const std::string& label = {}) = 0;

  // Runs a script of statements without parameters or results (a schema,
  // "BEGIN" / "COMMIT"). Raises DatabaseError naming the database.
  virtual void ExecuteScript(const std::string& sql) = 0;
};

namespace sql {

// Number of statements prepared by this process so far, on any connection
// (shows that a statement run again is not compiled again); exported for the
// tests that run the plug-in.
NRW_EXPORT int64_t PrepareCount();
// Backends call this once for every statement they compile.
void NotePrepared();

// How long a statement waits for a database locked by another writer before
// it reports "database 'X' is locked"; applies to connections opened
// afterwards. Default 5000 ms.
void SetBusyTimeout(int milliseconds);
int BusyTimeout();

}  // namespace sql
}  // namespace nrw

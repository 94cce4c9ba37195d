// The SQLite database fixture of every test suite: real database files made
// for a test, and a handle on them behind the platform's back.
//
//  - SqliteFile: a raw SQLite connection to a database file, for setting a
//    file up and looking into it without the platform. Exec runs a script
//    and raises on failure, naming the file, SQLite's reason and the script;
//    TryExec answers SQLite's result code instead (a script meant to fail);
//    Insert writes one row of bound values (dates as ISO text, as the
//    platform stores them); Text, Number and Column read the first column of
//    a query; Dump gives every row of every table. A read-only handle creates
//    nothing, neither the file nor a journal beside it.
//  - TestDb: a database file in a temporary folder of its own, removed with
//    it. Made from SQL text (FromSql), from the payroll schema as the
//    platform has it compiled in (Payroll), by a function given the file's
//    path (MadeBy: the demo generator), or by the real program's
//    `nrw-report demo-db FILE [options]` (Demo). Install() opens it through
//    the platform (nrw::OpenDatabase) as the run's default connection until
//    Uninstall() or the fixture's end, which leave the run without one. Its
//    own SqliteFile, opened on first use and kept, works behind the
//    platform's back.
// A set-up that fails raises std::runtime_error saying what failed: the test
// that meets it fails; it never goes on with a half-made database.
// Header only: tests/support holds no .cpp, so it is no test program itself.
#pragma once

#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "nrw/datetime.h"
#include "nrw/variant.h"
#include "platform/sql/database.h"
#include "platform/sql/embedded_sql.h"
#include "support/gtest_extra.h"

namespace nrw::test {

class SqliteFile {
 public:
  // read_only: the file must exist and nothing in it can change; otherwise
  // it is opened read-write and created when missing.
  explicit SqliteFile(const std::string& path, bool read_only = false) : path_(path) {
    const int flags =
        read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open database '" + path + "': " + reason);
    }
  }
  ~SqliteFile() { sqlite3_close(db_); }
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  const std::string& path() const { return path_; }
  sqlite3* handle() const { return db_; }

  // Runs a script of statements.
  void Exec(const std::string& sql) {
    if (TryExec(sql) != SQLITE_OK) Fail(sql);
  }
  // Runs a script; SQLite's result code (SQLITE_OK on success), the reason
  // of a failure in LastError().
  int TryExec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  std::string LastError() const { return sqlite3_errmsg(db_); }

  // INSERT INTO table (columns) VALUES (bound values).
  void Insert(const std::string& table,
              const std::vector<std::pair<std::string, nrw::Variant>>& values) {
    std::string cols, marks;
    for (const auto& [name, v] : values) {
      cols += (cols.empty() ? "" : ", ") + name;
      marks += marks.empty() ? "?" : ", ?";
    }
    const std::string sql = "INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")";
    Statement st(*this, sql);
    int i = 1;
    for (const auto& [name, v] : values) {
      switch (v.Type()) {
        case nrw::VarType::Null: sqlite3_bind_null(st.get(), i); break;
        case nrw::VarType::Boolean: sqlite3_bind_int(st.get(), i, v.AsBoolean()); break;
        case nrw::VarType::Integer: sqlite3_bind_int64(st.get(), i, v.AsInt64()); break;
        case nrw::VarType::Float: sqlite3_bind_double(st.get(), i, v.AsFloat()); break;
        case nrw::VarType::DateTime: {
          const std::string iso = nrw::DateToISO(v.AsDateTime());
          sqlite3_bind_text(st.get(), i, iso.c_str(), -1, SQLITE_TRANSIENT);
          break;
        }
        case nrw::VarType::Text: {
          const std::string s = v.AsString();
          sqlite3_bind_text(st.get(), i, s.c_str(), -1, SQLITE_TRANSIENT);
          break;
        }
      }
      ++i;
    }
    if (sqlite3_step(st.get()) != SQLITE_DONE) Fail(sql);
  }

  // The first column of the first row as text; "" when there is no row or
  // the value is null.
  std::string Text(const std::string& sql) {
    std::string out;
    bool first = true;
    Each(sql, [&](sqlite3_stmt* row) {
      if (first) out = TextOf(row, 0);
      first = false;
    });
    return out;
  }
  // The first column of the first row as a number; NaN (which equals
  // nothing) when there is no row or the value is null.
  double Number(const std::string& sql) {
    double out = std::numeric_limits<double>::quiet_NaN();
    bool first = true;
    Each(sql, [&](sqlite3_stmt* row) {
      if (first && sqlite3_column_type(row, 0) != SQLITE_NULL) out = sqlite3_column_double(row, 0);
      first = false;
    });
    return out;
  }
  // The first column of every row as text ("" for a null).
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    Each(sql, [&](sqlite3_stmt* row) { out.push_back(TextOf(row, 0)); });
    return out;
  }

  // Every row of every table as text, "NULL" for a null: one "# TABLE N"
  // line, then the rows sorted (a table without rowid has no insertion
  // order), each value followed by "|".
  std::string Dump() {
    std::ostringstream out;
    for (const std::string& t :
         Column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
      if (t.rfind("sqlite_", 0) == 0) continue;
      std::vector<std::string> rows;
      Each("SELECT * FROM \"" + t + "\"", [&](sqlite3_stmt* r) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(r); ++i)
          row += (sqlite3_column_type(r, i) == SQLITE_NULL ? "NULL" : TextOf(r, i)) + "|";
        rows.push_back(std::move(row));
      });
      std::sort(rows.begin(), rows.end());
      out << "# " << t << " " << rows.size() << "\n";
      for (const std::string& r : rows) out << r << "\n";
    }
    return out.str();
  }

 private:
  // One prepared statement, finalized when the scope ends.
  class Statement {
   public:
    Statement(SqliteFile& file, const std::string& sql) {
      if (sqlite3_prepare_v2(file.db_, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK)
        file.Fail(sql);
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return st_; }

   private:
    sqlite3_stmt* st_ = nullptr;
  };

  template <typename OnRow>
  void Each(const std::string& sql, OnRow&& on_row) {
    Statement st(*this, sql);
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) on_row(st.get());
    if (rc != SQLITE_DONE) Fail(sql);
  }

  static std::string TextOf(sqlite3_stmt* row, int column) {
    const unsigned char* text = sqlite3_column_text(row, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
  }

  [[noreturn]] void Fail(const std::string& sql) const {
    throw std::runtime_error("SQL on '" + path_ + "' failed: " + LastError() + "\n" + sql);
  }

  std::string path_;
  sqlite3* db_ = nullptr;
};

class TestDb {
 public:
  // A new database made from a script.
  static TestDb FromSql(const std::string& script, const std::string& name = "test.db") {
    TestDb db(name);
    db.Exec(script);
    return db;
  }
  // A new database with the payroll schema, then script.
  static TestDb Payroll(const std::string& script = "") {
    TestDb db = FromSql(nrw::embedded::k_schema_sql, "payroll.db");
    if (!script.empty()) db.Exec(script);
    return db;
  }
  // The database that make writes at the path it is given.
  static TestDb MadeBy(const std::function<void(const std::string& path)>& make,
                       const std::string& name = "made.db") {
    TestDb db(name);
    make(db.path());
    if (!std::filesystem::is_regular_file(db.path()))
      throw std::runtime_error("no database was made at '" + db.path() + "'");
    return db;
  }
#ifdef NRW_REPORT_BIN
  // The demo database as the program makes it: `nrw-report demo-db FILE`
  // with options (e.g. {"--employees", "40", "--seed", "7"}).
  static TestDb Demo(const std::vector<std::string>& options = {}) {
    TestDb db("demo.db");
    std::string command = Quote(NRW_REPORT_BIN) + " demo-db " + Quote(db.path());
    for (const std::string& o : options) command += " " + Quote(o);
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error(command + " failed (status " + std::to_string(status) + "): " +
                               output);
    return db;
  }
#endif

  TestDb(TestDb&& other) noexcept
      : dir_(std::move(other.dir_)),
        path_(std::move(other.path_)),
        raw_(std::move(other.raw_)),
        installed_(std::exchange(other.installed_, false)) {}
  TestDb& operator=(TestDb&&) = delete;
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;
  ~TestDb() { Uninstall(); }

  // The run's default connection: the file opened through the platform.
  TestDb& Install(bool read_only = false) {
    nrw::SetDefaultConnection(nrw::OpenDatabase(path_, read_only));
    installed_ = true;
    return *this;
  }
  // Install() on a database being made: TestDb::Payroll().Installed().
  TestDb Installed(bool read_only = false) && {
    Install(read_only);
    return std::move(*this);
  }
  // The run without a default connection, if this database was it.
  void Uninstall() {
    if (installed_) nrw::SetDefaultConnection(nullptr);
    installed_ = false;
  }

  const std::string& path() const { return path_; }
  // The database's folder, removed with the fixture.
  const TempDir& dir() const { return *dir_; }

  // Behind the platform's back.
  SqliteFile& Raw() {
    if (!raw_) raw_ = std::make_unique<SqliteFile>(path_);
    return *raw_;
  }
  void Exec(const std::string& sql) { Raw().Exec(sql); }
  void Insert(const std::string& table,
              const std::vector<std::pair<std::string, nrw::Variant>>& values) {
    Raw().Insert(table, values);
  }
  std::string Text(const std::string& sql) { return Raw().Text(sql); }
  double Number(const std::string& sql) { return Raw().Number(sql); }
  std::vector<std::string> Column(const std::string& sql) { return Raw().Column(sql); }
  std::string Dump() { return Raw().Dump(); }

 private:
  explicit TestDb(const std::string& name)
      : dir_(std::make_unique<TempDir>()), path_(*dir_ / name) {}

  std::unique_ptr<TempDir> dir_;  // declared first: removed last
  std::string path_;
  std::unique_ptr<SqliteFile> raw_;
  bool installed_ = false;
};

}  // namespace nrw::test

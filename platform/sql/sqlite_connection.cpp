// SQLite backend: connections, prepared statements and the materialisation
// of results into MemDataSet.
#include "platform/sql/sqlite_connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>

#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/data/column_store.h"
#include "platform/sql/column_kind.h"
#include "platform/sql/sql_text.h"

namespace nrw {
namespace sql {
namespace {

std::atomic<int64_t> g_prepared{0};
std::atomic<int> g_busy_timeout_ms{5000};

// Rows read before the types of expression columns are settled; a result
// whose expression columns are still all null after this many rows is typed
// by a pass over the whole result first.
constexpr size_t kPendingRows = 256;


bool IsBusy(int rc) {
  rc &= 0xff;
  return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// Column kinds of a result; kUnknown: typed from the values.
using Kind = ColumnKind;

// A result column of a compiled statement.
struct ResultColumn {
  std::string name;
  Kind kind;  // declared or fixed by "-- types:"; kUnknown: from the values
};

// A compiled statement no longer in use, kept to serve the next Prepare of the
// same text without compiling it again (the report runs the same lookups for
// every receipt).
struct PooledStatement {
  std::string sql;    // the text given to Prepare
  std::string label;  // the label derived from the text
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::string> names;
  std::vector<ResultColumn> columns;
};

// Compiled statements kept per database; the oldest is dropped beyond this.
constexpr size_t kPooledStatements = 32;

// The open database handle, shared by the connection and its statements so
// that a statement may outlive the connection object.
struct SqliteDb {
  sqlite3* db = nullptr;
  std::string path;
  int busy_ms = 0;
  // Read-only databases: a statement stepped once and never finished, so one
  // read transaction stays open while the database is open. Every statement
  // then reads the same snapshot, and none takes and drops the file lock
  // again (for speed: that is system calls on every run of a lookup).
  sqlite3_stmt* snapshot = nullptr;
  std::mutex pool_mutex;
  std::vector<PooledStatement> pool;
  // The ISO texts of the last dates bound by the connection's statements
  // (one thread at a time): the lookups of a receipt bind its few dates
  // again and again.
  struct BoundDate {
    double date = 0.0;
    std::string text;  // empty: no date yet
  };
  std::array<BoundDate, 4> bound_dates;
  size_t next_bound_date = 0;

  // DateToISO(date), from the last ones bound when it is among them.
  const std::string& DateText(TDateTime date) {
    for (const BoundDate& b : bound_dates)
      if (!b.text.empty() && std::memcmp(&b.date, &date.value, sizeof b.date) == 0) return b.text;
    BoundDate& b = bound_dates[next_bound_date];
    next_bound_date = (next_bound_date + 1) % bound_dates.size();
    b.text = DateToISO(date);
    b.date = date.value;
    return b.text;
  }

  ~SqliteDb() {
    for (PooledStatement& p : pool) sqlite3_finalize(p.stmt);
    sqlite3_finalize(snapshot);
    sqlite3_close_v2(db);
  }

  // The pooled statement compiled from sql, or none.
  std::optional<PooledStatement> Take(const std::string& sql) {
    std::lock_guard lock(pool_mutex);
    for (auto it = pool.begin(); it != pool.end(); ++it) {
      if (it->sql == sql) {
        PooledStatement found = std::move(*it);
        pool.erase(it);
        return found;
      }
    }
    return std::nullopt;
  }

  // Keeps a statement that is done with for the next Prepare of its text.
  void Give(PooledStatement statement) {
    sqlite3_reset(statement.stmt);
    sqlite3_clear_bindings(statement.stmt);
    std::lock_guard lock(pool_mutex);
    if (pool.size() >= kPooledStatements) {
      sqlite3_finalize(pool.front().stmt);
      pool.erase(pool.begin());
    }
    pool.push_back(std::move(statement));
  }
};

Kind KindOfDeclared(const char* decltype_text) {
  if (decltype_text == nullptr || *decltype_text == '\0') return Kind::kUnknown;
  const std::string d = LowerAscii(decltype_text);
  if (d.rfind("date", 0) == 0 || d.rfind("timestamp", 0) == 0) return Kind::kDate;
  if (d.find("int") != std::string::npos) return Kind::kInteger;
  for (const char* f : {"real", "floa", "doub", "numeric", "decimal"})
    if (d.find(f) != std::string::npos) return Kind::kFloat;
  return Kind::kText;
}

// The kind an inferred column takes after seeing a value of sqlite type.
Kind Widen(Kind kind, int type) {
  switch (type) {
    case SQLITE_NULL:
      return kind;
    case SQLITE_INTEGER:
      return kind == Kind::kUnknown ? Kind::kInteger : kind;
    case SQLITE_FLOAT:
      return (kind == Kind::kUnknown || kind == Kind::kInteger) ? Kind::kFloat : kind;
    default:
      return Kind::kText;
  }
}

// One cell as SQLite gives it.
struct Cell {
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0.0;
  std::string_view text;
};

// The cell is looked up once and read through its value: each column call
// would look it up again. The connection is used by one thread at a time, so
// reading the value is as safe as the column calls.
Cell ReadValue(sqlite3_value* value) {
  Cell cell;
  cell.type = sqlite3_value_type(value);
  switch (cell.type) {
    case SQLITE_INTEGER:
      cell.integer = sqlite3_value_int64(value);
      break;
    case SQLITE_FLOAT:
      cell.real = sqlite3_value_double(value);
      break;
    case SQLITE_NULL:
      break;
    default: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
      cell.text = std::string_view(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(value)));
    }
  }
  return cell;
}

Cell ReadCell(sqlite3_stmt* stmt, int column) { return ReadValue(sqlite3_column_value(stmt, column)); }

// A cell kept while the column types are not settled yet.
struct PendingCell {
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0.0;
  std::string text;
  Cell View() const { return Cell{type, integer, real, text}; }
};

std::string RenderNumber(const Cell& cell) {
  if (cell.type == SQLITE_INTEGER) return std::to_string(cell.integer);
  // SQLite's own text of a real ("2.5", "15.0").
  char buf[64];
  sqlite3_snprintf(sizeof buf, buf, "%!.15g", cell.real);
  return buf;
}

std::string ShowCell(const Cell& cell) {
  if (cell.type == SQLITE_INTEGER || cell.type == SQLITE_FLOAT) return RenderNumber(cell);
  return "'" + Shorten(cell.text, 40) + "'";
}

template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// What a cell conversion failure names.
struct CellContext {
  const std::string& label;
  const std::string& column;
  int row;
};

[[noreturn]] void BadCell(const CellContext& at, const Cell& cell, const char* what) {
  // TRANSLATORS: %5 is what the column's values must be ("an integer", "a number").
  throw DatabaseError(nrw::Tr("Statement '%1': column '%2' (row %3) holds %4, which is not %5",
                              at.label, at.column, at.row, ShowCell(cell), nrw::Tr(what)));
}

// True when text is empty or only blanks.
inline bool AllBlanks(std::string_view text) {
  return text.empty() || (text::IsBlank(text.front()) && TrimBlanks(text).empty());
}

// A date as dates are stored, "yyyy-mm-dd" with nothing around it: its
// digits, read in place. False for any other text.
inline bool PlainDate(std::string_view t, int& year, int& month, int& day) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  const auto digit = [&](size_t i) { return static_cast<unsigned>(t[i] - '0'); };
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (digit(i) > 9) return false;
  year = static_cast<int>(digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3));
  month = static_cast<int>(digit(5) * 10 + digit(6));
  day = static_cast<int>(digit(8) * 10 + digit(9));
  return true;
}

// The last plain date text read in a column and its date: the rows of a
// result repeat their outer rows' dates (a receipt's dates on each of its
// lines).
struct DateMemo {
  bool set = false;
  char text[10];
  TDateTime date;
};

// The date of a text cell: false when the text is not a date.
bool ReadDate(std::string_view text, DateMemo& memo, TDateTime& out) {
  if (text.size() == sizeof memo.text && memo.set &&
      std::memcmp(memo.text, text.data(), sizeof memo.text) == 0) {
    out = memo.date;
    return true;
  }
  int year, month, day;
  if (PlainDate(text, year, month, day)) {
    if (!IsValidDate(year, month, day)) return false;
    out = EncodeDate(year, month, day);
    std::memcpy(memo.text, text.data(), sizeof memo.text);
    memo.date = out;
    memo.set = true;
    return true;
  }
  return TryISOToDate(std::string(TrimBlanks(text)), out);
}

// Stores one cell into the last row of ds (whose column store is store) as
// kind, straight into the store when the column has the kind's storage. An
// empty text reads as null in a column that is not Text. memo: the column's
// last date.
void StoreCell(MemDataSet& ds, data::ColumnStore& store, int column, Kind kind, const Cell& cell,
               DateMemo& memo, const CellContext& at) {
  if (cell.type == SQLITE_NULL) {
    store.SetNull(column);
    return;
  }
  const bool is_text = cell.type == SQLITE_TEXT || cell.type == SQLITE_BLOB;
  if (kind != Kind::kText && is_text && AllBlanks(cell.text)) {
    store.SetNull(column);
    return;
  }
  switch (kind) {
    case Kind::kInteger: {
      int64_t value = 0;
      if (cell.type == SQLITE_INTEGER) {
        value = cell.integer;
      } else if (cell.type == SQLITE_FLOAT) {
        if (!(std::isfinite(cell.real) && std::floor(cell.real) == cell.real &&
              std::fabs(cell.real) < 9.2e18))
          BadCell(at, cell, N_("an integer (give the column FLOAT in a '-- types:' line)"));
        value = static_cast<int64_t>(cell.real);
      } else if (!ParseNumber(cell.text, value)) {
        BadCell(at, cell, N_("an integer"));
      }
      if (store.Type(column) == FieldType::Integer)
        store.SetInt(column, value);
      else
        ds.SetInteger(column, value);
      return;
    }
    case Kind::kFloat: {
      double value = 0.0;
      if (cell.type == SQLITE_INTEGER) {
        value = static_cast<double>(cell.integer);
      } else if (cell.type == SQLITE_FLOAT) {
        value = cell.real;
      } else if (!ParseNumber(cell.text, value)) {
        BadCell(at, cell, N_("a number"));
      }
      if (store.Type(column) == FieldType::Float)
        store.SetReal(column, value);
      else
        ds.SetFloat(column, value);
      return;
    }
    case Kind::kDate: {
      TDateTime value;
      if (!is_text || !ReadDate(cell.text, memo, value))
        BadCell(at, cell, N_("a date (dates are stored as ISO text, yyyy-mm-dd)"));
      if (store.Type(column) == FieldType::DateTime)
        store.SetReal(column, value.value);
      else
        ds.SetDateTime(column, value);
      return;
    }
    case Kind::kUnknown:
    case Kind::kText:
      break;
  }
  if (!is_text)
    ds.SetText(column, RenderNumber(cell));
  else if (store.Type(column) == FieldType::Text)
    store.SetText(column, cell.text);
  else
    ds.SetText(column, cell.text);
}

// Stores cell `column` of stmt's row into the last row of ds as kind:
// StoreCell(ReadCell), with the common cells (a value of the column's own
// storage, a null) written without the general route.
// Inlined into the loops over a row's cells: a call a cell cost more than
// the common cells' own work.
// context() gives the CellContext of the cell, asked for only by the
// general route.
template <class Context>
[[gnu::always_inline]] inline void LoadCell(sqlite3_stmt* stmt, MemDataSet& ds,
                                            data::ColumnStore& store, int column, Kind kind,
                                            DateMemo& memo, const Context& context) {
  sqlite3_value* value = sqlite3_column_value(stmt, column);
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
      store.SetNull(column);
      return;
    case SQLITE_INTEGER:
      if (kind == Kind::kInteger && store.Type(column) == FieldType::Integer) {
        store.SetInt(column, sqlite3_value_int64(value));
        return;
      }
      break;
    case SQLITE_FLOAT:
      if (kind == Kind::kFloat && store.Type(column) == FieldType::Float) {
        store.SetReal(column, sqlite3_value_double(value));
        return;
      }
      break;
    case SQLITE_TEXT:
      if (kind == Kind::kText && store.Type(column) == FieldType::Text) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
        store.SetText(column, std::string_view(p ? p : "",
                                               static_cast<size_t>(sqlite3_value_bytes(value))));
        return;
      }
      // The column's last date again (a receipt's dates on each of its
      // lines), compared as the bytes of its UTF-8 text: read as a blob, the
      // text is not copied to end it with a NUL as a text read would.
      if (kind == Kind::kDate && memo.set && store.Type(column) == FieldType::DateTime &&
          sqlite3_value_bytes(value) == sizeof memo.text) {
        const void* p = sqlite3_value_blob(value);
        if (p != nullptr && std::memcmp(p, memo.text, sizeof memo.text) == 0) {
          store.SetReal(column, memo.date.value);
          return;
        }
      }
      break;
    default:
      break;
  }
  StoreCell(ds, store, column, kind, ReadValue(value), memo, context());
}

class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~ResetOnExit() { sqlite3_reset(stmt_); }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  sqlite3_stmt* stmt_;
};

class SqliteStatement final : public Statement {
 public:
  using Column = ResultColumn;

  // pooled: the text and derived label under which the compiled form goes
  // back to the database's pool when this statement is destroyed.
  SqliteStatement(std::shared_ptr<SqliteDb> db, sqlite3_stmt* stmt, std::string label,
                  std::vector<std::string> names, std::vector<Column> columns,
                  std::string sql, std::string derived_label)
      : db_(std::move(db)),
        stmt_(stmt),
        label_(std::move(label)),
        names_(std::move(names)),
        columns_(std::move(columns)),
        sql_(std::move(sql)),
        derived_label_(std::move(derived_label)) {}
  ~SqliteStatement() override {
    db_->Give(PooledStatement{std::move(sql_), std::move(derived_label_), stmt_, std::move(names_),
                              std::move(columns_)});
  }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  const std::string& Label() const override { return label_; }
  const std::vector<std::string>& ParameterNames() const override { return names_; }
  bool IsReadOnly() const override { return sqlite3_stmt_readonly(stmt_) != 0; }
  std::vector<DescribedColumn> ResultColumns() const override {
    std::vector<DescribedColumn> out;
    for (const Column& c : columns_)
      out.push_back(DescribedColumn{c.name, FieldOfKind(c.kind), c.kind == Kind::kUnknown});
    return out;
  }

  void Bind(const VariantArray& values) override {
    if (values.size() != names_.size()) {
      std::string list;
      for (const std::string& n : names_) list += (list.empty() ? "" : ", ") + (n == "?" ? n : ":" + n);
      // TRANSLATORS: %3 is empty or the list of the parameters in parentheses.
      throw DatabaseError(nrw::Tr("Statement '%1' takes %2 parameter value(s)%3, %4 given", label_,
                                  names_.size(), list.empty() ? "" : " (" + list + ")",
                                  values.size()));
    }
    streaming_ = false;  // another run ends a streamed one
    sqlite3_reset(stmt_);
    // Every parameter is bound below (the statement takes exactly these), so
    // none keeps the value of the run before; after a value that cannot be
    // bound, the ones after it are cleared.
    for (size_t i = 0; i < values.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      const Variant& v = values[i];
      int rc = SQLITE_OK;
      switch (v.Type()) {
        case VarType::Null:
          rc = sqlite3_bind_null(stmt_, at);
          break;
        case VarType::Boolean:
          rc = sqlite3_bind_int(stmt_, at, v.AsBoolean() ? 1 : 0);
          break;
        case VarType::Integer:
          rc = sqlite3_bind_int64(stmt_, at, v.AsInt64());
          break;
        case VarType::Float:
          rc = sqlite3_bind_double(stmt_, at, v.AsFloat());
          break;
        case VarType::DateTime: {
          std::string& text = BoundText(i);
          text = db_->DateText(v.AsDateTime());
          rc = sqlite3_bind_text64(stmt_, at, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
          break;
        }
        case VarType::Text: {
          std::string& text = BoundText(i);
          text = v.AsString();
          rc = sqlite3_bind_text64(stmt_, at, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
          break;
        }
      }
      if (rc != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db_->db);
        for (size_t j = i; j < values.size(); ++j) sqlite3_bind_null(stmt_, static_cast<int>(j) + 1);
        throw DatabaseError(nrw::Tr("Statement '%1': value %2 cannot be bound: %3", label_, at, message));
      }
    }
  }

  std::unique_ptr<MemDataSet> Execute(int max_rows) override {
    streaming_ = false;  // another run ends a streamed one
    ResetOnExit reset(stmt_);
    std::vector<Kind> kinds = DeclaredKinds();
    bool settled = true;
    for (Kind k : kinds) settled = settled && k != Kind::kUnknown;
    if (settled) {
      auto ds = MakeDataSet(kinds);
      ds->BeginLoad();
      int rows = 0;
      Fill(*ds, kinds, nullptr, max_rows, rows);
      ds->EndLoad();
      return ds;
    }

    // Expression columns: keep the first rows until each has shown a value.
    const std::vector<char> inferred = InferredColumns();
    const int n = static_cast<int>(columns_.size());
    std::vector<PendingCell> pending;
    int rows = 0;
    bool more = false;  // stopped before the end with every type settled
    while (rows != max_rows && Step()) {
      ++rows;
      settled = true;
      for (int c = 0; c < n; ++c) {
        const Cell cell = ReadCell(stmt_, c);
        pending.push_back(PendingCell{cell.type, cell.integer, cell.real, std::string(cell.text)});
        if (inferred[c]) kinds[c] = Widen(kinds[c], cell.type);
        settled = settled && kinds[c] != Kind::kUnknown;
      }
      if (settled) {
        more = true;
        break;
      }
      if (static_cast<size_t>(rows) >= kPendingRows) return ExecuteTypedFirst(max_rows);
    }
    for (Kind& k : kinds)
      if (k == Kind::kUnknown) k = Kind::kText;

    auto ds = MakeDataSet(kinds);
    ds->BeginLoad();
    data::ColumnStore& store = ds->LoadStore();
    DateMemo* memos = DateMemos(n);
    for (int r = 0; r < rows; ++r) {
      ds->AppendRow();
      for (int c = 0; c < n; ++c)
        StoreCell(*ds, store, c, kinds[c], pending[static_cast<size_t>(r * n + c)].View(), memos[c],
                  CellContext{label_, columns_[c].name, r + 1});
    }
    pending.clear();
    if (more && !Fill(*ds, kinds, &inferred, max_rows, rows)) return ExecuteTypedFirst(max_rows);
    ds->EndLoad();
    return ds;
  }

  void Reload(MemDataSet& target, int max_rows) override {
    streaming_ = false;  // another run ends a streamed one
    ResetOnExit reset(stmt_);
    const std::vector<ColumnDef>& defs = target.Columns();
    if (defs.size() != columns_.size())
      throw DatabaseError(nrw::Tr("Statement '%1': the data set has %2 columns, the statement returns %3",
                                  label_, defs.size(), columns_.size()));
    std::vector<Kind>& kinds = reload_kinds_;  // kept for its room: a lookup reloads often
    kinds.clear();
    for (const ColumnDef& d : defs) kinds.push_back(KindOfField(d.type));
    try {
      target.BeginLoad();
      int rows = 0;
      Fill(target, kinds, nullptr, max_rows, rows);
      target.EndLoad();
    } catch (...) {
      target.BeginLoad();
      target.EndLoad();
      throw;
    }
  }

  int64_t Run() override {
    streaming_ = false;  // another run ends a streamed one
    ResetOnExit reset(stmt_);
    while (Step()) {
    }
    return sqlite3_changes64(db_->db);
  }

  std::vector<ColumnDef> Start() override {
    held_.reset();
    streaming_ = false;
    streamed_ = 0;
    sqlite3_reset(stmt_);
    stream_kinds_ = DeclaredKinds();
    // Expression columns are typed by a pass over the whole result.
    if (std::find(stream_kinds_.begin(), stream_kinds_.end(), Kind::kUnknown) !=
        stream_kinds_.end())
      stream_kinds_ = KindsByAPass(-1);
    streaming_ = true;
    std::vector<ColumnDef> defs;
    for (size_t c = 0; c < columns_.size(); ++c)
      defs.push_back(ColumnDef{columns_[c].name, FieldOfKind(stream_kinds_[c])});
    return defs;
  }

  size_t Fetch(MemDataSet& target, size_t max_rows) override {
    const int n = static_cast<int>(stream_kinds_.size());
    if (target.FieldCount() < n)
      throw DatabaseError(nrw::Tr("Statement '%1': the data set has %2 columns, the statement returns %3",
                                  label_, target.FieldCount(), n));
    target.BeginLoad();
    data::ColumnStore& store = target.LoadStore();
    DateMemo* memos = DateMemos(n);
    size_t rows = 0;
    try {
      while (streaming_ && rows < max_rows) {
        if (!Step()) {
          // Stepping a finished statement would run it again.
          streaming_ = false;
          sqlite3_reset(stmt_);
          break;
        }
        ++rows;
        ++streamed_;
        store.AppendRow();  // inside the load LoadStore checked
        for (int c = 0; c < n; ++c)
          LoadCell(stmt_, target, store, c, stream_kinds_[static_cast<size_t>(c)], memos[c],
                   [&] {
                     return CellContext{label_, columns_[static_cast<size_t>(c)].name,
                                        static_cast<int>(streamed_)};
                   });
      }
    } catch (...) {
      streaming_ = false;
      sqlite3_reset(stmt_);
      target.BeginLoad();
      target.EndLoad();
      throw;
    }
    target.EndLoad();
    return rows;
  }

 private:
  std::vector<Kind> DeclaredKinds() const {
    std::vector<Kind> kinds;
    for (const Column& c : columns_) kinds.push_back(c.kind);
    return kinds;
  }

  std::vector<char> InferredColumns() const {
    std::vector<char> inferred;
    for (const Column& c : columns_) inferred.push_back(c.kind == Kind::kUnknown);
    return inferred;
  }

  std::unique_ptr<MemDataSet> MakeDataSet(const std::vector<Kind>& kinds) const {
    std::vector<ColumnDef> defs;
    for (size_t c = 0; c < columns_.size(); ++c)
      defs.push_back(ColumnDef{columns_[c].name, FieldOfKind(kinds[c])});
    return std::make_unique<MemDataSet>(std::move(defs));
  }

  // True with a row, false at the end; raises on failure.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    if (IsBusy(rc))
      throw DatabaseError(nrw::Tr("Statement '%1': database '%2' is locked (waited %3 ms)", label_,
                                  db_->path, db_->busy_ms));
    throw DatabaseError(nrw::Tr("Statement '%1' failed: %2", label_, sqlite3_errmsg(db_->db)));
  }

  // Appends the remaining rows (up to max_rows in all) to ds. With inferred
  // set, returns false as soon as an inferred column meets a value of a
  // wider kind than the one it was given.
  bool Fill(MemDataSet& ds, const std::vector<Kind>& kinds, const std::vector<char>* inferred,
            int max_rows, int& rows) {
    const int n = static_cast<int>(kinds.size());
    data::ColumnStore& store = ds.LoadStore();
    DateMemo* memos = DateMemos(n);
    while (rows != max_rows && Step()) {
      ++rows;
      if (inferred != nullptr) {
        for (int c = 0; c < n; ++c)
          if ((*inferred)[c] && Widen(kinds[c], sqlite3_column_type(stmt_, c)) != kinds[c])
            return false;
      }
      store.AppendRow();
      for (int c = 0; c < n; ++c)
        LoadCell(stmt_, ds, store, c, kinds[c], memos[c],
                 [&] { return CellContext{label_, columns_[c].name, rows}; });
    }
    return true;
  }

  // The columns' kinds after a pass over the first max_rows rows (-1: all):
  // an expression column takes the widest kind of its values, text when it
  // shows none. Leaves the statement at its start.
  std::vector<Kind> KindsByAPass(int max_rows) {
    sqlite3_reset(stmt_);
    ResetOnExit reset(stmt_);
    std::vector<Kind> kinds = DeclaredKinds();
    const std::vector<char> inferred = InferredColumns();
    const int n = static_cast<int>(kinds.size());
    for (int rows = 0; rows != max_rows && Step(); ++rows) {
      for (int c = 0; c < n; ++c)
        if (inferred[c]) kinds[c] = Widen(kinds[c], sqlite3_column_type(stmt_, c));
    }
    for (Kind& k : kinds)
      if (k == Kind::kUnknown) k = Kind::kText;
    return kinds;
  }

  // Types the expression columns by a pass over the whole result, then
  // materialises it in a second pass.
  std::unique_ptr<MemDataSet> ExecuteTypedFirst(int max_rows) {
    const std::vector<Kind> kinds = KindsByAPass(max_rows);
    auto ds = MakeDataSet(kinds);
    ds->BeginLoad();
    int rows = 0;
    Fill(*ds, kinds, nullptr, max_rows, rows);
    ds->EndLoad();
    return ds;
  }

  std::shared_ptr<SqliteDb> db_;
  sqlite3_stmt* stmt_;
  std::string label_;
  std::vector<std::string> names_;
  std::vector<Column> columns_;
  std::string sql_;
  std::string derived_label_;
  // The run Start began.
  std::vector<Kind> stream_kinds_;
  // The kinds of the data set Reload fills.
  std::vector<Kind> reload_kinds_;
  // The last date read in each column (by any run of the statement).
  std::vector<DateMemo> date_memos_;
  // The texts bound to the parameters, kept here while they are bound (the
  // statement goes back to the pool with its bindings cleared): SQLite reads
  // them in place instead of copying each.
  std::vector<std::string> bound_texts_;
  std::string& BoundText(size_t parameter) {
    if (bound_texts_.size() <= parameter) bound_texts_.resize(names_.size());
    return bound_texts_[parameter];
  }
  DateMemo* DateMemos(int columns) {
    if (date_memos_.size() < static_cast<size_t>(columns)) date_memos_.resize(static_cast<size_t>(columns));
    return date_memos_.data();
  }
  bool streaming_ = false;
  int64_t streamed_ = 0;  // rows handed out so far
};

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(std::shared_ptr<SqliteDb> db, bool read_only)
      : db_(std::move(db)), read_only_(read_only) {}

  const std::string& Name() const override { return db_->path; }
  bool IsReadOnly() const override { return read_only_; }

  std::unique_ptr<Statement> Prepare(const std::string& sql, const std::string& label) override {
    if (std::optional<PooledStatement> pooled = db_->Take(sql)) {
      std::string name = label.empty() ? pooled->label : label;
      return std::make_unique<SqliteStatement>(db_, pooled->stmt, std::move(name),
                                               std::move(pooled->names),
                                               std::move(pooled->columns), sql,
                                               std::move(pooled->label));
    }
    const std::string derived = StatementLabel(sql);
    const std::string name = label.empty() ? derived : label;
    const ScannedSql scanned = ScanParameters(sql, name);
    const Directives directives = ParseDirectives(sql, name);
    const std::string text = NumberPlaceholders(sql, scanned, '?');

    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db_->db, text.c_str(), static_cast<int>(text.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    NotePrepared();
    if (rc != SQLITE_OK) {
      sqlite3_finalize(raw);
      if (IsBusy(rc))
        throw DatabaseError(nrw::Tr("Statement '%1': database '%2' is locked (waited %3 ms)", name,
                                    db_->path, db_->busy_ms));
      // The byte the fault is at, in text, which has the lines of sql.
      const int offset = sqlite3_error_offset(db_->db);
      int line = 0;
      if (offset >= 0 && static_cast<size_t>(offset) <= text.size())
        line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
      throw PrepareError(
          nrw::Tr("Statement '%1' cannot be prepared: %2", name, sqlite3_errmsg(db_->db)), line);
    }
    if (raw == nullptr) throw PrepareError(nrw::Tr("Statement '%1' holds no SQL", name), 0);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);

    if (tail != nullptr && HasSql(std::string_view(tail)))
      throw PrepareError(nrw::Tr("Statement '%1' holds more than one SQL statement", name), 0);
    if (sqlite3_bind_parameter_count(raw) != static_cast<int>(scanned.names.size()))
      throw DatabaseError(nrw::Tr("Statement '%1': a placeholder form is not supported (use :NAME or ?)", name));

    std::vector<SqliteStatement::Column> columns;
    const int count = sqlite3_column_count(raw);
    for (int c = 0; c < count; ++c) {
      const char* column_name = sqlite3_column_name(raw, c);
      columns.push_back({column_name ? column_name : "", KindOfDeclared(sqlite3_column_decltype(raw, c))});
    }
    for (const auto& [column, type] : directives.types) {
      bool found = false;
      for (auto& c : columns) {
        if (LowerAscii(c.name) == LowerAscii(column)) {
          c.kind = KindOfField(type);
          found = true;
        }
      }
      if (!found)
        throw DatabaseError(nrw::Tr(
            "Statement '%1': '-- types:' names column '%2', which the statement does not return",
            name, column));
    }
    return std::make_unique<SqliteStatement>(db_, stmt.release(), name, scanned.names,
                                             std::move(columns), sql, derived);
  }

  void ExecuteScript(const std::string& sql) override {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_->db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : (rc != SQLITE_OK ? sqlite3_errstr(rc) : "");
    sqlite3_free(error);
    if (rc == SQLITE_OK) return;
    if (IsBusy(rc))
      throw DatabaseError(nrw::Tr("Script on database '%1' is locked (waited %2 ms)", db_->path,
                                  db_->busy_ms));
    throw DatabaseError(nrw::Tr("Script on database '%1' failed: %2", db_->path, message));
  }

 private:
  // True when text holds anything but blanks and comments.
  static bool HasSql(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';') {
        ++i;
      } else if (text.substr(i, 2) == "--") {
        const size_t end = text.find('\n', i);
        i = end == std::string_view::npos ? text.size() : end;
      } else if (text.substr(i, 2) == "/*") {
        const size_t end = text.find("*/", i + 2);
        i = end == std::string_view::npos ? text.size() : end + 2;
      } else {
        return true;
      }
    }
    return false;
  }

  std::shared_ptr<SqliteDb> db_;
  bool read_only_;
};

[[noreturn]] void Unreadable(const std::string& path, const std::string& reason) {
  throw DatabaseError(nrw::Tr("Database file '%1' cannot be read: %2", path, reason));
}

// A cheap first read: the schema table. Reports a foreign or damaged file,
// or a lock held by another writer, when the database is opened.
void CheckReadable(const SqliteDb& db) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db.db, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) rc = SQLITE_OK;
  }
  const std::string reason = sqlite3_errmsg(db.db);
  sqlite3_finalize(stmt);
  if (rc == SQLITE_OK) return;
  if (IsBusy(rc))
    throw DatabaseError(nrw::Tr("Database '%1' is locked (waited %2 ms)", db.path, db.busy_ms));
  Unreadable(db.path, reason);
}

int64_t PragmaValue(const SqliteDb& db, const char* pragma) {
  sqlite3_stmt* stmt = nullptr;
  int64_t value = 0;
  if (sqlite3_prepare_v2(db.db, pragma, -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    value = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return value;
}

// A file shorter than the pages its header counts was cut off (unless the
// missing pages wait in a write-ahead log).
void CheckComplete(const SqliteDb& db) {
  std::error_code ec;
  if (std::filesystem::exists(db.path + "-wal", ec)) return;
  const auto size = std::filesystem::file_size(db.path, ec);
  if (ec) return;
  const int64_t expected = PragmaValue(db, "PRAGMA page_size") * PragmaValue(db, "PRAGMA page_count");
  if (static_cast<int64_t>(size) < expected)
    Unreadable(db.path, nrw::Tr("the file is truncated (%1 of %2 bytes)", size, expected));
}

// Opens the read transaction a read-only database keeps (SqliteDb::snapshot)
// and gives its page cache room for the lookups of a print: 8 MiB unless
// told otherwise, so that a large database does not grow the print's memory
// (the file's pages stay in the system's cache between reads).
void HoldSnapshot(SqliteDb& db, int page_cache_kib) {
  const std::string cache = "PRAGMA cache_size = -" + std::to_string(std::max(page_cache_kib, 64));
  sqlite3_exec(db.db, cache.c_str(), nullptr, nullptr, nullptr);
  if (sqlite3_prepare_v2(db.db, "SELECT count(*) FROM sqlite_master", -1, &db.snapshot, nullptr) !=
          SQLITE_OK ||
      sqlite3_step(db.snapshot) != SQLITE_ROW) {
    // The checks above read the file; should this fail anyway, statements
    // simply take the lock one by one.
    sqlite3_finalize(db.snapshot);
    db.snapshot = nullptr;
  }
}

// True when the file's header says write-ahead-log mode (file format
// versions 2 at offsets 18 and 19).
bool IsWalDatabase(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char header[20] = {};
  if (!in.read(header, sizeof header)) return false;
  return std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 2 && header[19] == 2;
}

// A URI for path that SQLite reads as the file itself: every byte outside
// the unreserved set is percent-encoded.
std::string FileUri(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : std::filesystem::absolute(path).string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

}  // namespace

void NotePrepared() { ++g_prepared; }
int64_t PrepareCount() { return g_prepared.load(); }
void SetBusyTimeout(int milliseconds) { g_busy_timeout_ms = milliseconds < 0 ? 0 : milliseconds; }
int BusyTimeout() { return g_busy_timeout_ms.load(); }

std::shared_ptr<Connection> OpenSqliteDatabase(const std::string& path, SqliteOpenMode mode,
                                               int page_cache_kib) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  int flags = SQLITE_OPEN_READWRITE;
  if (mode == SqliteOpenMode::kCreate) {
    if (exists) throw DatabaseError(nrw::Tr("Database file '%1' already exists", path));
    flags |= SQLITE_OPEN_CREATE;
  } else {
    if (!exists) throw DatabaseError(nrw::Tr("Database file '%1' not found", path));
    if (std::filesystem::is_directory(path, ec)) Unreadable(path, nrw::Tr("it is a directory"));
    // A FIFO would block the open; a device or a socket is no database.
    if (!std::filesystem::is_regular_file(path, ec))
      Unreadable(path, nrw::Tr("it is not a regular file (a device, FIFO or socket)"));
    if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 && !ec)
      Unreadable(path, nrw::Tr("the file is empty"));
    if (mode == SqliteOpenMode::kReadOnly) flags = SQLITE_OPEN_READONLY;
  }

  // A connection and its statements are used by one thread at a time: no
  // SQLite mutex around every call (for speed: a lock and an unlock per cell
  // read otherwise).
  flags |= SQLITE_OPEN_NOMUTEX;
  auto db = std::make_shared<SqliteDb>();
  db->path = path;
  db->busy_ms = BusyTimeout();
  // A path is a path: one that starts with "file:" would be read as an
  // SQLite URI (with options such as mode=memory) by a library built to
  // accept URIs.
  std::string file = path.rfind("file:", 0) == 0 ? "./" + path : path;
  // A reader of a write-ahead-log database creates and writes its "-shm"
  // (and "-wal") files next to it, and fails in a folder it cannot write.
  // With no log pending, the file alone is the whole database: it is read
  // as an immutable file, and nothing is created or written beside it.
  if (mode == SqliteOpenMode::kReadOnly && IsWalDatabase(path)) {
    const std::string wal = path + "-wal";
    if (std::filesystem::exists(wal, ec) && std::filesystem::file_size(wal, ec) > 0 && !ec)
      Unreadable(path, nrw::Tr("it is a write-ahead-log (WAL) database with changes still in "
                               "'%1'; reading them would write to files next to it: let the "
                               "program that writes it finish, or checkpoint it "
                               "(PRAGMA wal_checkpoint(TRUNCATE)), then print again",
                               wal));
    file = FileUri(path) + "?immutable=1";
    flags |= SQLITE_OPEN_URI;
  }
  // SQLite's memory statistics take one lock of the process around every
  // allocation, which the reports of a print's parts would meet at every
  // row; nothing reads them. (Refused, harmlessly, once SQLite has started.)
  static std::once_flag no_memory_statistics;
  std::call_once(no_memory_statistics, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  const int rc = sqlite3_open_v2(file.c_str(), &db->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string reason = db->db ? sqlite3_errmsg(db->db) : sqlite3_errstr(rc);
    throw DatabaseError(nrw::Tr("Database file '%1' cannot be opened: %2", path, reason));
  }
  sqlite3_busy_timeout(db->db, db->busy_ms);
  if (mode != SqliteOpenMode::kCreate) {
    CheckReadable(*db);
    CheckComplete(*db);
  }
  if (mode == SqliteOpenMode::kReadOnly) HoldSnapshot(*db, page_cache_kib);
  return std::make_shared<SqliteConnection>(std::move(db), mode == SqliteOpenMode::kReadOnly);
}

}  // namespace sql
}  // namespace nrw

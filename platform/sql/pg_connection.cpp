// PostgreSQL backend: connections, prepared statements and the
// materialisation of results into MemDataSet.
#include "platform/sql/pg_connection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/sql/column_kind.h"
#include "platform/sql/sql_text.h"

namespace nrw {
namespace sql {
namespace {

// Type OIDs of PostgreSQL's built-in types (fixed by its catalogue).
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kDateOid = 1082;
constexpr Oid kTimestampOid = 1114;
constexpr Oid kTimestampTzOid = 1184;
constexpr Oid kNumericOid = 1700;

// SQLSTATE of a statement cancelled by statement_timeout (or a cancel).
constexpr const char* kQueryCanceled = "57014";
// SQLSTATE of a statement in a transaction that an earlier error ended.
constexpr const char* kInFailedTransaction = "25P02";

// Statements kept prepared on the server per connection; beyond this, those
// no statement object uses any more are deallocated.
constexpr size_t kPreparedKept = 128;

// Results kept per statement on a read-only connection, and the most rows a
// kept result has (a lookup's; a larger result is read again).
constexpr size_t kResultsKept = 1024;
constexpr int kKeptRowsMax = 64;
// Runs of a prefetch sent before their results are read (the results of
// so many lookups fit the sockets' buffers, so neither side waits).
constexpr size_t kPipelined = 64;

using Kind = ColumnKind;

Kind KindOfOid(Oid oid) {
  switch (oid) {
    case kBoolOid:
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid:
      return Kind::kInteger;
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
      return Kind::kFloat;
    case kDateOid:
    case kTimestampOid:
    case kTimestampTzOid:
      return Kind::kDate;
    default:
      return Kind::kText;
  }
}

// ------------------------------------------------------------ statement text

bool IsWordStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         (static_cast<unsigned char>(c) & 0x80) != 0;
}
bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$'; }

// A word of a statement text outside quotes and comments.
struct Word {
  std::string_view text;
  bool quoted = false;   // "..." (the text without the quotes)
  bool after_as = false;  // follows the keyword AS
};

// The words of sql: identifiers and keywords, quoted identifiers; string
// constants ('...', E'...', $tag$...$tag$), numbers and comments skipped.
std::vector<Word> WordsOf(std::string_view sql) {
  std::vector<Word> words;
  bool as = false;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (c == '-' && next == '-') {
      const size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end;
    } else if (c == '/' && next == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '\'') {
      // A doubled quote closes and reopens; backslashes only matter in E''.
      const bool escapes = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e');
      size_t j = i + 1;
      while (j < sql.size() && sql[j] != '\'') j += (escapes && sql[j] == '\\') ? 2 : 1;
      i = j + 1;
      as = false;
    } else if (c == '"') {
      const size_t end = sql.find('"', i + 1);
      const size_t stop = end == std::string_view::npos ? sql.size() : end;
      words.push_back({sql.substr(i + 1, stop - i - 1), true, as});
      as = false;
      i = stop + 1;
    } else if (c == '$' && (next == '$' || IsWordStart(next))) {
      size_t j = i + 1;
      while (j < sql.size() && IsWordChar(sql[j]) && sql[j] != '$') ++j;
      if (j < sql.size() && sql[j] == '$') {
        const std::string_view tag = sql.substr(i, j - i + 1);
        const size_t end = sql.find(tag, j + 1);
        i = end == std::string_view::npos ? sql.size() : end + tag.size();
      } else {
        i = j;
      }
      as = false;
    } else if (IsWordStart(c)) {
      size_t j = i;
      while (j < sql.size() && IsWordChar(sql[j])) ++j;
      const std::string_view word = sql.substr(i, j - i);
      const bool is_as = LowerAscii(word) == "as";
      if (!is_as) words.push_back({word, false, as});
      as = is_as;
      i = j;
    } else if (c >= '0' && c <= '9') {
      while (i < sql.size() && (IsWordChar(sql[i]) || sql[i] == '.')) ++i;
      as = false;
    } else {
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') as = false;
      ++i;
    }
  }
  return words;
}

// True when running sql cannot change the database: it begins with SELECT,
// WITH, VALUES, TABLE, SHOW or EXPLAIN and holds none of the words that make
// such a statement write or lock (a data-modifying WITH, SELECT ... INTO,
// SELECT ... FOR UPDATE). The server's read-only transaction refuses writes
// on a read-only connection in any case.
bool IsReadOnlyText(std::string_view sql) {
  const std::vector<Word> words = WordsOf(sql);
  if (words.empty() || words.front().quoted) return false;
  const std::string first = LowerAscii(words.front().text);
  bool reads = false;
  for (const char* w : {"select", "with", "values", "table", "show", "explain"})
    reads = reads || first == w;
  if (!reads) return false;
  for (const Word& w : words) {
    if (w.quoted) continue;
    const std::string word = LowerAscii(w.text);
    for (const char* write : {"insert", "update", "delete", "merge", "into"})
      if (word == write) return false;
  }
  return true;
}

// The spelling of a result column in the text: PostgreSQL gives an unquoted
// name in lower case. The alias that matches wins ("AS CodigoEmpresa"),
// then the first word that does; a name with upper case was quoted and is
// kept.
std::string SpellingOf(const std::string& name, const std::vector<Word>& words) {
  if (name != LowerAscii(name)) return name;
  std::optional<std::string_view> first;
  for (const Word& w : words) {
    if (w.quoted || w.text.size() != name.size() || LowerAscii(w.text) != name) continue;
    if (w.after_as) return std::string(w.text);
    if (!first) first = w.text;
  }
  return first ? std::string(*first) : name;
}

// ------------------------------------------------------------ messages

// libpq's text of a failure as one line: its first line, without the
// "connection to server at ... failed:", "FATAL:", "ERROR:" and
// "fe_sendauth:" prefixes, with the continuation lines (tab-indented) of
// that line in parentheses. What follows (the statement's text quoted by
// the server, further hosts tried) is left out.
std::string CleanMessage(std::string_view text) {
  std::string first;
  std::string more;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    std::string_view line = TrimBlanks(raw);
    if (line.empty()) continue;
    if (!first.empty()) {
      if (raw.front() != '\t') break;
      more += (more.empty() ? "" : " ") + std::string(line);
      continue;
    }
    if (line.rfind("connection to server", 0) == 0) {
      const size_t failed = line.find(" failed: ");
      if (failed != std::string_view::npos) line.remove_prefix(failed + 9);
    }
    for (std::string_view prefix : {"FATAL:", "ERROR:", "fe_sendauth:"}) {
      if (line.rfind(prefix, 0) == 0) line = TrimBlanks(line.substr(prefix.size()));
    }
    first = std::string(line);
  }
  if (first.empty()) return nrw::Tr("no reason given");
  return more.empty() ? first : first + " (" + more + ")";
}

// The server of a connection as messages show it: "host:port/dbname".
std::string ServerName(const PGconn* conn) {
  auto text = [](const char* p) { return std::string(p != nullptr ? p : ""); };
  std::string host = text(PQhost(conn));
  if (host.empty()) host = text(PQhostaddr(conn));
  return host + ":" + text(PQport(conn)) + "/" + text(PQdb(conn));
}

// The line (1-based) of text that the server's error position (a 1-based
// count of characters, as text) points into; 0 without one.
int LineOfPosition(std::string_view text, const char* position) {
  if (position == nullptr) return 0;
  long characters = std::strtol(position, nullptr, 10);
  if (characters <= 0) return 0;
  int line = 1;
  for (size_t i = 0; i < text.size() && characters > 0; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;  // a UTF-8 continuation byte
    if (--characters == 0) break;
    if (c == '\n') ++line;
  }
  return line;
}

// ------------------------------------------------------------ connection

// A statement prepared on the server, shared by the statement objects made
// from the same text.
struct PgPrepared {
  struct Column {
    std::string name;
    Kind kind;
    Oid oid;
  };
  std::string server_name;  // the name PQprepare gave it
  std::string text;         // the text prepared ($n placeholders)
  std::vector<std::string> names;
  std::vector<Column> columns;
  bool read_only = false;

  // On a read-only connection every statement reads one snapshot, so a
  // statement run again with the same values returns the same rows: its
  // recent results are kept by their values (the report looks the same
  // contract type, agreement or absences up receipt after receipt), most
  // recently used first. Not for a text that calls a volatile function.
  bool keeps_results = false;
  using Kept = std::list<std::pair<std::string, std::shared_ptr<PGresult>>>;
  Kept kept;
  std::unordered_map<std::string, Kept::iterator> kept_by_values;

  std::shared_ptr<PGresult> KeptResult(const std::string& values) {
    const auto it = kept_by_values.find(values);
    if (it == kept_by_values.end()) return nullptr;
    kept.splice(kept.begin(), kept, it->second);
    return it->second->second;
  }
  void Keep(const std::string& values, std::shared_ptr<PGresult> result) {
    if (const auto it = kept_by_values.find(values); it != kept_by_values.end()) {
      it->second->second = std::move(result);
      kept.splice(kept.begin(), kept, it->second);
      return;
    }
    kept.emplace_front(values, std::move(result));
    kept_by_values[values] = kept.begin();
    if (kept.size() > kResultsKept) {
      kept_by_values.erase(kept.back().first);
      kept.pop_back();
    }
  }
};

// Functions whose result changes from call to call within a transaction.
bool CallsVolatileFunction(const std::vector<Word>& words) {
  for (const Word& w : words) {
    if (w.quoted) continue;
    const std::string word = LowerAscii(w.text);
    for (const char* f : {"random", "setseed", "clock_timestamp", "timeofday", "pg_sleep",
                          "gen_random_uuid", "txid_current", "nextval"})
      if (word == f) return true;
  }
  return false;
}

// The open connection, shared by the connection object and its statements
// so that a statement may outlive the connection object.
struct PgDb {
  PGconn* conn = nullptr;
  std::string name;  // host:port/dbname
  std::string user;
  bool read_only = false;  // in one REPEATABLE READ READ ONLY transaction
  int statement_timeout_ms = 0;
  uint64_t next_statement = 0;
  std::unordered_map<std::string, std::shared_ptr<PgPrepared>> prepared;  // text -> statement
  std::vector<std::string> prepared_order;                                 // oldest first

  ~PgDb() { PQfinish(conn); }

  bool InTransaction() const { return PQtransactionStatus(conn) == PQTRANS_INTRANS; }
  bool Lost() const { return PQstatus(conn) != CONNECTION_OK; }

  // Runs a command whose result nobody reads; true when it succeeded.
  bool Quietly(const char* command) {
    PGresult* r = PQexec(conn, command);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
  }

  // Deallocates the statements beyond kPreparedKept that no statement object
  // holds any more.
  void Trim() {
    if (prepared.size() <= kPreparedKept) return;
    for (auto it = prepared_order.begin();
         it != prepared_order.end() && prepared.size() > kPreparedKept;) {
      const auto found = prepared.find(*it);
      if (found != prepared.end() && found->second.use_count() == 1) {
        if (!Lost())
          Quietly(("DEALLOCATE " + found->second->server_name).c_str());
        prepared.erase(found);
        it = prepared_order.erase(it);
      } else {
        ++it;
      }
    }
  }
};

using Result = std::shared_ptr<PGresult>;

Result Wrap(PGresult* r) { return Result(r, PQclear); }

bool Succeeded(const PGresult* r) {
  const ExecStatusType s = PQresultStatus(r);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// A failure message that begins with head ("Statement 'X' failed"): the
// connection lost, the statement timeout, an earlier failure in the
// transaction, or the server's message, each naming the database.
std::string FailureOf(const std::string& head, const PgDb& db, const PGresult* r) {
  const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = r != nullptr ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string reason = CleanMessage(primary != nullptr ? primary : PQerrorMessage(db.conn));
  // TRANSLATORS: %1 is what failed ("Statement 'X' failed", "Script failed").
  if (db.Lost())
    return nrw::Tr("%1: the connection to PostgreSQL database '%2' was lost (%3)", head, db.name,
                   reason);
  if (state != nullptr && std::strcmp(state, kQueryCanceled) == 0 && db.statement_timeout_ms > 0)
    return nrw::Tr("%1 on PostgreSQL database '%2': %3 (the limit is %4 ms)", head, db.name, reason,
                   db.statement_timeout_ms);
  if (state != nullptr && std::strcmp(state, kInFailedTransaction) == 0)
    return nrw::Tr("%1 on PostgreSQL database '%2': an earlier statement failed in the read-only "
                   "transaction, which therefore ended",
                   head, db.name);
  if (r != nullptr) {
    if (const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL))
      reason += " (" + CleanMessage(detail) + ")";
  }
  return nrw::Tr("%1 on PostgreSQL database '%2': %3", head, db.name, reason);
}

// ------------------------------------------------------------ cells

// What a cell conversion failure names.
struct CellContext {
  const std::string& label;
  const std::string& column;
  int row;
};

std::string ShowValue(std::string_view text, Oid oid) {
  if (KindOfOid(oid) == Kind::kInteger || KindOfOid(oid) == Kind::kFloat) return std::string(text);
  return "'" + Shorten(text, 40) + "'";
}

[[noreturn]] void BadCell(const CellContext& at, std::string_view text, Oid oid, const char* what) {
  throw DatabaseError(nrw::Tr("Statement '%1': column '%2' (row %3) holds %4, which is not %5",
                              at.label, at.column, at.row, ShowValue(text, oid), nrw::Tr(what)));
}

template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// A timestamptz value without its zone offset ("2024-05-01 10:00:00+02"):
// the wall-clock time of the session's time zone.
std::string_view WithoutOffset(std::string_view text) {
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return text;
  const size_t sign = text.find_first_of("+-", space);
  return sign == std::string_view::npos ? text : text.substr(0, sign);
}

// Stores one cell (PostgreSQL's text form of a value of type oid) into the
// last row of ds as kind. An empty text reads as null in a column that is
// not Text, as on SQLite.
void StoreCell(MemDataSet& ds, int column, Kind kind, Oid oid, std::string_view text,
               const CellContext& at) {
  if (kind != Kind::kText && TrimBlanks(text).empty()) {
    ds.SetNull(column);
    return;
  }
  const bool boolean = oid == kBoolOid;
  switch (kind) {
    case Kind::kInteger: {
      int64_t value = 0;
      if (boolean) {
        value = text == "t" ? 1 : 0;
      } else if (!ParseNumber(text, value)) {
        double real = 0.0;
        if (KindOfOid(oid) != Kind::kFloat || !ParseNumber(text, real))
          BadCell(at, text, oid, N_("an integer"));
        if (!(std::isfinite(real) && std::floor(real) == real && std::fabs(real) < 9.2e18))
          BadCell(at, text, oid, N_("an integer (give the column FLOAT in a '-- types:' line)"));
        value = static_cast<int64_t>(real);
      }
      ds.SetInteger(column, value);
      return;
    }
    case Kind::kFloat: {
      double value = 0.0;
      if (boolean)
        value = text == "t" ? 1.0 : 0.0;
      else if (!ParseNumber(text, value))
        BadCell(at, text, oid, N_("a number"));
      ds.SetFloat(column, value);
      return;
    }
    case Kind::kDate: {
      std::string_view iso = TrimBlanks(text);
      if (oid == kTimestampTzOid) iso = WithoutOffset(iso);
      TDateTime value;
      if (!TryISOToDate(std::string(iso), value))
        BadCell(at, text, oid, N_("a date (yyyy-mm-dd)"));
      ds.SetDateTime(column, value);
      return;
    }
    case Kind::kUnknown:  // never given: the server types every column
    case Kind::kText:
      break;
  }
  ds.SetText(column, text);
}

// A value as a text parameter; nullopt for NULL.
std::optional<std::string> ParameterText(const Variant& v, const std::string& label, size_t at) {
  switch (v.Type()) {
    case VarType::Null:
      return std::nullopt;
    case VarType::Boolean:
      return std::string(v.AsBoolean() ? "1" : "0");
    case VarType::Integer:
      return std::to_string(v.AsInt64());
    case VarType::Float: {
      const double d = v.AsFloat();
      if (std::isnan(d)) return std::string("NaN");
      if (std::isinf(d)) return std::string(d > 0 ? "Infinity" : "-Infinity");
      // The shortest text that reads back as the same double.
      char buf[64];
      const auto result = std::to_chars(buf, buf + sizeof buf, d);
      return std::string(buf, result.ptr);
    }
    case VarType::DateTime:
      return DateToISO(v.AsDateTime());
    case VarType::Text: {
      std::string text = v.AsString();
      if (text.find('\0') != std::string::npos)
        throw DatabaseError(nrw::Tr(
            "Statement '%1': value %2 cannot be bound: PostgreSQL texts cannot hold a NUL character",
            label, at));
      return text;
    }
  }
  return std::nullopt;
}

// ------------------------------------------------------------ statement

class PgStatement final : public Statement {
 public:
  PgStatement(std::shared_ptr<PgDb> db, std::shared_ptr<PgPrepared> prepared,
              std::string label)
      : db_(std::move(db)), prepared_(std::move(prepared)), label_(std::move(label)) {}
  ~PgStatement() override { CloseCursor(); }
  PgStatement(const PgStatement&) = delete;
  PgStatement& operator=(const PgStatement&) = delete;

  const std::string& Label() const override { return label_; }
  const std::vector<std::string>& ParameterNames() const override { return prepared_->names; }
  bool IsReadOnly() const override { return prepared_->read_only; }
  std::vector<DescribedColumn> ResultColumns() const override {
    std::vector<DescribedColumn> out;
    for (const PgPrepared::Column& c : prepared_->columns)
      out.push_back(DescribedColumn{c.name, FieldOfKind(c.kind), false});
    return out;
  }

  void Bind(const VariantArray& values) override {
    const std::vector<std::string>& names = prepared_->names;
    if (values.size() != names.size()) {
      std::string list;
      for (const std::string& n : names)
        list += (list.empty() ? "" : ", ") + (n == "?" ? n : ":" + n);
      throw DatabaseError(nrw::Tr("Statement '%1' takes %2 parameter value(s)%3, %4 given", label_,
                                  names.size(), list.empty() ? "" : " (" + list + ")",
                                  values.size()));
    }
    std::vector<std::optional<std::string>> bound;
    for (size_t i = 0; i < values.size(); ++i)
      bound.push_back(ParameterText(values[i], label_, i + 1));
    bound_ = std::move(bound);
  }

  std::vector<ColumnDef> Start() override {
    CloseCursor();
    held_.reset();
    // A cursor lives in a transaction: outside one the result is held.
    if (!db_->InTransaction()) return Statement::Start();
    if (bound_.size() != prepared_->names.size())
      throw DatabaseError(nrw::Tr("Statement '%1': its values were not bound", label_));
    std::vector<ColumnDef> defs;
    for (const PgPrepared::Column& c : prepared_->columns)
      defs.push_back(ColumnDef{c.name, FieldOfKind(c.kind)});
    std::vector<const char*> values;
    for (const auto& v : bound_) values.push_back(v ? v->c_str() : nullptr);
    const std::string cursor = "nrw_cursor_" + std::to_string(++db_->next_statement);
    const std::string declare = "DECLARE " + cursor + " NO SCROLL CURSOR FOR " + prepared_->text;
    Result r = Wrap(PQexecParams(db_->conn, declare.c_str(), static_cast<int>(values.size()),
                                 nullptr, values.empty() ? nullptr : values.data(), nullptr,
                                 nullptr, 0));
    if (!Succeeded(r.get()))
      throw DatabaseError(FailureOf(nrw::Tr("Statement '%1' failed", label_), *db_, r.get()));
    cursor_ = cursor;
    streamed_ = 0;
    return defs;
  }

  size_t Fetch(MemDataSet& target, size_t max_rows) override {
    if (cursor_.empty()) return FetchFromHeld(target, max_rows);
    const std::string fetch = "FETCH FORWARD " + std::to_string(max_rows) + " FROM " + cursor_;
    Result r = Wrap(PQexec(db_->conn, fetch.c_str()));
    if (!Succeeded(r.get())) {
      cursor_.clear();
      target.BeginLoad();
      target.EndLoad();
      throw DatabaseError(FailureOf(nrw::Tr("Statement '%1' failed", label_), *db_, r.get()));
    }
    std::vector<Kind> kinds;
    for (const PgPrepared::Column& c : prepared_->columns) kinds.push_back(c.kind);
    try {
      Fill(target, kinds, r.get(), -1, streamed_);
    } catch (...) {
      CloseCursor();
      target.BeginLoad();
      target.EndLoad();
      throw;
    }
    const int rows = PQntuples(r.get());
    streamed_ += rows;
    if (rows == 0) CloseCursor();
    return static_cast<size_t>(rows);
  }

  std::unique_ptr<MemDataSet> Execute(int max_rows) override {
    Result r = Exec();
    std::vector<Kind> kinds;
    std::vector<ColumnDef> defs;
    for (const PgPrepared::Column& c : prepared_->columns) {
      kinds.push_back(c.kind);
      defs.push_back(ColumnDef{c.name, FieldOfKind(c.kind)});
    }
    auto ds = std::make_unique<MemDataSet>(std::move(defs));
    Fill(*ds, kinds, r.get(), max_rows);
    return ds;
  }

  void Reload(MemDataSet& target, int max_rows) override {
    const std::vector<ColumnDef>& defs = target.Columns();
    if (defs.size() != prepared_->columns.size())
      throw DatabaseError(nrw::Tr("Statement '%1': the data set has %2 columns, the statement returns %3",
                                  label_, defs.size(), prepared_->columns.size()));
    std::vector<Kind> kinds;
    for (const ColumnDef& d : defs) kinds.push_back(KindOfField(d.type));
    try {
      Result r = Exec();
      Fill(target, kinds, r.get(), max_rows);
    } catch (...) {
      target.BeginLoad();
      target.EndLoad();
      throw;
    }
  }

  int64_t Run() override {
    Result r = Exec();
    const char* count = PQcmdTuples(r.get());
    return count != nullptr && *count != '\0' ? std::strtoll(count, nullptr, 10) : 0;
  }

  void Prefetch(const std::vector<VariantArray>& value_sets) override {
    PgPrepared& p = *prepared_;
    if (!p.keeps_results || db_->Lost() || !db_->InTransaction()) return;
    // The value sets not kept yet, each once, no more than are kept.
    std::vector<std::pair<std::string, std::vector<std::optional<std::string>>>> wanted;
    std::unordered_map<std::string, bool> seen;
    for (const VariantArray& values : value_sets) {
      if (values.size() != p.names.size()) continue;
      std::vector<std::optional<std::string>> texts;
      try {
        for (size_t i = 0; i < values.size(); ++i)
          texts.push_back(ParameterText(values[i], label_, i + 1));
      } catch (const Exception&) {
        continue;  // the run itself will say why
      }
      std::string key = KeyOf(texts);
      if (!seen.emplace(key, true).second || p.KeptResult(key)) continue;
      wanted.emplace_back(std::move(key), std::move(texts));
      if (wanted.size() >= kResultsKept / 2) break;
    }
    if (wanted.empty()) return;

    // A failure inside a pipeline ends the read-only transaction: it runs
    // under a savepoint, and what failed is simply not kept.
    if (!db_->Quietly("SAVEPOINT nrw_prefetch")) return;
    bool failed = false;
    for (size_t from = 0; from < wanted.size() && !failed; from += kPipelined) {
      const size_t to = std::min(wanted.size(), from + kPipelined);
      if (PQenterPipelineMode(db_->conn) != 1) {
        failed = true;
        break;
      }
      size_t sent = 0;
      for (size_t i = from; i < to; ++i) {
        std::vector<const char*> values;
        for (const auto& v : wanted[i].second) values.push_back(v ? v->c_str() : nullptr);
        if (PQsendQueryPrepared(db_->conn, p.server_name.c_str(), static_cast<int>(values.size()),
                                values.empty() ? nullptr : values.data(), nullptr, nullptr,
                                0) != 1)
          break;
        ++sent;
      }
      failed = sent < to - from || PQpipelineSync(db_->conn) != 1;
      // Each run's result, then the null that ends it; then the sync's.
      for (size_t i = 0; i < sent; ++i) {
        Result r = Wrap(PQgetResult(db_->conn));
        while (PGresult* more = PQgetResult(db_->conn)) PQclear(more);
        if (r && PQresultStatus(r.get()) == PGRES_TUPLES_OK) {
          if (PQntuples(r.get()) <= kKeptRowsMax) p.Keep(wanted[from + i].first, std::move(r));
        } else {
          failed = true;
        }
      }
      for (int nulls = 0; nulls < 2 && !db_->Lost();) {
        PGresult* r = PQgetResult(db_->conn);
        if (r == nullptr) {
          ++nulls;
          continue;
        }
        const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (sync) break;
      }
      if (PQexitPipelineMode(db_->conn) != 1) failed = true;
      if (db_->Lost()) return;
    }
    if (failed) db_->Quietly("ROLLBACK TO SAVEPOINT nrw_prefetch");
    db_->Quietly("RELEASE SAVEPOINT nrw_prefetch");
  }

 private:
  // The kept results' key of a run's values.
  static std::string KeyOf(const std::vector<std::optional<std::string>>& texts) {
    std::string key;
    for (const auto& v : texts)
      key += v ? "v" + std::to_string(v->size()) + ":" + *v : std::string("n");
    return key;
  }

  // Runs the prepared statement with the bound values (or gives the kept
  // result of the same values).
  Result Exec() {
    if (bound_.size() != prepared_->names.size())
      throw DatabaseError(nrw::Tr("Statement '%1': its values were not bound", label_));
    std::string key;
    if (prepared_->keeps_results) {
      key = KeyOf(bound_);
      if (Result kept = prepared_->KeptResult(key)) return kept;
    }
    std::vector<const char*> values;
    for (const auto& v : bound_) values.push_back(v ? v->c_str() : nullptr);
    Result r = Wrap(PQexecPrepared(db_->conn, prepared_->server_name.c_str(),
                                   static_cast<int>(values.size()),
                                   values.empty() ? nullptr : values.data(), nullptr, nullptr, 0));
    if (!Succeeded(r.get()))
      throw DatabaseError(FailureOf(nrw::Tr("Statement '%1' failed", label_), *db_, r.get()));
    if (prepared_->keeps_results && PQntuples(r.get()) <= kKeptRowsMax) prepared_->Keep(key, r);
    return r;
  }

  // Drops the cursor of a streamed run, if any.
  void CloseCursor() {
    if (cursor_.empty()) return;
    if (!db_->Lost() && db_->InTransaction()) db_->Quietly(("CLOSE " + cursor_).c_str());
    cursor_.clear();
  }

  // first_row: the rows of the run before r's (messages count from the run's first).
  void Fill(MemDataSet& ds, const std::vector<Kind>& kinds, const PGresult* r, int max_rows,
            int64_t first_row = 0) {
    int rows = PQntuples(r);
    if (max_rows >= 0 && rows > max_rows) rows = max_rows;
    const int n = static_cast<int>(kinds.size());
    if (PQnfields(r) != n)
      throw DatabaseError(nrw::Tr("Statement '%1' returned %2 columns, %3 expected", label_,
                                  PQnfields(r), n));
    ds.BeginLoad(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) {
      ds.AppendRow();
      for (int c = 0; c < n; ++c) {
        if (PQgetisnull(r, row, c)) {
          ds.SetNull(c);
          continue;
        }
        const std::string_view text(PQgetvalue(r, row, c),
                                    static_cast<size_t>(PQgetlength(r, row, c)));
        StoreCell(ds, c, kinds[c], prepared_->columns[static_cast<size_t>(c)].oid, text,
                  CellContext{label_, prepared_->columns[static_cast<size_t>(c)].name,
                              static_cast<int>(first_row) + row + 1});
      }
    }
    ds.EndLoad();
  }

  std::shared_ptr<PgDb> db_;
  std::shared_ptr<PgPrepared> prepared_;
  std::string label_;
  std::vector<std::optional<std::string>> bound_;
  std::string cursor_;    // the cursor of the run Start began; empty: none
  int64_t streamed_ = 0;  // its rows fetched so far
};

class PgConnection final : public Connection {
 public:
  PgConnection(std::shared_ptr<PgDb> db, bool read_only)
      : db_(std::move(db)), read_only_(read_only) {}

  const std::string& Name() const override { return db_->name; }
  bool IsReadOnly() const override { return read_only_; }

  std::unique_ptr<Statement> Prepare(const std::string& sql, const std::string& label) override {
    const std::string name = label.empty() ? StatementLabel(sql) : label;
    if (const auto found = db_->prepared.find(sql); found != db_->prepared.end())
      return std::make_unique<PgStatement>(db_, found->second, name);

    const ScannedSql scanned = ScanParameters(sql, name);
    const Directives directives = ParseDirectives(sql, name);
    const std::string text = NumberPlaceholders(sql, scanned, '$');

    auto prepared = std::make_shared<PgPrepared>();
    prepared->server_name = "nrw_" + std::to_string(++db_->next_statement);
    prepared->text = text;
    prepared->names = scanned.names;
    prepared->read_only = IsReadOnlyText(sql);

    // Inside the read-only transaction a statement that does not compile
    // would end it: the attempt runs under a savepoint.
    const bool guarded = db_->InTransaction() && db_->Quietly("SAVEPOINT nrw_prepare");
    Result r = Wrap(PQprepare(db_->conn, prepared->server_name.c_str(), text.c_str(), 0, nullptr));
    NotePrepared();
    if (!Succeeded(r.get())) {
      const std::string why =
          FailureOf(nrw::Tr("Statement '%1' cannot be prepared", name), *db_, r.get());
      const int line =
          LineOfPosition(text, PQresultErrorField(r.get(), PG_DIAG_STATEMENT_POSITION));
      if (guarded) db_->Quietly("ROLLBACK TO SAVEPOINT nrw_prepare");
      throw PrepareError(why, line);
    }
    Result described = Wrap(PQdescribePrepared(db_->conn, prepared->server_name.c_str()));
    if (guarded) db_->Quietly("RELEASE SAVEPOINT nrw_prepare");
    auto drop = [&] {
      if (!db_->Lost()) db_->Quietly(("DEALLOCATE " + prepared->server_name).c_str());
    };
    if (!Succeeded(described.get())) {
      const std::string why =
          FailureOf(nrw::Tr("Statement '%1' cannot be prepared", name), *db_, described.get());
      drop();
      throw DatabaseError(why);
    }
    if (PQnparams(described.get()) != static_cast<int>(scanned.names.size())) {
      drop();
      throw DatabaseError(
          nrw::Tr("Statement '%1': a placeholder form is not supported (use :NAME or ?)", name));
    }

    const std::vector<Word> words = WordsOf(sql);
    prepared->keeps_results =
        db_->read_only && prepared->read_only && !CallsVolatileFunction(words);
    for (int c = 0; c < PQnfields(described.get()); ++c) {
      const char* column = PQfname(described.get(), c);
      const Oid oid = PQftype(described.get(), c);
      prepared->columns.push_back(
          {SpellingOf(column != nullptr ? column : "", words), KindOfOid(oid), oid});
    }
    for (const auto& [column, type] : directives.types) {
      bool found = false;
      for (auto& c : prepared->columns) {
        if (LowerAscii(c.name) == LowerAscii(column)) {
          c.kind = KindOfField(type);
          found = true;
        }
      }
      if (!found) {
        drop();
        throw DatabaseError(nrw::Tr(
            "Statement '%1': '-- types:' names column '%2', which the statement does not return",
            name, column));
      }
    }
    db_->prepared.emplace(sql, prepared);
    db_->prepared_order.push_back(sql);
    db_->Trim();
    return std::make_unique<PgStatement>(db_, std::move(prepared), name);
  }

  void ExecuteScript(const std::string& sql) override {
    Result r = Wrap(PQexec(db_->conn, sql.c_str()));
    if (!Succeeded(r.get()))
      throw DatabaseError(FailureOf(nrw::Tr("Script failed"), *db_, r.get()));
  }

 private:
  std::shared_ptr<PgDb> db_;
  bool read_only_;
};

// The keywords libpq knows ("host", "dbname", ...).
bool IsConnectionKeyword(std::string_view word) {
  PQconninfoOption* options = PQconndefaults();
  bool found = false;
  for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o)
    found = found || word == o->keyword;
  PQconninfoFree(options);
  return found;
}

// Parses the string the way libpq will, without letting libpq's message
// (which may quote parts of the string) reach ours; refuses a password.
void CheckConnectionString(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  PQfreemem(error);
  if (options == nullptr)
    throw DatabaseError(nrw::Tr(
        "PostgreSQL connection string given for the database cannot be read: expected a URI "
        "(postgresql://user@host:port/dbname) or key=value words (host=... port=... "
        "dbname=... user=...)"));
  bool password = false;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
    password = password || (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr &&
                            *o->val != '\0');
  PQconninfoFree(options);
  if (password)
    throw DatabaseError(nrw::Tr(
        "PostgreSQL connection string holds a password: give the password in PGPASSWORD or "
        "in the password file (~/.pgpass, or the file PGPASSFILE names), never on the command "
        "line"));
}

void NoNotices(void*, const char*) {}

}  // namespace

bool IsPostgresTarget(const std::string& target) {
  if (target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0) return true;
  std::string_view text = TrimBlanks(target);
  size_t end = 0;
  while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '_')) ++end;
  if (end == 0) return false;
  const std::string_view key = text.substr(0, end);
  text.remove_prefix(end);
  text = TrimBlanks(text);
  return !text.empty() && text.front() == '=' && IsConnectionKeyword(key);
}

std::shared_ptr<Connection> OpenPgDatabase(const std::string& conninfo,
                                           const PgOpenOptions& options) {
  CheckConnectionString(conninfo);
  // Earlier keys give way to what the string itself sets; later ones win.
  std::vector<const char*> keys, values;
  if (std::getenv("PGCONNECT_TIMEOUT") == nullptr) {
    keys.push_back("connect_timeout");
    values.push_back("10");
  }
  keys.insert(keys.end(), {"dbname", "fallback_application_name", "client_encoding", nullptr});
  values.insert(values.end(), {conninfo.c_str(), "nrw-report", "UTF8", nullptr});

  auto db = std::make_shared<PgDb>();
  db->conn = PQconnectdbParams(keys.data(), values.data(), 1);
  if (db->conn == nullptr) throw DatabaseError(nrw::Tr("Cannot connect to PostgreSQL: out of memory"));
  db->name = ServerName(db->conn);
  db->user = PQuser(db->conn) != nullptr ? PQuser(db->conn) : "";
  db->statement_timeout_ms = options.statement_timeout_ms > 0 ? options.statement_timeout_ms : 0;
  db->read_only = options.read_only;
  if (PQstatus(db->conn) != CONNECTION_OK) {
    const std::string reason = CleanMessage(PQerrorMessage(db->conn));
    if (reason.find("no password supplied") != std::string::npos ||
        reason.find("password authentication failed") != std::string::npos)
      throw DatabaseError(nrw::Tr("Cannot connect to PostgreSQL database '%1' as user '%2': %3 (the "
                                  "password comes from PGPASSWORD or the password file ~/.pgpass)",
                                  db->name, db->user, reason));
    throw DatabaseError(nrw::Tr("Cannot connect to PostgreSQL database '%1' as user '%2': %3",
                                db->name, db->user, reason));
  }
  PQsetNoticeProcessor(db->conn, NoNotices, nullptr);

  std::string setup =
      "SET DateStyle = 'ISO, YMD'; SET IntervalStyle = 'postgres'; SET extra_float_digits = 3; "
      "SET statement_timeout = " + std::to_string(db->statement_timeout_ms) + ";";
  if (options.read_only) setup += " BEGIN TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY;";
  Result r = Wrap(PQexec(db->conn, setup.c_str()));
  if (!Succeeded(r.get()))
    throw DatabaseError(FailureOf(nrw::Tr("Session setup failed"), *db, r.get()));
  return std::make_shared<PgConnection>(std::move(db), options.read_only);
}

bool IsPgConnection(const Connection& connection) {
  return dynamic_cast<const PgConnection*>(&connection) != nullptr;
}

}  // namespace sql
}  // namespace nrw

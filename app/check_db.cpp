// check-db: every statement of app/receipt/report_queries.h prepared and run
// (selecting nothing) under each option that changes it; with the built-in
// queries, the database's tables and columns against the built-in schema;
// on SQLite, the stored values against their columns' types.
#include "app/check_db.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/print_command.h"
#include "app/receipt/report_queries.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/names.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "platform/sql/embedded_sql.h"
#include "platform/sql/sqlite_connection.h"

namespace nrw {
namespace embedded {
extern const char* const k_schema_pg_sql;  // db/schema_pg.sql, in the receipt library
}  // namespace embedded

namespace app {
namespace {

// The condition of a fault that stops every print (the statements of
// app/receipt give it as their condition, untranslated).
constexpr const char* kEveryPrint = N_("every print");

bool StopsEveryPrint(const std::string& needed_by) {
  return needed_by == kEveryPrint;
}

// ------------------------------------------------------------ schema

struct TableColumn {
  std::string declared;  // as the database declares it
};

// Upper-case table name -> upper-case column name -> declared type.
using Schema = std::map<std::string, std::map<std::string, TableColumn>>;

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The kind a declared type reads as (the backends' rules: dates, integers,
// reals, texts), for comparing a column with the schema's.
std::string KindOfDeclared(const std::string& declared) {
  const std::string d = Upper(declared);
  if (d.rfind("DATE", 0) == 0 || d.rfind("TIMESTAMP", 0) == 0) return "date";
  if (d.find("INT") != std::string::npos) return "integer";
  for (const char* f : {"REAL", "FLOA", "DOUB", "NUMERIC", "DECIMAL"})
    if (d.find(f) != std::string::npos) return "number";
  return "text";
}

Schema Read(Connection& connection, const std::string& sql) {
  std::unique_ptr<Statement> statement = connection.Prepare(sql, "schema");
  statement->Bind({});
  std::unique_ptr<MemDataSet> rows = statement->Execute(-1);
  Schema schema;
  for (rows->First(); !rows->Eof(); rows->Next())
    schema[Upper(rows->Fields(0).AsString())][Upper(rows->Fields(1).AsString())] =
        TableColumn{rows->Fields(2).AsString()};
  return schema;
}

constexpr const char* kSqliteColumns =
    "SELECT m.name, p.name, p.type FROM sqlite_master m, pragma_table_info(m.name) p"
    " WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite%' ORDER BY m.name, p.cid";
constexpr const char* kPgColumns =
    "SELECT table_name, column_name, data_type FROM information_schema.columns"
    " WHERE table_schema = current_schema() ORDER BY table_name, ordinal_position";

// The built-in schema of a dialect, as its declared types read on SQLite.
Schema BuiltInSchema(Dialect dialect) {
  std::shared_ptr<Connection> memory =
      sql::OpenSqliteDatabase(":memory:", sql::SqliteOpenMode::kCreate);
  memory->ExecuteScript(dialect == Dialect::kPostgresql ? embedded::k_schema_pg_sql
                                                        : embedded::k_schema_sql);
  return Read(*memory, kSqliteColumns);
}

// The words of a statement text (names and keywords, upper case), outside
// comments and quoted texts.
std::set<std::string> WordsOf(const std::string& sql) {
  std::set<std::string> words;
  size_t i = 0;
  auto word_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      i = sql.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      i = sql.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (c == '\'') {
      i = sql.find('\'', i + 1);
      if (i == std::string::npos) break;
      ++i;
    } else if (word_char(c)) {
      size_t j = i;
      while (j < sql.size() && word_char(sql[j])) ++j;
      words.insert(Upper(sql.substr(i, j - i)));
      i = j;
    } else {
      ++i;
    }
  }
  return words;
}

struct StatementWords {
  const ReportStatement* statement;
  std::set<std::string> words;
};

// The statements whose text names the table (and the column), and the
// prints that run any of them.
std::pair<std::string, std::string> UsersOf(const std::vector<StatementWords>& statements,
                                            const std::string& table, const std::string& column) {
  std::string names;
  std::set<std::string> conditions;
  bool always = false;
  for (const StatementWords& s : statements) {
    if (s.words.count(table) == 0 || (!column.empty() && s.words.count(column) == 0)) continue;
    names += (names.empty() ? "" : ", ") + s.statement->name;
    always = always || s.statement->runs.Always();
    conditions.insert(s.statement->runs.shown);
  }
  std::string needed;
  if (always) {
    needed = kEveryPrint;
  } else {
    for (const std::string& c : conditions) needed += (needed.empty() ? "" : ", ") + c;
  }
  return {names, needed};
}

// A kind of KindOfDeclared, as shown.
std::string KindShown(const std::string& kind) {
  if (kind == "date") return Tr("date");
  if (kind == "integer") return Tr("integer");
  if (kind == "number") return Tr("number");
  return Tr("text");
}

std::vector<QueryFault> SchemaFaults(Connection& connection, const QueriesFolder& folder) {
  const Dialect dialect = DialectOf(connection);
  const std::string schema_file =
      dialect == Dialect::kPostgresql ? "db/schema_pg.sql" : "db/schema.sql";
  const Schema expected = BuiltInSchema(dialect);
  const Schema actual =
      Read(connection, dialect == Dialect::kPostgresql ? kPgColumns : kSqliteColumns);

  std::vector<StatementWords> statements;
  for (const ReportStatement& s : ReportStatements()) {
    const auto text = folder.Text(s, dialect);
    if (s.origin == QueryOrigin::kFixed)
      statements.push_back({&s, WordsOf(s.fixed_text)});
    else if (text)
      statements.push_back({&s, WordsOf(text->text)});
  }

  std::vector<QueryFault> faults;
  auto add = [&](const std::string& where, const std::string& what, const std::string& table,
                 const std::string& column) {
    const auto [users, needed] = UsersOf(statements, table, column);
    faults.push_back({where,
                      users.empty() ? Tr("%1; no statement of the report uses it", what)
                                    : Tr("%1; used by %2", what, users),
                      "", users.empty() ? "" : needed});
  };
  for (const auto& [table, columns] : expected) {
    const auto found = actual.find(table);
    if (found == actual.end()) {
      add(Tr("table %1", table), Tr("is missing (%1 declares it)", schema_file), table, "");
      continue;
    }
    for (const auto& [column, def] : columns) {
      const auto have = found->second.find(column);
      if (have == found->second.end()) {
        add(Tr("column %1", table + "." + column),
            Tr("is missing (%1 declares it %2)", schema_file, def.declared), table, column);
      } else if (KindOfDeclared(have->second.declared) != KindOfDeclared(def.declared)) {
        const std::string kind = KindShown(KindOfDeclared(have->second.declared));
        const std::string wanted = KindShown(KindOfDeclared(def.declared));
        add(Tr("column %1", table + "." + column),
            have->second.declared.empty()
                ? Tr("is declared without a type, which reads as %1; %2 declares it %3 (%4)",
                     kind, schema_file, def.declared, wanted)
                : Tr("is declared %1, which reads as %2; %3 declares it %4 (%5)",
                     have->second.declared, kind, schema_file, def.declared, wanted),
            table, column);
      }
    }
  }
  return faults;
}

// ------------------------------------------------------------ report

void Print(const std::vector<QueryFault>& faults) {
  for (const QueryFault& f : faults) {
    // TRANSLATORS: one finding of check-db: where (a table, a column, a
    // statement's file and line) and what is wrong there.
    std::printf("%s\n", Tr("FAULT %1: %2", f.where, f.what).c_str());
    if (!f.needed_by.empty()) {
      // TRANSLATORS: the prints a finding stops (option conditions or "every print").
      std::printf("%s\n", Tr("      needed by: %1", Tr(f.needed_by.c_str())).c_str());
    }
  }
}

}  // namespace

int RunCheckDb(const CheckDbOptions& options) {
  const bool built_in = options.queries.empty();
  const std::string dir = built_in ? DefaultQueriesDir() : options.queries;
  const QueriesFolder folder = QueriesFolder::Read(dir);
  std::shared_ptr<Connection> connection = OpenDatabase(options.db, /*read_only=*/true);
  const Dialect dialect = DialectOf(*connection);

  const char* backend = dialect == Dialect::kPostgresql ? "PostgreSQL" : "SQLite";
  std::printf("%s\n", (built_in ? Tr("Database '%1' (%2), queries in '%3' (built in)",
                                     connection->Name(), backend, dir)
                                : Tr("Database '%1' (%2), queries in '%3'", connection->Name(),
                                     backend, dir)).c_str());

  std::vector<QueryFault> faults = FolderFaults(folder);
  if (dialect == Dialect::kSqlite) {
    for (const std::string& fault : StoredTypeFaults(*connection, /*every_table=*/true))
      faults.push_back({Tr("stored values"), fault, "", kEveryPrint});
  }
  if (built_in) {
    for (QueryFault& f : SchemaFaults(*connection, folder)) faults.push_back(std::move(f));
  }
  for (QueryFault& f : DatabaseFaults(folder, *connection, nullptr))
    faults.push_back(std::move(f));

  Print(faults);
  if (faults.empty()) {
    const std::string verdict =
        Tr("No fault: the report can print from this database under every option.");
    std::printf("%s\n", verdict.c_str());
    return 0;
  }
  std::set<std::string> stopped;
  bool every = false;
  for (const QueryFault& f : faults) {
    if (f.needed_by.empty()) continue;
    every = every || StopsEveryPrint(f.needed_by);
    stopped.insert(Tr(f.needed_by.c_str()));
  }
  std::string which;
  for (const std::string& s : stopped) which = which.empty() ? s : Tr("%1, or %2", which, s);
  const std::string verdict =
      every ? Tr("no print can run")
      : which.empty() ? Tr("the queries folder does not fit the report")
                      : Tr("the prints with %1 fail; the others can print", which);
  // TRANSLATORS: the last line of check-db: the number of faults and what they stop.
  std::printf("%s\n", TrN("%1 fault(s): %2.", "%1 fault(s): %2.", faults.size(), faults.size(),
                           verdict).c_str());
  return 1;
}

}  // namespace app
}  // namespace nrw

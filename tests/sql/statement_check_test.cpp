// What a caller checks of a statement before it runs one: the result columns
// a prepared statement describes, the line a compile error points at, the
// lines of catalogue blocks, the faults of a text against its caller's
// contract and of a result against the columns read, and every table's
// stored-value fault at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sql/catalogue.h"
#include "platform/sql/connection.h"
#include "platform/sql/statement_check.h"
#include "sql_test_support.h"

namespace {

using nrw::ColumnNeed;
using nrw::FieldType;
using nrw::NeededColumn;
using nrw::StatementContract;
using nrw::test::TypeName;

// Starts each test on a table T whose four columns have different declared types, and prepares
// statements on the default connection without running them. The tests then ask what a prepared
// statement, a catalogue text or the stored rows reveal. Faults come back as lists of messages,
// where an empty list means that nothing is wrong, and the lists are compared whole, so an extra
// fault fails a test as much as a missing one.
class StatementCheck : public sqltest::DatabaseTest {
 protected:
  void SetUp() override {
    OpenWith(
        "CREATE TABLE T (K INTEGER, D DATE, V REAL, S TEXT);"
        "INSERT INTO T VALUES (1, '2024-03-05', 1.5, 'x');");
  }
  std::unique_ptr<nrw::Statement> Prepare(const std::string& sql) {
    // The name "checked" is what the error messages quote in place of the SQL text.
    return nrw::DefaultConnection()->Prepare(sql, "checked");
  }
};

TEST_F(StatementCheck, ResultColumnsAreKnownBeforeTheStatementRuns) {
  // Most columns take their type from the table's declaration. K + 1 is an expression without a
  // declared type, so it is described as Text and marked as typed by its values. S is declared
  // TEXT, but the "-- types:" line makes Dia a DateTime.
  const auto statement = Prepare(
      "-- types: Dia=DATE\n"
      "SELECT K AS Codigo, D AS Data, V, S, K + 1 AS Soma, S AS Dia FROM T");
  const std::vector<nrw::DescribedColumn> columns = statement->ResultColumns();
  std::vector<std::string> seen;
  for (const auto& c : columns)
    seen.push_back(c.name + ":" + TypeName(c.type) + (c.typed_by_values ? ":values" : ""));
  EXPECT_EQ(seen, (std::vector<std::string>{"Codigo:Integer", "Data:DateTime", "V:Float",
                                            "S:Text", "Soma:Text:values", "Dia:DateTime"}));
}

TEST_F(StatementCheck, ACompileErrorNamesTheLineOfTheText) {
  const std::string message = nrw::test::MessageOf<nrw::PrepareError>([&] {
    // The line number is a property of the exception and not part of its message, so it is checked
    // here. The exception is then thrown on so that MessageOf can return its text.
    try {
      Prepare("SELECT K,\n       S\n  FROM T\n ORDER BY K DESCX");
    } catch (const nrw::PrepareError& e) {
      // Lines count from 1, and DESCX stands on the fourth line of the text.
      EXPECT_EQ(e.Line(), 4);
      throw;
    }
  });
  EXPECT_EQ(message, "Statement 'checked' cannot be prepared: near \"DESCX\": syntax error");
}

TEST(CatalogueEntries, EveryBlockWithItsLineAndDialect) {
  const nrw::sql::Catalogue c = nrw::sql::Catalogue::Parse(
      "-- head\n"
      "-- name: A\n"
      "SELECT 1 AS X\n"
      "\n"
      "-- name: A\n"
      "-- dialect: postgresql\n"
      "SELECT 2 AS X\n",
      "cat.sql");
  ASSERT_EQ(c.Entries().size(), 2u);
  EXPECT_EQ(c.Entries()[0].line, 2);
  EXPECT_EQ(c.Entries()[0].dialect, "");
  EXPECT_EQ(c.Entries()[1].line, 5);
  EXPECT_EQ(c.Entries()[1].dialect, "postgresql");
  // The name is found without regard to case. PostgreSQL gets the block marked for it, while
  // SQLite gets the one without a dialect; an unknown name gives a null pointer.
  EXPECT_EQ(c.FindEntry("a", nrw::Dialect::kPostgresql)->line, 5);
  EXPECT_EQ(c.FindEntry("A", nrw::Dialect::kSqlite)->line, 2);
  EXPECT_EQ(c.FindEntry("B", nrw::Dialect::kSqlite), nullptr);
}

struct TextCase {
  const char* what;
  const char* sql;
  // The braces in the cases fill, in order, the names the caller binds, the placeholder it
  // replaces with its filter, and the columns of the index it looks rows up by. An empty part asks
  // for nothing there.
  StatementContract contract;
  std::vector<std::string> faults;
};

TEST(StatementCheckText, FaultsOfATextAgainstItsCaller) {
  // Names must agree in number and order but not in case: ":A, :b, :a" fits {"A", "B"}, since the
  // repeated name counts once. A "?" in the contract accepts a placeholder of any name. The
  // filter's %s must appear exactly once, so none and two give different messages. Index columns
  // are also compared without case, so "a;b" fits A;B while "a;C" does not.
  const std::vector<TextCase> cases = {
      {"fits", "SELECT * FROM T WHERE A = :A AND B = :b AND A > :a", {{"A", "B"}, "", {}}, {}},
      {"another name",
       "SELECT * FROM T WHERE A = :Sindicato",
       {{"CodigoSind"}, "", {}},
       {"takes the values :Sindicato (in the order the names first appear), the report binds "
        ":CodigoSind"}},
      {"another order",
       "SELECT * FROM T WHERE B = :B AND A = :A",
       {{"A", "B"}, "", {}},
       {"takes the values :B, :A (in the order the names first appear), the report binds :A, "
        ":B"}},
      {"one value too few", "SELECT 1", {{"A"}, "", {}},
       {"takes the values none (in the order the names first appear), the report binds :A"}},
      {"any placeholder where the caller binds by position",
       "SELECT * FROM T WHERE A = :Inicio AND B = ?",
       {{"?", "?"}, "", {}},
       {}},
      {"a form no backend binds", "SELECT * FROM T WHERE A = @A", {{"A"}, "", {}},
       {"placeholder '@A' is not supported (use :NAME or ?)"}},
      {"no placeholder", "SELECT * FROM T WHERE 1 = 1", {{}, "%s", {}},
       {"has no %s placeholder where the report puts its filter"}},
      {"two placeholders", "SELECT * FROM T WHERE %s AND %s", {{}, "%s", {}},
       {"has 2 %s placeholders; the report fills exactly one"}},
      {"no index line", "SELECT * FROM T WHERE %s", {{}, "%s", {"A", "B"}},
       {"has no '-- index: A;B' line; the report looks its rows up by those columns"}},
      {"another index", "-- index: a;C\nSELECT * FROM T WHERE %s", {{}, "%s", {"A", "B"}},
       {"has '-- index: a;C'; the report looks its rows up by 'A;B'"}},
      {"the same index in another case", "-- index: a;b\nSELECT * FROM T WHERE %s",
       {{}, "%s", {"A", "B"}}, {}},
      {"a malformed directive", "-- types: A=WHATEVER\nSELECT 1 AS A", {{}, "", {}},
       {"'-- types:' kind 'WHATEVER' of column 'A' is not DATE, TIMESTAMP, INTEGER, FLOAT or "
        "TEXT"}},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(nrw::TextFaults(c.sql, c.contract), c.faults) << c.what;
}

TEST_F(StatementCheck, FaultsOfAResultAgainstTheColumnsRead) {
  // The last three columns are the hard ones: Soma and Calculada are expressions with no declared
  // type, and Texto is a DATE column that the "-- types:" line turns into text.
  const auto statement = Prepare(
      "-- types: Texto=TEXT\n"
      "SELECT K AS Codigo, D AS Data, V AS Valor, S AS Nome, K + 1 AS Soma, D AS Texto,"
      " date(D) AS Calculada FROM T");
  struct Case {
    NeededColumn column;
    std::vector<std::string> faults;
  };
  // A column typed by its values passes as a number but not as a date: SQLite has no date type of
  // its own, so date(D) yields plain text. That is why Soma has no fault and Calculada is told to
  // add a "-- types:" line. Integer and Float columns both satisfy kNumber.
  const std::vector<Case> cases = {
      {{"codigo", ColumnNeed::kNumber}, {}},
      {{"Valor", ColumnNeed::kNumber}, {}},
      {{"Soma", ColumnNeed::kNumber}, {}},  // typed by its values: numbers are numbers
      {{"Data", ColumnNeed::kDate}, {}},
      {{"Nome", ColumnNeed::kAny}, {}},
      {{"Falta", ColumnNeed::kAny}, {"returns no column 'Falta', which the report reads"}},
      {{"Falta", ColumnNeed::kDate},
       {"returns no column 'Falta', which the report reads as a date"}},
      {{"Nome", ColumnNeed::kNumber},
       {"returns the column 'Nome' as text; the report reads it as a number"}},
      {{"Valor", ColumnNeed::kDate},
       {"returns the column 'Valor' as a number; the report reads it as a date"}},
      {{"Texto", ColumnNeed::kDate},
       {"returns the column 'Texto' as text; the report reads it as a date (a '-- types: "
        "Texto=DATE' line reads ISO text as dates)"}},
      {{"Calculada", ColumnNeed::kDate},
       {"returns the column 'Calculada' without a declared type; the report reads it as a "
        "date: give it a '-- types: Calculada=DATE' line"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nrw::ResultFaults(*statement, {c.column}), c.faults) << c.column.name;
}

TEST_F(StatementCheck, StoredTypeFaultsOfEveryTable) {
  // This replaces the database made in SetUp. SQLite keeps a text it cannot convert even in a REAL
  // or DATE column, so 'lots' and '31/12/2024' are stored as given. Table C holds a proper value
  // and must add nothing to the list.
  OpenWith(
      "CREATE TABLE A (K INTEGER PRIMARY KEY, V REAL);"
      "CREATE TABLE B (K INTEGER PRIMARY KEY, D DATE);"
      "CREATE TABLE C (K INTEGER PRIMARY KEY, N INTEGER);"
      "INSERT INTO A VALUES (1, 'lots');"
      "INSERT INTO B VALUES (7, '31/12/2024');"
      "INSERT INTO C VALUES (1, 2);");
  nrw::Connection& connection = *nrw::DefaultConnection();
  const std::vector<std::string> all = nrw::StoredTypeFaults(connection, true);
  // The connection's name is part of each message and differs with the database file, so the
  // expected texts are built from it.
  const std::string name = connection.Name();
  EXPECT_EQ(all, (std::vector<std::string>{
                     "Database '" + name + "', table A, row K=1: column V holds 'lots', which "
                     "is not a number",
                     "Database '" + name + "', table B, row K=7: column D holds '31/12/2024', "
                     "which is not a date (yyyy-mm-dd)"}));
  // With true the search goes through all tables and finds two faults; with false it returns the
  // first one only.
  EXPECT_EQ(nrw::StoredTypeFaults(connection, false), std::vector<std::string>{all.front()});
  // CheckStoredTypes reports the same first fault, but as an exception.
  EXPECT_THROW_MSG(nrw::CheckStoredTypes(connection), nrw::DatabaseError, all.front());
}

}  // namespace

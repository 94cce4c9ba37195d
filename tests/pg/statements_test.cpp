// Statements on PostgreSQL: result columns typed from their PostgreSQL
// types, values always bound, a statement run again on its prepared form,
// the print's read-only snapshot and the statement timeout.
#include <cmath>
#include <string>
#include <vector>

#include "nrw/datetime.h"
#include "pg/pg_test.h"
#include "platform/data/mem_data_set.h"

namespace pgtest {
namespace {

using nrw::FieldType;
using nrw::test::TypeName;

// The second INSERT names I4 alone, which leaves every column of that row null. The I8 value is
// 2^53 + 1, the first integer a double cannot hold: passing through one would turn it into
// 9007199254740992.
constexpr const char* kKinds =
    "CREATE TABLE KINDS (D DATE, TS TIMESTAMP, TZ TIMESTAMPTZ, I2 SMALLINT, I4 INTEGER,"
    " I8 BIGINT, N NUMERIC(12, 2), R REAL, F DOUBLE PRECISION, T TEXT, V VARCHAR(20),"
    " C CHAR(4), B BOOLEAN);"
    "INSERT INTO KINDS VALUES ('2024-02-29', '2024-03-01 08:30:15.25',"
    " '2024-03-01 08:30:00+00', 7, 123456, 9007199254740993, 1234.56, 2.5, 0.1, 'texto',"
    " 'vário', 'ab', true);"
    "INSERT INTO KINDS (I4) VALUES (NULL);";

// One expected column: its name as the data set spells it, its type and
// the first row's value as the field's own text.
struct Column {
  const char* name;
  FieldType type;
  // Decimal comma and day before month. A time of midnight is left out, fractions of a second are
  // not shown, and a null reads as the empty text.
  const char* text;
};

// Compares columns by position and values on the first row, where it leaves the data set. The
// failed count check returns from this helper only, before any index can run past the columns; the
// calling test goes on.
void ExpectColumns(nrw::MemDataSet& rows, const std::vector<Column>& expected) {
  ASSERT_EQ(rows.Columns().size(), expected.size());
  rows.First();
  for (size_t i = 0; i < expected.size(); ++i) {
    const Column& e = expected[i];
    EXPECT_EQ(rows.Columns()[i].name, e.name);
    EXPECT_EQ(rows.Columns()[i].type, e.type)
        << e.name << ": " << TypeName(rows.Columns()[i].type) << " instead of " << TypeName(e.type);
    EXPECT_EQ(rows.Fields(static_cast<int>(i)).AsString(), e.text) << e.name;
  }
}

class PgStatements : public PgTest {};

TEST_F(PgStatements, ColumnsAreTypedFromTheirPostgresTypes) {
  const std::string db = Database(kKinds);
  // The wall-clock time of a timestamptz is the session's (UTC-3, no DST).
  Server().Admin().Exec("ALTER DATABASE " + db + " SET TimeZone = 'America/Sao_Paulo'");
  // A setting made with ALTER DATABASE reaches only sessions started after it, so the connection
  // is opened here and not earlier.
  auto c = Open(db);
  auto s = c->Prepare(
      "SELECT D, TS, TZ, I2, I4, I8, N, R, F, T, V, C, B FROM KINDS ORDER BY I4 NULLS LAST");
  s->Bind({});
  auto rows = s->Execute(-1);
  // 08:30 at UTC is 05:30 at UTC-3. CHAR(4) pads 'ab' with two blanks, which are kept, and a true
  // boolean becomes the integer 1.
  ExpectColumns(*rows, {{"D", FieldType::DateTime, "29/02/2024"},
                        {"TS", FieldType::DateTime, "01/03/2024 08:30:15"},
                        {"TZ", FieldType::DateTime, "01/03/2024 05:30:00"},
                        {"I2", FieldType::Integer, "7"},
                        {"I4", FieldType::Integer, "123456"},
                        {"I8", FieldType::Integer, "9007199254740993"},
                        {"N", FieldType::Float, "1234,56"},
                        {"R", FieldType::Float, "2,5"},
                        {"F", FieldType::Float, "0,1"},
                        {"T", FieldType::Text, "texto"},
                        {"V", FieldType::Text, "vário"},
                        {"C", FieldType::Text, "ab  "},
                        {"B", FieldType::Integer, "1"}});
  rows->First();
  // Read as a 64-bit integer; a comparison through AsFloat could not tell this value from its
  // neighbour.
  EXPECT_EQ(rows->FieldByName("I8").AsLargeInt(), 9007199254740993LL);
  // The quarter of a second missing from the field's text is still in its value: .25 is 250 ms.
  EXPECT_EQ(rows->FieldByName("TS").AsDateTime(), nrw::EncodeDateTime(2024, 3, 1, 8, 30, 15, 250));
  EXPECT_EQ(rows->FieldByName("F").AsFloat(), 0.1);
  rows->Next();  // the row of nulls
  for (int i = 0; i < rows->FieldCount(); ++i)
    EXPECT_TRUE(rows->Fields(i).IsNull()) << rows->Columns()[static_cast<size_t>(i)].name;
}

// These columns belong to no table, so the type can come only from the result itself. The aliases
// are expected as written, although PostgreSQL folds unquoted names to lower case. The WHERE drops
// the row of nulls, hence the 1 in Linhas, and 29 February plus one day is 1 March in 2024.
TEST_F(PgStatements, ExpressionColumnsTakeTheTypePostgresGivesThem) {
  auto c = Open(Database(kKinds));
  auto s = c->Prepare(
      "SELECT I4 + 1 AS Mais, N * 2 AS Dobro, I4 / 2.0 AS Metade, D + 1 AS Amanha,"
      " T || '!' AS Grito, NULL AS Nada, COUNT(*) OVER () AS Linhas, B AND true AS Logico,"
      " SUM(F) OVER () AS Soma, CAST(I4 AS TEXT) AS Texto FROM KINDS WHERE I4 IS NOT NULL");
  s->Bind({});
  auto rows = s->Execute(-1);
  ExpectColumns(*rows, {{"Mais", FieldType::Integer, "123457"},
                        {"Dobro", FieldType::Float, "2469,12"},
                        {"Metade", FieldType::Float, "61728"},
                        {"Amanha", FieldType::DateTime, "01/03/2024"},
                        {"Grito", FieldType::Text, "texto!"},
                        {"Nada", FieldType::Text, ""},
                        {"Linhas", FieldType::Integer, "1"},
                        {"Logico", FieldType::Integer, "1"},
                        {"Soma", FieldType::Float, "0,1"},
                        {"Texto", FieldType::Text, "123456"}});
}

TEST_F(PgStatements, TypesLineFixesColumnTypes) {
  auto c = Open(Database(kKinds + std::string("CREATE TABLE DATAS (X TEXT, Y NUMERIC);"
                                               "INSERT INTO DATAS VALUES ('2024-05-01', 2.5);")));
  auto s = c->Prepare(
      "-- types: I4=TEXT;Quando=DATE;N=INTEGER\n"
      "SELECT I4, '2024-12-25' AS Quando, ROUND(N) AS N FROM KINDS WHERE I4 IS NOT NULL");
  s->Bind({});
  auto rows = s->Execute(-1);
  // Each column gets another type than the server's: an integer read as text, a text literal as a
  // date, and a NUMERIC as an integer, 1234.56 having been rounded to 1235 by the statement.
  ExpectColumns(*rows, {{"I4", FieldType::Text, "123456"},
                        {"Quando", FieldType::DateTime, "25/12/2024"},
                        {"N", FieldType::Integer, "1235"}});

  // A value that does not fit the type it was given is named with its row.
  auto bad = c->Prepare("-- types: X=DATE;Y=INTEGER\nSELECT X, Y FROM DATAS", "datas");
  bad->Bind({});
  // Preparing succeeds because both columns exist. Only the values can show the mismatch, so it is
  // reported on execution: X parses as a date, while 2.5 in Y is no integer.
  EXPECT_EQ(ErrorOf([&] { bad->Execute(-1); }),
            "Statement 'datas': column 'Y' (row 1) holds 2.5, which is not an integer (give the "
            "column FLOAT in a '-- types:' line)");
  // A name that matches no result column is already refused by Prepare, before any value is bound
  // or row read.
  auto missing = [&] { c->Prepare("-- types: Z=DATE\nSELECT X FROM DATAS", "datas"); };
  EXPECT_EQ(ErrorOf(missing),
            "Statement 'datas': '-- types:' names column 'Z', which the statement does not return");
}

TEST_F(PgStatements, ValuesAreBoundNeverPastedIntoTheText) {
  const std::string db = Database("CREATE TABLE X (K INTEGER PRIMARY KEY, T TEXT, D DATE);");
  // Pasted between quotes, this text would end the literal after the O, drop the table and comment
  // out the rest. Bound, it is one plain value.
  const std::string hostile = "O'Brien'; drop table x; --";
  {
    auto w = Open(db, /*read_only=*/false);
    auto insert = w->Prepare("INSERT INTO X (K, T, D) VALUES (?, ?, ?)");
    insert->Bind({1, hostile, nrw::EncodeDate(2024, 1, 31)});
    EXPECT_EQ(insert->Run(), 1);
    // An empty Variant binds as NULL, so the second row has no date.
    insert->Bind({2, "it's \"quoted\" \\ and :colon", nrw::Variant()});
    EXPECT_EQ(insert->Run(), 1);
  }
  // Opened after the inserts, so that the snapshot this connection reads holds both rows.
  auto c = Open(db);
  // A named parameter used twice binds one value; "::" is a cast.
  auto s = c->Prepare(
      "SELECT K, T, D FROM X WHERE T = :Texto OR (:Texto::text IS NULL AND K = 0)"
      " OR D = :Dia ORDER BY K");
  // Names come once each, in order of first appearance, and Bind takes its values in that order.
  // The text after "::" is not taken for a parameter.
  EXPECT_EQ(s->ParameterNames(), (std::vector<std::string>{"Texto", "Dia"}));
  s->Bind({hostile, nrw::EncodeDate(2024, 1, 31)});
  auto rows = s->Execute(-1);
  ASSERT_EQ(rows->RecordCount(), 1);
  EXPECT_EQ(rows->FieldByName("T").AsString(), hostile);
  EXPECT_EQ(rows->FieldByName("D").AsDateTime(), nrw::EncodeDate(2024, 1, 31));

  // With :Dia null the comparison with D is never true, and :Texto is not null, so only the
  // equality on T can match: row 2 alone. Reload puts it in place of the earlier row in the same
  // data set.
  s->Bind({"it's \"quoted\" \\ and :colon", nrw::Variant()});
  s->Reload(*rows, -1);
  ASSERT_EQ(rows->RecordCount(), 1);
  EXPECT_EQ(rows->FieldByName("K").AsInteger(), 2);
  EXPECT_TRUE(rows->FieldByName("D").IsNull());
  EXPECT_EQ(Server().Session(db)->Number("SELECT COUNT(*) FROM X"), 2);  // still there

  // The number of values is checked by Bind itself, before anything runs. A statement prepared
  // without a name is called by the start of its text.
  EXPECT_EQ(ErrorOf([&] { s->Bind({1}); }),
            "Statement 'SELECT K, T, D FROM X WHERE T = :Texto OR (:Texto::text IS N...' takes 2 "
            "parameter value(s) (:Texto, :Dia), 1 given");
  // The explicit length, 3 + 1 + 4 = 8, keeps the text whole; built from the literal alone, the
  // string would stop at the NUL and hold just "nul".
  EXPECT_EQ(ErrorOf([&] { s->Bind({std::string("nul\0byte", 8), nrw::Variant()}); }),
            "Statement 'SELECT K, T, D FROM X WHERE T = :Texto OR (:Texto::text IS N...': value "
            "1 cannot be bound: PostgreSQL texts cannot hold a NUL character");
}

TEST_F(PgStatements, RunAgainReusesThePreparedStatement) {
  const std::string db = Database(
      "CREATE TABLE S (EMP INTEGER, DIA DATE, VALOR DOUBLE PRECISION);"
      "INSERT INTO S VALUES (1, '2024-01-01', 10.5), (1, '2024-02-01', 11.25),"
      " (2, '2024-01-01', 99);");
  auto c = Open(db);
  const std::string text = "SELECT DIA, VALOR FROM S WHERE EMP = :Emp ORDER BY DIA";
  // The counter is not tied to this connection, so the test measures its growth and not its value.
  const int64_t before = nrw::sql::PrepareCount();
  auto s = c->Prepare(text, "salarios");
  EXPECT_EQ(nrw::sql::PrepareCount(), before + 1);
  s->Bind({1});
  auto rows = s->Execute(-1);
  EXPECT_EQ(rows->RecordCount(), 2);

  s->Bind({2});
  // Company 2 has one row against the two of company 1: the old rows are replaced, not added to,
  // and the data set stands on the first again.
  s->Reload(*rows, -1);
  EXPECT_EQ(rows->RecordCount(), 1);
  EXPECT_EQ(rows->FieldByName("VALOR").AsFloat(), 99.0);
  EXPECT_EQ(rows->RecNo(), 1);
  // The same text prepared again is the server's statement of the first.
  auto again = c->Prepare(text, "salarios de novo");
  again->Bind({1});
  // Company 1 has two rows, but the argument 1 stops after the first; -1 elsewhere reads them all.
  EXPECT_EQ(again->Execute(1)->RecordCount(), 1);
  EXPECT_EQ(nrw::sql::PrepareCount(), before + 1);
  // pg_prepared_statements lists the statements of the current session only, so it has to be asked
  // on this same connection. The pattern does not match this query's own text, which begins with
  // SELECT COUNT.
  auto prepared = c->Prepare(
      "SELECT COUNT(*) AS N FROM pg_prepared_statements"
      " WHERE statement LIKE 'SELECT DIA, VALOR FROM S %'");
  prepared->Bind({});
  EXPECT_EQ(prepared->Execute(-1)->FieldByName("N").AsInteger(), 1);

  // A reload that fails leaves the data set empty; the next one fills it.
  auto typed = c->Prepare("SELECT VALOR FROM S WHERE EMP = :Emp ORDER BY DIA", "valor");
  typed->Bind({2});
  auto values = typed->Execute(-1);
  ASSERT_EQ(values->Columns()[0].type, FieldType::Float);
  // Bind accepts the text; the server refuses it as a value for the integer EMP when the statement
  // runs. A failure ends the read-only transaction, so no further read can follow on this
  // connection.
  typed->Bind({std::string("not a number")});
  EXPECT_NE(ErrorOf([&] { typed->Reload(*values, -1); }).find("invalid input syntax"),
            std::string::npos);
  // The row with 99 is gone as well: a failed reload does not leave old values that could pass for
  // new ones.
  EXPECT_TRUE(values->IsEmpty());
}

TEST_F(PgStatements, ReadOnlyConnectionReadsOneSnapshotAndWritesNothing) {
  const std::string db = Database("CREATE TABLE T (X INTEGER); INSERT INTO T VALUES (1);");
  auto c = Open(db);
  auto count = c->Prepare("SELECT COUNT(*) AS N FROM T");
  count->Bind({});
  auto rows = count->Execute(-1);
  EXPECT_EQ(rows->FieldByName("N").AsInteger(), 1);
  // Committed by another session after the first read fixed the snapshot. Were the snapshot taken
  // anew for each statement, the reload would count 2.
  Server().Session(db)->Exec("INSERT INTO T VALUES (2)");
  count->Reload(*rows, -1);
  EXPECT_EQ(rows->FieldByName("N").AsInteger(), 1);  // the snapshot of the first read
  EXPECT_EQ(Open(db)->Prepare("SELECT 1 AS One")->IsReadOnly(), true);

  // An INSERT can be prepared on a read-only connection; it is the server that refuses it, once it
  // runs.
  auto insert = c->Prepare("INSERT INTO T VALUES (3)", "insert");
  EXPECT_FALSE(insert->IsReadOnly());
  insert->Bind({});
  EXPECT_EQ(ErrorOf([&] { insert->Run(); }),
            "Statement 'insert' failed on PostgreSQL database '" + Server().Name(db) +
                "': cannot execute INSERT in a read-only transaction");
}

TEST_F(PgStatements, MissingTableIsNamedAndTheSnapshotStaysUsable) {
  const std::string db = Database("CREATE TABLE T (X INTEGER); INSERT INTO T VALUES (5);");
  auto c = Open(db);
  // The server reports the name in lower case because it was written without quotes. Unlike an
  // error during execution, this one does not end the transaction: the next statement still reads
  // its row.
  EXPECT_EQ(ErrorOf([&] { c->Prepare("SELECT X FROM NAO_EXISTE", "Quebrado"); }),
            "Statement 'Quebrado' cannot be prepared on PostgreSQL database '" +
                Server().Name(db) + "': relation \"nao_existe\" does not exist");
  auto s = c->Prepare("SELECT X FROM T");
  s->Bind({});
  EXPECT_EQ(s->Execute(-1)->FieldByName("X").AsInteger(), 5);
}

TEST_F(PgStatements, StatementTimeoutCancelsALongStatement) {
  const std::string db = Database();
  // The third argument is the statement limit in milliseconds, the 100 quoted in the message
  // below.
  auto c = Open(db, true, 100);
  // Prepared while the transaction is still good, so that the later error comes from running it
  // and not from Prepare.
  auto next = c->Prepare("SELECT 1 AS One", "seguinte");
  auto s = c->Prepare("SELECT pg_sleep(30) AS Z", "lento");
  s->Bind({});
  EXPECT_EQ(ErrorOf([&] { s->Execute(-1); }),
            "Statement 'lento' failed on PostgreSQL database '" + Server().Name(db) +
                "': canceling statement due to statement timeout (the limit is 100 ms)");
  // What follows in the same snapshot says why it cannot run.
  next->Bind({});
  EXPECT_EQ(ErrorOf([&] { next->Execute(-1); }),
            "Statement 'seguinte' failed on PostgreSQL database '" + Server().Name(db) +
                "': an earlier statement failed in the read-only transaction, which therefore "
                "ended");
}

}  // namespace
}  // namespace pgtest

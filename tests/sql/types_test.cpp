// Result column types: declared types, expressions typed from their values,
// "-- types:" lines, dates as ISO text both ways.
#include <gtest/gtest.h>

#include "nrw/datetime.h"
#include "sql_test_support.h"

namespace {

using nrw::FieldType;
using nrw::test::TypeName;

// Fills a fresh database by script in each test, runs small SELECTs on it and checks the column
// type, the values or the exact error text that comes back. OpenWith has to come before the first
// Run; the ColumnTypes tests call it themselves, the Dates tests get it from SetUp. TypeOf serves
// queries where only the type matters, while tests that also read values hold the data set in an
// Owned and move through it by record number.
class ColumnTypes : public sqltest::DatabaseTest {
 protected:
  // The type of the only column of sql's result.
  std::string TypeOf(const std::string& sql, const nrw::VariantArray& values = {}) {
    // Owned keeps the data set alive while its type is read; the returned string is a copy and
    // outlives it.
    sqltest::Owned ds(Run(sql, values));
    return TypeName(ds->Fields(0).DataType());
  }
};

struct DeclaredCase {
  // Pasted as it stands after the column name in CREATE TABLE.
  const char* decl;
  const char* stored;  // literal inserted
  // Expected TypeName text. BOOLEAN is expected as Text, not as FieldType::Boolean.
  const char* type;
};

const DeclaredCase kDeclared[] = {
    {"DATE", "'2024-03-05'", "DateTime"},
    {"TIMESTAMP", "'2024-03-05 10:20:30'", "DateTime"},
    {"DATETIME", "'2024-03-05'", "DateTime"},
    {"INTEGER", "1", "Integer"},
    {"BIGINT", "1", "Integer"},
    {"SMALLINT", "1", "Integer"},
    {"REAL", "1.5", "Float"},
    {"FLOAT", "1.5", "Float"},
    {"DOUBLE PRECISION", "1.5", "Float"},
    {"NUMERIC(15,2)", "1.5", "Float"},
    {"DECIMAL(10,4)", "1.5", "Float"},
    {"VARCHAR(20)", "'a'", "Text"},
    {"TEXT", "'a'", "Text"},
    {"CHAR(1)", "'1'", "Text"},
    {"BOOLEAN", "1", "Text"},
};

// Builds one table per case, T0 to T14, in a single script, so a new row in kDeclared needs no
// other change.
TEST_F(ColumnTypes, DeclaredTypeDecides) {
  std::string script;
  for (size_t i = 0; i < std::size(kDeclared); ++i)
    script += "CREATE TABLE T" + std::to_string(i) + " (C " + kDeclared[i].decl + ");" +
              "INSERT INTO T" + std::to_string(i) + " VALUES (" + kDeclared[i].stored + ");";
  OpenWith(script);
  for (size_t i = 0; i < std::size(kDeclared); ++i) {
    // The alias shows that the declared type survives a renamed result column. The left side is a
    // std::string, so this compares text, not pointers.
    EXPECT_EQ(TypeOf("SELECT C AS Renamed FROM T" + std::to_string(i)), kDeclared[i].type)
        << kDeclared[i].decl;
  }
}

TEST_F(ColumnTypes, ExpressionTypedFromItsValues) {
  // Row 1 is NULL in I, R and S, and ORDER BY K puts it first, so the type has to come from a
  // later row.
  OpenWith(
      "CREATE TABLE N (K INTEGER, I INTEGER, R REAL, S TEXT);"
      "INSERT INTO N VALUES (1, NULL, NULL, NULL), (2, 7, 2.5, 'x'), (3, 8, 3, 'y');");
  EXPECT_EQ(TypeOf("SELECT I + 0 FROM N ORDER BY K"), "Integer");
  EXPECT_EQ(TypeOf("SELECT R * 1 FROM N ORDER BY K"), "Float");
  EXPECT_EQ(TypeOf("SELECT S || '' FROM N ORDER BY K"), "Text");
  // NULL + K is NULL in every row; with no value to go by, the column is Text.
  EXPECT_EQ(TypeOf("SELECT NULL + K FROM N"), "Text");
  // K = 1 matches no WHEN and gives NULL, then come 1 and 0.5: integer and real together make
  // Float.
  EXPECT_EQ(TypeOf("SELECT CASE K WHEN 2 THEN 1 WHEN 3 THEN 0.5 END FROM N ORDER BY K"), "Float");
  // Here the values are NULL, 1 and 'z'; a number mixed with text makes Text.
  EXPECT_EQ(TypeOf("SELECT CASE K WHEN 2 THEN 1 WHEN 3 THEN 'z' END FROM N ORDER BY K"), "Text");
}

TEST_F(ColumnTypes, MixedIntegersAndRealsKeepEveryValue) {
  // The real comes long after the integers; no row loses its fraction.
  std::string script = "CREATE TABLE M (K INTEGER, V); BEGIN;";
  // V is declared without a type and holds k itself, except 0.25 at k = 900.
  for (int k = 1; k <= 1000; ++k)
    script += "INSERT INTO M VALUES (" + std::to_string(k) + ", " +
              (k == 900 ? std::string("0.25") : std::to_string(k)) + ");";
  OpenWith(script + "COMMIT;");
  sqltest::Owned ds(Run("SELECT V + 0 AS V FROM M ORDER BY K"));
  // TypeName returns a const char*, so EXPECT_STREQ is needed to compare the text rather than the
  // addresses.
  EXPECT_STREQ(TypeName(ds->FieldByName("V").DataType()), "Float");
  ASSERT_EQ(ds->RecordCount(), 1000);
  // Record numbers start at 1, so with ORDER BY K record 900 is the row with k = 900.
  ds->SetRecNo(900);
  EXPECT_DOUBLE_EQ(ds->FieldByName("V").AsFloat(), 0.25);
  ds->SetRecNo(901);
  EXPECT_DOUBLE_EQ(ds->FieldByName("V").AsFloat(), 901.0);
}

TEST_F(ColumnTypes, ExpressionNullForManyRowsIsTypedByItsLaterValues) {
  std::string script = "CREATE TABLE L (K INTEGER, V INTEGER); BEGIN;";
  // Rows 1 to 500 hold NULL and 501 to 600 hold k, so the first value to take a type from comes at
  // row 501.
  for (int k = 1; k <= 600; ++k)
    script += "INSERT INTO L VALUES (" + std::to_string(k) + ", " +
              (k > 500 ? std::to_string(k) : std::string("NULL")) + ");";
  OpenWith(script + "COMMIT;");
  sqltest::Owned ds(Run("SELECT K, V * 2 AS D FROM L ORDER BY K"));
  EXPECT_STREQ(TypeName(ds->FieldByName("D").DataType()), "Integer");
  ASSERT_EQ(ds->RecordCount(), 600);
  // Read before any SetRecNo, so this is the first record, K = 1.
  EXPECT_TRUE(ds->FieldByName("D").IsNull());
  ds->SetRecNo(600);
  EXPECT_EQ(ds->FieldByName("D").AsInteger(), 1200);
  EXPECT_EQ(ds->FieldByName("K").AsInteger(), 600);
}

TEST_F(ColumnTypes, TypesLineOverridesAndNamesUnknownColumns) {
  OpenWith("CREATE TABLE D (X TEXT, N INTEGER); INSERT INTO D VALUES ('2024-01-31', 3);");
  // Dias and Txt both read the INTEGER column N, so only the types line can make them Float and
  // Text.
  sqltest::Owned ds(Run(
      "-- types: Fim=DATE;Dias=FLOAT;Txt=TEXT\n"
      "SELECT date(X, '+1 day') AS Fim, N AS Dias, N AS Txt FROM D"));
  EXPECT_STREQ(TypeName(ds->FieldByName("Fim").DataType()), "DateTime");
  EXPECT_EQ(ds->FieldByName("Fim").AsDateTime(), nrw::EncodeDate(2024, 2, 1));
  EXPECT_STREQ(TypeName(ds->FieldByName("Dias").DataType()), "Float");
  EXPECT_STREQ(TypeName(ds->FieldByName("Txt").DataType()), "Text");
  EXPECT_EQ(ds->FieldByName("Txt").AsString(), "3");

  // The statement quoted in the message leaves out the types line.
  EXPECT_THROW_MSG(Run("-- types: Nada=DATE\nSELECT X FROM D"), nrw::DatabaseError,
                   "Statement 'SELECT X FROM D': '-- types:' names column 'Nada', which the "
                   "statement does not return");
  // X is a returned column, so only the unknown kind can cause this error.
  EXPECT_THROW_MSG(Run("-- types: X=MONEY\nSELECT X FROM D"), nrw::DatabaseError,
                   "Statement 'SELECT X FROM D': '-- types:' kind 'MONEY' of column 'X' is not "
                   "DATE, TIMESTAMP, INTEGER, FLOAT or TEXT");
}

class Dates : public sqltest::DatabaseTest {
 protected:
  void SetUp() override {
    // Row 3 makes any result that includes its DIA fail, so the other queries filter it out.
    OpenWith(
        "CREATE TABLE F (K INTEGER, DIA DATE, HORA TIMESTAMP);"
        "INSERT INTO F VALUES (1, '2024-03-05', '2024-03-05 10:20:30'), (2, NULL, ''),"
        " (3, 'not a date', NULL);");
  }
};

TEST_F(Dates, IsoTextReadsAsDatesAndDatesBindAsIsoText) {
  // One match shows that the bound date equals the stored '2024-03-05', with no time added.
  sqltest::Owned ds(Run("SELECT DIA, HORA FROM F WHERE DIA = :D", {nrw::EncodeDate(2024, 3, 5)}));
  ASSERT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(ds->FieldByName("DIA").AsDateTime(), nrw::EncodeDate(2024, 3, 5));
  EXPECT_EQ(ds->FieldByName("HORA").AsDateTime(), nrw::EncodeDateTime(2024, 3, 5, 10, 20, 30, 0));

  // A date with a time of day binds with its time; one without, as the date.
  sqltest::Owned bound(Run("SELECT :A AS A, :B AS B",
                           {nrw::EncodeDate(2024, 3, 5), nrw::EncodeDateTime(2024, 3, 5, 10, 20, 30, 0)}));
  EXPECT_EQ(bound->FieldByName("A").AsString(), "2024-03-05");
  EXPECT_EQ(bound->FieldByName("B").AsString(), "2024-03-05 10:20:30");
}

TEST_F(Dates, EmptyTextIsNullAndOtherTextIsAnError) {
  sqltest::Owned ds(Run("SELECT DIA, HORA FROM F WHERE K = 2"));
  EXPECT_TRUE(ds->FieldByName("DIA").IsNull());
  EXPECT_TRUE(ds->FieldByName("HORA").IsNull());
  // Taken while ds is still open, so the baseline already counts it.
  const int live = nrw::LiveDataSetCount();
  // ORDER BY K puts the bad text third, after a valid date and a NULL, which gives the "row 3" of
  // the message.
  EXPECT_THROW_MSG(Run("SELECT K, DIA FROM F ORDER BY K"), nrw::DatabaseError,
                   "Statement 'SELECT K, DIA FROM F ORDER BY K': column 'DIA' (row 3) holds 'not a "
                   "date', which is not a date (dates are stored as ISO text, yyyy-mm-dd)");
  EXPECT_EQ(nrw::LiveDataSetCount(), live) << "the failed statement left no data set";
}

TEST_F(ColumnTypes, BooleansBindAsOneAndZeroAndNullAsNull) {
  OpenWith("CREATE TABLE B (V INTEGER);");
  // An empty Variant binds as NULL, which IS NULL turns into 1.
  sqltest::Owned ds(Run("SELECT :T AS T, :F AS F, :N IS NULL AS N, :R AS R, :S AS S",
                        {true, false, nrw::Variant(), 2.5, "texto"}));
  EXPECT_EQ(ds->FieldByName("T").AsInteger(), 1);
  EXPECT_EQ(ds->FieldByName("F").AsInteger(), 0);
  EXPECT_EQ(ds->FieldByName("N").AsInteger(), 1);
  EXPECT_DOUBLE_EQ(ds->FieldByName("R").AsFloat(), 2.5);
  EXPECT_EQ(ds->FieldByName("S").AsString(), "texto");
}

}  // namespace

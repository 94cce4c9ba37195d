// ExecutarSQL, RefreshSQL, DestruirSQL, CDS and LiveDataSetCount over a real
// SQLite file.
#include <gtest/gtest.h>

#include "sql_test_support.h"

namespace {

using sqltest::Owned;

// Row 4 holds a text in D that is not a date. A statement that selects D fails when it reaches
// that row, while one that reads only A or B can use all four rows. Rows 2 and 3 share the same B,
// so an order by B needs A to settle it.
class DataServices : public sqltest::DatabaseTest {
 protected:
  void SetUp() override {
    OpenWith(
        "CREATE TABLE T (A INTEGER, B TEXT, D DATE);"
        "INSERT INTO T VALUES (1, 'z', '2024-01-01'), (2, 'y', '2024-01-02'),"
        " (3, 'y', '2024-01-03'), (4, 'x', 'bad date');");
  }
};

// Starts from the first row wherever the data set stands, so it can be called again after a
// refresh. It leaves the data set at its end, so a caller that then needs a current row must move
// it.
std::vector<int> Column(nrw::TDataSet* ds, const char* name) {
  std::vector<int> out;
  for (ds->First(); !ds->Eof(); ds->Next()) out.push_back(ds->FieldByName(name).AsInteger());
  return out;
}

TEST_F(DataServices, ExecutarSQLReturnsItsDataSetOnTheFirstRow) {
  // With :Max = 3 the rows come as 3, 2, 1, so the first row holds 3. The lower case name in the
  // field lookup below shows that field names ignore case.
  Owned ds(Run("SELECT A, B FROM T WHERE A <= :Max ORDER BY A DESC", {3}));
  EXPECT_EQ(nrw::LiveDataSetCount(), 1);
  EXPECT_EQ(ds->RecNo(), 1);
  EXPECT_EQ(ds->FieldByName("a").AsInteger(), 3);
  EXPECT_EQ(ds->RecordCount(), 3);
}

TEST_F(DataServices, RefreshSQLReusesItsPreparedStatementAndKeepsTheIndex) {
  Owned ds(Run("-- index: B;A\nSELECT A, B FROM T WHERE A >= :Min AND A < 4", {1}, false));
  // This reference is kept across the refreshes on purpose. Callers may hold fields, so a refresh
  // must fill the same field objects and not build new ones.
  nrw::TField& a = ds->FieldByName("A");
  EXPECT_EQ(Column(ds.get(), "A"), (std::vector<int>{2, 3, 1}));
  // The range works on the first index column: only the row with B = 'z' lies within it, which
  // leaves one record.
  nrw::CDS(ds.get()).SetRange({"z"}, {"z"});
  ASSERT_EQ(ds->RecordCount(), 1);

  // The counter covers all statements prepared so far, so the test compares it with this starting
  // value and not with a fixed number.
  const int64_t prepared = nrw::sql::PrepareCount();
  nrw::RefreshSQL(ds.get(), {1}, true);
  EXPECT_EQ(nrw::sql::PrepareCount(), prepared) << "the statement is not compiled again";
  EXPECT_EQ(nrw::CDS(ds.get()).GetIndexFieldNames(), "B;A");
  EXPECT_EQ(ds->RecordCount(), 3) << "the range went with the old rows";
  EXPECT_EQ(ds->RecNo(), 1);
  EXPECT_EQ(a.AsInteger(), 2) << "first in index order; a field taken before the refresh reads the new rows";

  // Two runs in a row with other values: 0 selects 1, 2, 3 and then 2 selects 2, 3. Only the last
  // set of rows may remain, with nothing left from the run before.
  nrw::RefreshSQL(ds.get(), {0}, true);
  nrw::RefreshSQL(ds.get(), {2}, true);
  EXPECT_EQ(nrw::sql::PrepareCount(), prepared);
  EXPECT_EQ(Column(ds.get(), "A"), (std::vector<int>{2, 3}));
  EXPECT_EQ(nrw::LiveDataSetCount(), 1);
}

TEST_F(DataServices, RefreshSQLChecksItsArguments) {
  Owned ds(Run("SELECT A FROM T WHERE A = :A", {1}));
  EXPECT_THROW_MSG(nrw::RefreshSQL(ds.get(), {1}, false), nrw::DatabaseError,
                   "RefreshSQL of statement 'SELECT A FROM T WHERE A = :A': first must be true "
                   "(a refreshed data set is on its first row)");
  EXPECT_THROW_MSG(nrw::RefreshSQL(ds.get(), {}, true), nrw::DatabaseError,
                   "Statement 'SELECT A FROM T WHERE A = :A' takes 1 parameter value(s) (:A), 0 given");
  // A data set built directly has no statement behind it to run again, so it is refused.
  nrw::MemDataSet foreign({{"A", nrw::FieldType::Integer}});
  EXPECT_THROW_MSG(nrw::RefreshSQL(&foreign, {1}, true), nrw::DatabaseError,
                   "RefreshSQL: the data set was not made by ExecutarSQL");
}

TEST_F(DataServices, FailedRefreshLeavesTheDataSetEmptyAndStillOwned) {
  // The bounds 2 and 3 keep the bad date of row 4 out of the first run.
  Owned ds(Run("SELECT A, D FROM T WHERE A BETWEEN :Min AND :Max ORDER BY A", {2, 3}));
  ASSERT_EQ(ds->RecordCount(), 2);
  ds->Next();
  EXPECT_THROW_MSG(
      nrw::RefreshSQL(ds.get(), {1, 4}, true), nrw::DatabaseError,
      "Statement 'SELECT A, D FROM T WHERE A BETWEEN :Min AND :Max ORDER BY A': column 'D' (row 4) "
      "holds 'bad date', which is not a date (dates are stored as ISO text, yyyy-mm-dd)");
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_EQ(nrw::LiveDataSetCount(), 1);
  // The failed run did not use up the statement; the same data set takes new values and fills
  // again.
  nrw::RefreshSQL(ds.get(), {1, 3}, true);
  EXPECT_EQ(Column(ds.get(), "A"), (std::vector<int>{1, 2, 3})) << "still usable";
}

TEST_F(DataServices, RefreshThatNoLongerFitsAColumnTypeRaises) {
  // The expression has no declared column type, so the first run settles it: false gives 2 and V
  // becomes an integer column. The refresh with true gives 2.5, which is refused and not rounded.
  Owned ds(Run("SELECT CASE WHEN :Real THEN 2.5 ELSE 2 END AS V", {false}));
  EXPECT_EQ(ds->FieldByName("V").AsInteger(), 2);
  EXPECT_THROW_MSG(nrw::RefreshSQL(ds.get(), {true}, true), nrw::DatabaseError,
                   "Statement 'SELECT CASE WHEN :Real THEN 2.5 ELSE 2 END AS V': column 'V' (row 1) "
                   "holds 2.5, which is not an integer (give the column FLOAT in a '-- types:' line)");
}

TEST_F(DataServices, LiveDataSetsReturnToZeroAfterAnExceptionInAWalk) {
  ASSERT_EQ(nrw::LiveDataSetCount(), 0);
  try {
    Owned outer(Run("SELECT A FROM T ORDER BY A"));
    for (; !outer->Eof(); outer->Next()) {
      // The inner data set is freed at the end of each pass, so the count stays at 2 and does not
      // grow with the rows of the outer one.
      Owned inner(Run("SELECT B FROM T WHERE A = :A", {outer->FieldByName("A").AsInteger()}));
      EXPECT_EQ(nrw::LiveDataSetCount(), 2);
      // Raises on the second pass while both data sets are alive. Leaving the scopes frees the
      // inner one first and then the outer one.
      if (outer->RecNo() == 2) inner->FieldByName("Missing");
    }
    ADD_FAILURE() << "the walk should have raised";
  } catch (const nrw::DatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Field 'Missing' not found");
  }
  EXPECT_EQ(nrw::LiveDataSetCount(), 0);

  // A statement failing while its rows are read registers nothing.
  EXPECT_THROW(Run("SELECT D FROM T"), nrw::DatabaseError);
  EXPECT_EQ(nrw::LiveDataSetCount(), 0);
}

TEST_F(DataServices, DestruirSQLFreesAndClearsTheField) {
  // A plain pointer and not an Owned, because DestruirSQL takes the caller's variable and sets it
  // to null. A second call then finds null and does nothing.
  nrw::TDataSet* field = Run("SELECT 1 AS X");
  EXPECT_EQ(nrw::LiveDataSetCount(), 1);
  nrw::DestruirSQL(field);
  EXPECT_EQ(field, nullptr);
  EXPECT_EQ(nrw::LiveDataSetCount(), 0);
  EXPECT_NO_THROW(nrw::DestruirSQL(field));

  nrw::MemDataSet foreign({{"A", nrw::FieldType::Integer}});
  // The data set lives on the stack, so freeing it would be undefined behaviour. The refusal must
  // also leave the caller's pointer as it was.
  nrw::TDataSet* not_ours = &foreign;
  EXPECT_THROW_MSG(nrw::DestruirSQL(not_ours), nrw::DatabaseError,
                   "DestruirSQL: the data set was not made by ExecutarSQL");
  EXPECT_EQ(not_ours, &foreign);
}

TEST_F(DataServices, CDSOnlyForDataSetsOfExecutarSQL) {
  Owned ds(Run("SELECT A, B FROM T WHERE A < 4"));
  // In stored order the first row has B = 'z'; the index brings a 'y' row to the front, and the
  // read below sees it at once.
  nrw::CDS(ds.get()).SetIndexFieldNames("B");
  EXPECT_EQ(ds->FieldByName("B").AsString(), "y");
  nrw::MemDataSet foreign({{"A", nrw::FieldType::Integer}});
  EXPECT_THROW_MSG(nrw::CDS(&foreign), nrw::DatabaseError,
                   "CDS: the data set was not made by ExecutarSQL");
  EXPECT_THROW_MSG(nrw::CDS(nullptr), nrw::DatabaseError, "CDS: no data set (null)");
}

TEST_F(DataServices, ReadOnlyRejectsAWritingStatementBeforeItRuns) {
  // The third argument is the read-only flag. The unchanged count below shows that the statement
  // is stopped before it runs, not undone afterwards.
  EXPECT_THROW_MSG(
      nrw::ExecutarSQL("INSERT INTO T (A) VALUES (:A)", {9}, true, true, -1, "", nullptr, true),
      nrw::DatabaseError,
      "Statement 'INSERT INTO T (A) VALUES (:A)' changes the database but was run read-only");
  EXPECT_EQ(Text("SELECT count(*) FROM T"), "4");
  // A writing statement also returns a data set, which counts as live and has to be freed like one
  // with rows.
  Owned done(nrw::ExecutarSQL("INSERT INTO T (A) VALUES (:A)", {9}, false, true, -1, "", nullptr, true));
  EXPECT_EQ(Text("SELECT count(*) FROM T"), "5");
  EXPECT_EQ(nrw::LiveDataSetCount(), 1);
}

TEST_F(DataServices, OptionsAndLabelsInMessages) {
  EXPECT_THROW_MSG(nrw::ExecutarSQL("SELECT 1", {}, true, true, -1, "", nullptr, false),
                   nrw::DatabaseError,
                   "Statement 'SELECT 1': a statement cannot be prepared without running it (open "
                   "is false)");
  EXPECT_THROW_MSG(nrw::ExecutarSQL("SELECT 1", {}, true, true, -2, "", nullptr, true),
                   nrw::DatabaseError,
                   "Statement 'SELECT 1': max_rows -2 is not -1 (all rows) or a row count");
  // A label given by the caller takes the place of the SQL text in messages.
  EXPECT_THROW_MSG(nrw::ExecutarSQL("SELECT nada FROM T", {}, true, true, -1, "Consulta", nullptr, true),
                   nrw::DatabaseError, "Statement 'Consulta' cannot be prepared: no such column: nada");
  // Long texts are named by their first 60 characters, blanks collapsed.
  EXPECT_THROW_MSG(
      Run("SELECT A,\n       B\n  FROM T\n WHERE A = :CodigoEmpresa AND B = :CodigoFuncContr", {1}),
      nrw::DatabaseError,
      "Statement 'SELECT A, B FROM T WHERE A = :CodigoEmpresa AND B = :CodigoF...' takes 2 "
      "parameter value(s) (:CodigoEmpresa, :CodigoFuncContr), 1 given");
  // The text is refused as a whole: the DELETE does not run, and the table still has its four
  // rows.
  EXPECT_THROW_MSG(Run("SELECT 1; DELETE FROM T"), nrw::DatabaseError,
                   "Statement 'SELECT 1; DELETE FROM T' holds more than one SQL statement");
  EXPECT_EQ(Text("SELECT count(*) FROM T"), "4");
  EXPECT_THROW_MSG(Run("-- nothing\n"), nrw::DatabaseError, "Statement 'SQL' holds no SQL");
  try {
    // The index is applied only after the statement has given its columns, so this failure comes
    // late and the data set made so far must be freed, as the count below checks. Only the start
    // of the message and the column name are compared. The start also shows that the directive
    // line is left out of the statement's name.
    Run("-- index: A;Nada\nSELECT 1 AS A", {}, false);
    ADD_FAILURE() << "an index on a missing column should raise";
  } catch (const nrw::DatabaseError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("Statement 'SELECT 1 AS A': ", 0), 0u) << message;
    EXPECT_NE(message.find("'Nada'"), std::string::npos) << message;
  }
  EXPECT_EQ(nrw::LiveDataSetCount(), 0);
  EXPECT_THROW_MSG(Run("  "), nrw::DatabaseError, "ExecutarSQL: the statement text is empty");
}

TEST_F(DataServices, MaxRowsLimitsEveryRun) {
  // The limit of 2 belongs to the data set, not to one run. Without it the refresh with :Min = 2
  // would give 2, 3 and 4; with it, 2 and 3.
  Owned ds(nrw::ExecutarSQL("SELECT A FROM T WHERE A >= :Min ORDER BY A", {1}, true, true, 2, "",
                            nullptr, true));
  EXPECT_EQ(Column(ds.get(), "A"), (std::vector<int>{1, 2}));
  nrw::RefreshSQL(ds.get(), {2}, true);
  EXPECT_EQ(Column(ds.get(), "A"), (std::vector<int>{2, 3}));
}

TEST_F(DataServices, GivenConnectionAndMissingDefault) {
  const std::string other = dir_ / "other.db";
  {
    // The inner scope closes this handle, so the file is written and released before OpenDatabase
    // opens it.
    sqltest::SqliteFile raw(other);
    raw.Exec("CREATE TABLE O (V TEXT); INSERT INTO O VALUES ('outro');");
  }
  auto connection = nrw::OpenDatabase(other, true);
  Owned ds(nrw::ExecutarSQL("SELECT V FROM O", {}, true, true, -1, "", connection.get(), true));
  EXPECT_EQ(ds->FieldByName("V").AsString(), "outro");

  // Only statements that name no connection need the default one; the data set made through the
  // other connection stays readable.
  nrw::SetDefaultConnection(nullptr);
  EXPECT_THROW_MSG(Run("SELECT 1"), nrw::DatabaseError, "Statement 'SELECT 1': no database is open");
  // The data set outlives the connection object that made it.
  connection.reset();
  ds->First();
  EXPECT_EQ(ds->FieldByName("V").AsString(), "outro");
}

}  // namespace

namespace {

// Returns a data set the caller must free, so each call below hands it straight to a SqlCursor.
nrw::TDataSet* Open(const char* sql) {
  return nrw::ExecutarSQL(sql, {}, true, true, -1, "", nullptr, true);
}

// One owner for a data set: it frees it when reset, replaced or gone (also
// when an exception leaves its scope), and moving it moves the data set.
TEST_F(DataServices, ASqlCursorIsTheOneOwnerOfItsDataSet) {
  {
    nrw::SqlCursor a(Open("SELECT A FROM T"));
    EXPECT_EQ(nrw::LiveDataSetCount(), 1);
    // The move hands over the data set without copying it: the source is empty, and the live count
    // would still be 1.
    nrw::SqlCursor b(std::move(a));
    EXPECT_FALSE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->RecordCount(), 4);
    // The new data set is made before the old one is given up, so both are alive for a moment; the
    // count is back to 1 once the assignment is done.
    b = nrw::SqlCursor(Open("SELECT A FROM T WHERE A > 2"));
    EXPECT_EQ(nrw::LiveDataSetCount(), 1) << "the replaced data set is freed";
    EXPECT_EQ((*b).RecordCount(), 2);
    b.Reset();
    EXPECT_FALSE(b);
    EXPECT_EQ(nrw::LiveDataSetCount(), 0);
    b.Reset();  // harmless when empty
    // Left filled on purpose. It is the only live data set when the scope ends, so the zero below
    // depends on its destructor.
    nrw::SqlCursor c(Open("SELECT A FROM T"));
  }
  EXPECT_EQ(nrw::LiveDataSetCount(), 0) << "a cursor going out of scope frees its data set";
  try {
    nrw::SqlCursor d(Open("SELECT A FROM T"));
    d->FieldByName("nada");
    ADD_FAILURE() << "no error";
  } catch (const nrw::DatabaseError&) {
  }
  EXPECT_EQ(nrw::LiveDataSetCount(), 0) << "also when a read raises";
}

}  // namespace

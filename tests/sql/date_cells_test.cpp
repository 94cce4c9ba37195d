// Cells of SQLite results as stored values: date texts in every form the
// reading accepts or refuses, and cells loaded into columns of another
// storage than the statement's kind.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "nrw/datetime.h"
#include "platform/data/mem_data_set.h"
#include "sql_test_support.h"

namespace {

// A date and time of day, as EncodeDateTime takes them.
struct When {
  int year, month, day, hour = 0, minute = 0, second = 0, ms = 0;
};

struct DateCase {
  const char* stored;        // the text in the DATE column
  std::optional<When> date;  // the date read; none: null
  bool refused = false;      // not a date: the statement fails
};

const DateCase kDateCases[] = {
    {"2024-03-05", When{2024, 3, 5}},
    {"2024-02-29", When{2024, 2, 29}},
    {"2000-02-29", When{2000, 2, 29}},
    {"1899-12-30", When{1899, 12, 30}},
    {"1899-12-29", When{1899, 12, 29}},
    {"0001-01-01", When{1, 1, 1}},
    {"9999-12-31", When{9999, 12, 31}},
    {" 2024-03-05", When{2024, 3, 5}},
    {"2024-03-05\t", When{2024, 3, 5}},
    {"\n2024-03-05\r", When{2024, 3, 5}},
    {"2024-03-05 10:20", When{2024, 3, 5, 10, 20, 0, 0}},
    {"2024-03-05T10:20:30.5", When{2024, 3, 5, 10, 20, 30, 500}},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {" \t\r\n", std::nullopt},
    {"2023-02-29", std::nullopt, true},
    {"1900-02-29", std::nullopt, true},
    {"2024-13-01", std::nullopt, true},
    {"2024-00-10", std::nullopt, true},
    {"2024-04-31", std::nullopt, true},
    {"0000-01-01", std::nullopt, true},
    {"2024-03-0a", std::nullopt, true},
    {"2024/03/05", std::nullopt, true},
    {"2024-3-05x", std::nullopt, true},
    {"20240-3-05", std::nullopt, true},
    {"2024-03-05x", std::nullopt, true},
    {"x2024-03-05", std::nullopt, true},
    {"2024-03-05 25:00", std::nullopt, true},
    {" x", std::nullopt, true},
};

class DateCells : public sqltest::DatabaseTest {};

TEST_F(DateCells, DateTextsReadAsDatesNullsOrFailNamingTheCell) {
  OpenWith("CREATE TABLE F (K INTEGER, DIA DATE);");
  for (const DateCase& c : kDateCases) {
    SCOPED_TRACE(std::string("stored: '") + c.stored + "'");
    Exec(std::string("DELETE FROM F; INSERT INTO F VALUES (1, '") + c.stored + "');");
    if (c.refused) {
      EXPECT_THROW_MSG(Run("SELECT DIA FROM F"), nrw::DatabaseError,
                       std::string("Statement 'SELECT DIA FROM F': column 'DIA' (row 1) holds '") +
                           c.stored +
                           "', which is not a date (dates are stored as ISO text, yyyy-mm-dd)");
      continue;
    }
    sqltest::Owned ds(Run("SELECT DIA FROM F"));
    ASSERT_EQ(ds->RecordCount(), 1);
    if (!c.date) {
      EXPECT_TRUE(ds->FieldByName("DIA").IsNull());
    } else {
      ASSERT_FALSE(ds->FieldByName("DIA").IsNull());
      const When& w = *c.date;
      EXPECT_EQ(ds->FieldByName("DIA").AsDateTime(),
                nrw::EncodeDateTime(w.year, w.month, w.day, w.hour, w.minute, w.second, w.ms));
    }
  }
}

TEST_F(DateCells, EachRowReadsItsOwnDatesWhereRowsRepeatOrChangeThem) {
  OpenWith(
      "CREATE TABLE F (K INTEGER, A DATE, B DATE);"
      "INSERT INTO F VALUES (1, '2024-03-05', '2024-03-05'), (2, '2024-03-05', '2024-03-06'),"
      " (3, '2024-03-06', '2024-03-06'), (4, '1024-03-06', '2024-03-05'),"
      " (5, '2024-03-05', ' 2024-03-05'), (6, '2024-03-05', NULL);");
  const When expected[][2] = {{{2024, 3, 5}, {2024, 3, 5}}, {{2024, 3, 5}, {2024, 3, 6}},
                              {{2024, 3, 6}, {2024, 3, 6}}, {{1024, 3, 6}, {2024, 3, 5}},
                              {{2024, 3, 5}, {2024, 3, 5}}};
  for (int run = 0; run < 2; ++run) {  // a statement run again reads its rows as the first time
    sqltest::Owned ds(Run("SELECT A, B FROM F ORDER BY K"));
    ASSERT_EQ(ds->RecordCount(), 6);
    for (const auto& row : expected) {
      for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(ds->Fields(c).AsDateTime(), nrw::EncodeDate(row[c].year, row[c].month, row[c].day))
            << "row " << ds->RecNo() << " column " << c;
      }
      ds->Next();
    }
    EXPECT_EQ(ds->Fields(0).AsDateTime(), nrw::EncodeDate(2024, 3, 5));
    EXPECT_TRUE(ds->Fields(1).IsNull());
  }
  // A date that is not one fails after rows of valid dates of the same form.
  Exec("INSERT INTO F VALUES (7, '2024-03-05', '2024-02-30');");
  EXPECT_THROW_MSG(Run("SELECT A, B FROM F ORDER BY K"), nrw::DatabaseError,
                   "Statement 'SELECT A, B FROM F ORDER BY K': column 'B' (row 7) holds "
                   "'2024-02-30', which is not a date (dates are stored as ISO text, yyyy-mm-dd)");
}

// A database of UTF-16 texts reads the same dates and texts, repeated or
// not, as one of UTF-8 texts.
TEST_F(DateCells, DatesAndTextsOfAUtf16DatabaseReadAsTheirUtf8Texts) {
  OpenWith(
      "PRAGMA encoding = 'UTF-16le';"
      "CREATE TABLE F (K INTEGER, A DATE, T TEXT);"
      "INSERT INTO F VALUES (1, '2024-03-05', 'João'), (2, '2024-03-05', 'João'),"
      " (3, '2024-03-06', 'Márcia Simões'), (4, '2024-03-06', ''), (5, ' 2024-03-06', 'x');");
  sqltest::Owned enc(Run("PRAGMA encoding"));
  ASSERT_EQ(enc->Fields(0).AsString(), "UTF-16le");
  sqltest::Owned ds(Run("SELECT A, T FROM F ORDER BY K"));
  const struct {
    int day;
    const char* text;
  } kRows[] = {{5, "João"}, {5, "João"}, {6, "Márcia Simões"}, {6, ""}, {6, "x"}};
  ASSERT_EQ(ds->RecordCount(), 5);
  for (const auto& row : kRows) {
    EXPECT_EQ(ds->Fields(0).AsDateTime(), nrw::EncodeDate(2024, 3, row.day)) << "row " << ds->RecNo();
    EXPECT_EQ(ds->Fields(1).AsString(), row.text) << "row " << ds->RecNo();
    ds->Next();
  }
}

TEST_F(DateCells, DatesBindAsTheirIsoTextWhetherTheyRepeatOrChange) {
  OpenWith("CREATE TABLE F (K INTEGER);");
  // More dates than the connection keeps the texts of, repeated in turns,
  // each bound through two statements.
  const nrw::TDateTime dates[] = {
      nrw::EncodeDate(2024, 3, 5), nrw::EncodeDate(2024, 3, 6),
      nrw::EncodeDateTime(2024, 3, 5, 10, 20, 30, 0), nrw::EncodeDate(1999, 12, 31),
      nrw::EncodeDateTime(2024, 3, 5, 0, 0, 0, 1), nrw::TDateTime(0.0), nrw::EncodeDate(2024, 2, 29)};
  const int order[] = {0, 0, 1, 0, 2, 3, 4, 5, 6, 0, 6, 1, 2, 2, 5, 4, 3, 0};
  for (int i : order) {
    SCOPED_TRACE(nrw::DateToISO(dates[i]));
    sqltest::Owned one(Run("SELECT :A AS A", {dates[i]}));
    EXPECT_EQ(one->Fields(0).AsString(), nrw::DateToISO(dates[i]));
    sqltest::Owned two(Run("SELECT :A AS A, :B AS B", {dates[(i + 1) % 7], dates[i]}));
    EXPECT_EQ(two->Fields(0).AsString(), nrw::DateToISO(dates[(i + 1) % 7]));
    EXPECT_EQ(two->Fields(1).AsString(), nrw::DateToISO(dates[i]));
  }
}

TEST_F(DateCells, ReloadIntoColumnsOfOtherStorageConvertsEachCell) {
  OpenWith(
      "CREATE TABLE V (N INTEGER, D DATE, T TEXT);"
      "INSERT INTO V VALUES (5, '2024-03-05', 'um'), (0, '2024-03-06', 'dois'),"
      " (NULL, NULL, NULL);");
  auto statement = nrw::DefaultConnection()->Prepare(
      "SELECT N, D, T FROM V ORDER BY N IS NULL, N DESC", "reloaded");
  // A Boolean column takes the integers as true or false; a Text column
  // takes a date column's text as it is.
  nrw::MemDataSet rows({{"N", nrw::FieldType::Boolean},
                        {"D", nrw::FieldType::Text},
                        {"T", nrw::FieldType::Text}});
  statement->Reload(rows, -1);
  ASSERT_EQ(rows.RecordCount(), 3);
  rows.First();
  EXPECT_EQ(rows.Fields(0).AsString(), nrw::Variant(true).AsString());
  EXPECT_EQ(rows.Fields(0).AsInteger(), 1);
  EXPECT_EQ(rows.Fields(1).AsString(), "2024-03-05");
  EXPECT_EQ(rows.Fields(2).AsString(), "um");
  rows.Next();
  EXPECT_EQ(rows.Fields(0).AsInteger(), 0);
  EXPECT_EQ(rows.Fields(2).AsString(), "dois");
  rows.Next();
  EXPECT_TRUE(rows.Fields(0).IsNull());
  EXPECT_TRUE(rows.Fields(1).IsNull());
  EXPECT_TRUE(rows.Fields(2).IsNull());
}

}  // namespace

// Rows of one data set copied into another a run at a time (AppendRows) and
// a data set's rows dumped and restored whole (DumpRows / RestoreRows):
// every type, nulls apart from empty texts, texts shared by consecutive rows
// and across the copy's edges, a column map with holes, and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nrw/exception.h"
#include "platform/data/mem_data_set.h"
#include "support/gtest_extra.h"
#include "table_data_set.h"

namespace {

using nrw::ColumnDef;
using nrw::FieldType;
using nrw::MemDataSet;
using nrw::Variant;
using nrw::test::Row;

// Tables of these six columns are copied in runs, or dumped to bytes and restored, and the results
// are compared cell by cell as text. Table makes the source rows, LoadRows puts them into a data
// set the ordinary way, and Cells flattens any data set for comparison. Copies need an open load
// on the target, whereas RestoreRows is called without one and replaces the rows already there. A
// refused copy throws, while refused bytes make RestoreRows return false.
const std::vector<ColumnDef> kColumns = {{"I", FieldType::Integer}, {"F", FieldType::Float},
                                         {"D", FieldType::DateTime}, {"T", FieldType::Text},
                                         {"B", FieldType::Boolean},  {"U", FieldType::Text}};

// Each nullable column has its own null period, so nulls fall on different rows. T changes every
// four rows, with an empty text at rows 4, 22 and 31; row 13 would be empty too, but its null
// comes first. U is never null and changes every ten rows.
std::vector<Row> Table() {
  std::vector<Row> rows;
  for (int i = 0; i < 40; ++i) {
    rows.push_back({i % 7 == 0 ? Variant() : Variant(int64_t{i} * 1000003 - 5),
                    i % 5 == 0 ? Variant() : Variant(i / 3.0),
                    i % 11 == 0 ? Variant() : Variant(nrw::TDateTime(45000.25 + i)),
                    // Runs of equal texts, an empty text and a null among them.
                    i % 13 == 0 ? Variant() : Variant(i % 9 == 4 ? std::string() : "t" + std::to_string(i / 4)),
                    i % 17 == 0 ? Variant() : Variant(i % 2 == 0),
                    Variant(std::string("ç") + std::to_string(i / 10))});
  }
  return rows;
}

// Every cell as text with its type, or <null>.
std::vector<std::string> Cells(MemDataSet& ds) {
  // The type number after the bar keeps an empty text apart from a null and shows a cell stored
  // under the wrong type. The walk moves the cursor to the end.
  std::vector<std::string> cells;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    for (int c = 0; c < ds.FieldCount(); ++c) {
      const nrw::TField& f = ds.Fields(c);
      cells.push_back(f.IsNull() ? "<null>"
                                 : f.AsVariant().AsString() + "|" +
                                       std::to_string(static_cast<int>(f.AsVariant().Type())));
    }
  }
  return cells;
}

std::vector<std::string> CellsOf(const std::vector<ColumnDef>& columns, const std::vector<Row>& rows) {
  MemDataSet ds(columns);
  nrw::test::LoadRows(ds, rows);
  return Cells(ds);
}

TEST(RowsCopy, RunsAppendedInPiecesAreTheRowsAsLoaded) {
  MemDataSet from(kColumns);
  nrw::test::LoadRows(from, Table());
  const std::vector<std::string> expected = Cells(from);
  // The position is the target column and the value is the source column.
  const std::vector<int> same = {0, 1, 2, 3, 4, 5};
  // Pieces that cut runs of equal texts at every place.
  for (size_t piece : {1u, 3u, 4u, 7u, 40u}) {
    SCOPED_TRACE(piece);
    MemDataSet to(kColumns);
    to.BeginLoad();
    // The last piece is cut to what remains: with pieces of 7, the one at row 35 has 5 rows.
    for (size_t at = 0; at < 40; at += piece) to.AppendRows(from, same, at, std::min<size_t>(piece, 40 - at));
    to.EndLoad();
    EXPECT_EQ(Cells(to), expected);
  }
}

TEST(RowsCopy, ColumnsAreTakenByTheMapAndTheOthersAreNull) {
  const std::vector<Row> table = Table();
  MemDataSet from(kColumns);
  nrw::test::LoadRows(from, table);
  // To: U, T, a column of nulls, I, and one past the map's end.
  const std::vector<ColumnDef> columns = {{"U", FieldType::Text}, {"T", FieldType::Text},
                                          {"N", FieldType::Float}, {"I", FieldType::Integer},
                                          {"X", FieldType::Text}};
  MemDataSet to(columns);
  to.BeginLoad();
  to.AppendRow();  // a row set by hand before the copied ones
  // The same text as U has in the first copied row, so equal texts meet at the edge between the
  // two ways of loading.
  to.SetText(0, "ç0");
  // Takes 30 rows from source row 2 on. The -1 leaves N null, and X, which has no entry in the
  // map, is null as well.
  to.AppendRows(from, {5, 3, -1, 0}, 2, 30);
  to.AppendRow();
  to.SetText(1, "after");
  to.EndLoad();
  std::vector<Row> rows = {{Variant(std::string("ç0")), Variant(), Variant(), Variant(), Variant()}};
  for (size_t r = 2; r < 32; ++r)
    rows.push_back({table[r][5], table[r][3], Variant(), table[r][0], Variant()});
  rows.push_back({Variant(), Variant(std::string("after")), Variant(), Variant(), Variant()});
  EXPECT_EQ(Cells(to), CellsOf(columns, rows));
}

TEST(RowsCopy, CopiesThatCannotBeMadeAreRefused) {
  MemDataSet from(kColumns);
  nrw::test::LoadRows(from, Table());
  MemDataSet to({{"I", FieldType::Integer}, {"T", FieldType::Text}});
  EXPECT_THROW_MSG(to.AppendRows(from, {0, 3}, 0, 1), nrw::DatabaseError,
                   "Data set: AppendRows outside BeginLoad/EndLoad");
  to.BeginLoad();
  // Column 1 is a Float and cannot go into a Text column; column 9 below does not exist and gives
  // the same message.
  EXPECT_THROW_MSG(to.AppendRows(from, {0, 1}, 0, 1), nrw::DatabaseError,
                   "Column 'T': rows of another column or type cannot be copied into it");
  EXPECT_THROW_MSG(to.AppendRows(from, {0, 9}, 0, 1), nrw::DatabaseError,
                   "Column 'T': rows of another column or type cannot be copied into it");
  // Rows 35 to 40 counted from 0, one more than the 40 rows have. The message counts from 1.
  EXPECT_THROW_MSG(to.AppendRows(from, {0, 3}, 35, 6), nrw::DatabaseError,
                   "Rows 36 to 41 are not among the 40 rows to copy");
  to.EndLoad();
  EXPECT_EQ(to.RecordCount(), 0) << "a refused copy adds no row";
}

TEST(RowsDump, RestoredRowsAreTheRowsDumped) {
  MemDataSet from(kColumns);
  nrw::test::LoadRows(from, Table());
  // DumpRows appends to the string, so the dump starts after these six characters.
  std::string bytes = "prefix";
  from.DumpRows(bytes);
  MemDataSet to(kColumns);
  nrw::test::LoadRows(to, {Row(6, Variant(int64_t{1}))});  // rows before are replaced
  ASSERT_TRUE(to.RestoreRows(std::string_view(bytes).substr(6)));
  EXPECT_EQ(Cells(to), Cells(from));
  EXPECT_EQ(to.RecordCount(), 40);

  MemDataSet none(kColumns);
  none.BeginLoad();
  none.EndLoad();
  std::string empty;
  // Even a dump without rows has some bytes, since RestoreRows refuses an empty string.
  none.DumpRows(empty);
  ASSERT_TRUE(to.RestoreRows(empty));
  EXPECT_EQ(to.RecordCount(), 0);
}

TEST(RowsDump, BytesThatAreNotADumpOfTheseColumnsAreRefused) {
  MemDataSet from(kColumns);
  nrw::test::LoadRows(from, Table());
  std::string bytes;
  from.DumpRows(bytes);
  MemDataSet to(kColumns);
  // Nothing at all, a few bytes, half the dump, and all but its last byte.
  for (size_t cut : {size_t{0}, size_t{3}, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(to.RestoreRows(std::string_view(bytes).substr(0, cut)));
    EXPECT_EQ(to.RecordCount(), 0);
  }
  EXPECT_FALSE(to.RestoreRows(bytes + "x")) << "bytes after the dump";
  // The names and their order are the same; only the type of T differs.
  MemDataSet other({{"I", FieldType::Integer}, {"F", FieldType::Float},
                    {"D", FieldType::DateTime}, {"T", FieldType::Integer},
                    {"B", FieldType::Boolean}, {"U", FieldType::Text}});
  EXPECT_FALSE(other.RestoreRows(bytes)) << "a column of another type";
  MemDataSet fewer({{"I", FieldType::Integer}});
  EXPECT_FALSE(fewer.RestoreRows(bytes)) << "other columns";
}

}  // namespace

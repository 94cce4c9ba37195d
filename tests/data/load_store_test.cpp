// A loader writing the cells of a MemDataSet straight into its column store.
#include <gtest/gtest.h>

#include "nrw/exception.h"
#include "platform/data/column_store.h"
#include "platform/data/mem_data_set.h"
#include "support/gtest_extra.h"

namespace nrw {
namespace {

// Cells are written by column number through the store that LoadStore hands out, then read back
// through the data set's fields. The load runs in a fixed order: BeginLoad, LoadStore, a new row,
// the cells of that row, EndLoad. The setters take no row number, so they write to the row
// appended last. The store reference is fetched once and serves for the rows appended after it.
TEST(LoadStore, CellsWrittenIntoTheStoreReadThroughTheFields) {
  MemDataSet ds({{"N", FieldType::Integer}, {"V", FieldType::Float}, {"D", FieldType::DateTime},
                 {"T", FieldType::Text}});
  ds.BeginLoad();
  data::ColumnStore& store = ds.LoadStore();
  ds.AppendRow();
  store.SetInt(0, 7);
  store.SetReal(1, 2.5);
  store.SetReal(2, 45000.0);
  store.SetText(3, "um");
  ds.AppendRow();
  store.SetInt(0, -3);
  // Columns 1 and 2 of this row are not written and column 3 is set to null; all three read back
  // as null.
  store.SetNull(3);
  ds.EndLoad();

  ASSERT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(ds.Fields(0).AsInteger(), 7);
  EXPECT_EQ(ds.Fields(1).AsFloat(), 2.5);
  EXPECT_EQ(ds.Fields(2).AsDateTime(), TDateTime(45000.0));
  EXPECT_EQ(ds.Fields(3).AsString(), "um");
  ds.Next();
  EXPECT_EQ(ds.Fields(0).AsInteger(), -3);
  EXPECT_TRUE(ds.Fields(1).IsNull());
  EXPECT_TRUE(ds.Fields(2).IsNull());
  EXPECT_TRUE(ds.Fields(3).IsNull());
}

// A copy of the last row has its cells, nulls among them; a cell set in the
// copy leaves the row it came from as it was.
TEST(LoadStore, ACopyOfTheLastRowHasItsCells) {
  MemDataSet ds({{"N", FieldType::Integer}, {"V", FieldType::Float}, {"D", FieldType::DateTime},
                 {"T", FieldType::Text}, {"B", FieldType::Boolean}, {"U", FieldType::Text}});
  ds.BeginLoad();
  data::ColumnStore& store = ds.LoadStore();
  ds.AppendRow();
  store.SetInt(0, 7);
  store.SetReal(2, 45000.5);
  store.SetText(3, "recibo");
  // A Boolean cell is written as an integer: 1 reads back as "True".
  store.SetInt(4, 1);
  store.AppendCopyOfLast();
  store.SetText(3, "total");
  store.SetReal(1, -1.25);
  store.AppendCopyOfLast();
  store.SetNull(0);
  ds.EndLoad();

  ASSERT_EQ(ds.RecordCount(), 3);
  // Column 5 is never written and stays null through both copies.
  const std::vector<std::vector<std::string>> expected = {
      {"7", "<null>", "45000.5", "recibo", "True", "<null>"},
      {"7", "-1,25", "45000.5", "total", "True", "<null>"},
      {"<null>", "-1,25", "45000.5", "total", "True", "<null>"}};
  for (const std::vector<std::string>& row : expected) {
    for (int c = 0; c < ds.FieldCount(); ++c) {
      const TField& f = ds.Fields(c);
      // std::to_string gives "45000.500000" for the date, and its first seven characters are
      // "45000.5".
      const std::string cell =
          f.IsNull() ? "<null>" : (c == 2 ? std::to_string(f.AsDateTime().value).substr(0, 7) : f.AsString());
      EXPECT_EQ(cell, row[static_cast<size_t>(c)]) << "row " << ds.RecNo() << " column " << c;
    }
    ds.Next();
  }
}

TEST(LoadStore, OutsideALoadIsAnError) {
  MemDataSet ds({{"N", FieldType::Integer}});
  EXPECT_THROW_MSG(ds.LoadStore(), DatabaseError,
                   "Data set: LoadStore outside BeginLoad/EndLoad");
  ds.BeginLoad();
  ds.EndLoad();
  EXPECT_THROW_MSG(ds.LoadStore(), DatabaseError,
                   "Data set: LoadStore outside BeginLoad/EndLoad");
}

}  // namespace
}  // namespace nrw

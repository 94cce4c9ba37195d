// The client data set view of MemDataSet: indexes on several columns, key
// ranges keyed in the callers' forms, navigation inside a range, reloads.
#include <gtest/gtest.h>

#include "nrw/exception.h"
#include "support/gtest_extra.h"
#include "tests/data/table_data_set.h"

namespace nrw {
namespace {

using test::Date;
using test::MakeDataSet;
using test::MessageOf;
using test::Walk;

// The order of the names is the order of comparison: company, then date, then SEQ. Range keys are
// matched to these columns by position.
constexpr const char* kIndex = "CodigoEmpresa;DataInicialFerias;SEQ";

// SEQ is a text on purpose: its order is bytewise, which puts "10" before "9". The column order
// must match that of the values in Rows().
std::vector<ColumnDef> Columns() {
  return {{"Label", FieldType::Text},
          {"CodigoEmpresa", FieldType::Integer},
          {"DataInicialFerias", FieldType::DateTime},
          {"SEQ", FieldType::Text},
          {"Valor", FieldType::Float}};
}

// Rows in load order; the labels tell them apart.
std::vector<test::Row> Rows() {
  // The rows cover the sorting edge cases: e and i are equal in the three index columns and show
  // whether the sort is stable, d has a null date, and g and h hold "10" and "9".
  return {{"a", 2, Date(2024, 7, 1), "01", 10.0},
          {"b", 1, Date(2024, 7, 1), "02", 20.0},
          {"c", 1, Date(2024, 1, 15), "01", 30.0},
          {"d", 1, Variant(), "01", 40.0},
          {"e", 1, Date(2024, 7, 1), "01", 50.0},
          {"f", 2, Date(2024, 1, 15), "01", 60.0},
          {"g", 1, Date(2024, 7, 1), "10", 70.0},
          {"h", 1, Date(2024, 7, 1), "9", 80.0},
          {"i", 1, Date(2024, 7, 1), "01", 90.0}};
}

// The framework builds a new fixture object for each test, so an index, range or reload left by
// one test does not reach the next.
class ClientDataSetTest : public testing::Test {
 protected:
  ClientDataSetTest() : data_(MakeDataSet(Columns(), Rows())) {}
  std::string Labels() {
    // Rewinds first, so the result does not depend on where the test left the cursor.
    data_->First();
    return Walk(*data_, "Label");
  }
  std::unique_ptr<MemDataSet> data_;
};

// ------------------------------------------------------------------- index

struct IndexCase {
  // An empty text means no index, which gives the load order back.
  const char* names;
  const char* labels;
};

// With the three-column index, company 1 comes first: d for its null date, c for January, then the
// July rows by SEQ, where e and i tie on "01" and keep their load order before b, g and h. Company
// 2 follows with f and a. Names match without regard to case or surrounding blanks, and a trailing
// semicolon is harmless.
TEST_F(ClientDataSetTest, IndexSortsStablyNullsFirstTextsBytewise) {
  static const IndexCase kCases[] = {
      {"", "a b c d e f g h i"},
      {kIndex, "d c e i b g h f a"},
      {"codigoempresa; datainicialferias ;seq", "d c e i b g h f a"},
      {"SEQ", "a c d e f i b g h"},  // "10" < "9": bytewise
      {"DataInicialFerias", "d c f a b e g h i"},
      {"Valor", "a b c d e f g h i"},
      {"CodigoEmpresa;", "b c d e g h i a f"},
  };
  for (const IndexCase& c : kCases) {
    data_->SetIndexFieldNames(c.names);
    // The names come back as they were given, blanks and case included, not as the columns spell
    // them.
    EXPECT_EQ(data_->GetIndexFieldNames(), c.names);
    EXPECT_EQ(data_->RecNo(), 1) << c.names;
    EXPECT_EQ(Walk(*data_, "Label"), c.labels) << c.names;
  }
}

// The names must be resolved before the current index is touched: CodigoEmpresa is found and Nope
// is not, and the SEQ order still stands afterwards.
TEST_F(ClientDataSetTest, IndexOnAnUnknownColumnNamesItAndKeepsTheOldIndex) {
  data_->SetIndexFieldNames("SEQ");
  EXPECT_EQ(MessageOf<DatabaseError>([&] { data_->SetIndexFieldNames("CodigoEmpresa;Nope"); }),
            "Index 'CodigoEmpresa;Nope': field 'Nope' not found");
  EXPECT_EQ(data_->GetIndexFieldNames(), "SEQ");
  EXPECT_EQ(Labels(), "a c d e f i b g h");
}

// ------------------------------------------------------------------ ranges

struct RangeCase {
  const char* name;
  VariantArray start;
  VariantArray end;
  const char* labels;
};

// Both ends are inclusive. Fewer keys than index columns compare just the leading ones, so {1}
// takes the seven rows of company 1 whatever their date. A key is converted but not rounded to
// fit: 1.5 on an integer column matches nothing. A start after the end gives an empty range, not
// an error.
TEST_F(ClientDataSetTest, RangeKeysAreConvertedToTheColumnType) {
  const RangeCase kCases[] = {
      {"date as short-date text", {1, "01/07/2024"}, {1, "01/07/2024"}, "e i b g h"},
      {"date as TDateTime", {1, Date(2024, 7, 1)}, {1, Date(2024, 7, 1)}, "e i b g h"},
      {"date as ISO text", {1, "2024-07-01"}, {1, "2024-07-01"}, "e i b g h"},
      {"integer as text", {"1", "01/07/2024"}, {" 1 ", "01/07/2024"}, "e i b g h"},
      {"integer as double", {1.0, "01/07/2024"}, {1.0, "01/07/2024"}, "e i b g h"},
      {"three columns", {1, "01/07/2024", "01"}, {1, "01/07/2024", "01"}, "e i"},
      {"first column only", {1}, {1}, "d c e i b g h"},
      {"two companies", {1}, {2}, "d c e i b g h f a"},
      {"between two dates", {1, "15/01/2024"}, {1, "01/07/2024"}, "c e i b g h"},
      {"second company", {2, "15/01/2024"}, {2, "15/01/2024"}, "f"},
      {"null date", {1, Variant()}, {1, Variant()}, "d"},
      {"no such company", {3}, {3}, ""},
      {"no such date", {1, "02/07/2024"}, {1, "02/07/2024"}, ""},
      {"fraction on an integer column", {1.5}, {1.5}, ""},
      {"start after end", {2}, {1}, ""},
  };
  data_->SetIndexFieldNames(kIndex);
  for (const RangeCase& c : kCases) {
    data_->SetRange(c.start, c.end);
    EXPECT_EQ(Walk(*data_, "Label"), c.labels) << c.name;
  }
}

// A moment stored as a fraction of a day may differ slightly from one computed another way, so
// keys match with a tolerance. The rows lie 2 ms apart: a key 0.4 ms off still finds x, and one
// halfway at 1 ms finds neither.
TEST(ClientDataSet, DateTimeKeysMatchWithinHalfAMillisecond) {
  const TDateTime at = EncodeDateTime(2024, 7, 1, 13, 45, 30, 250);
  const double ms = 1.0 / 86400000.0;
  auto data = MakeDataSet({{"Label", FieldType::Text}, {"Momento", FieldType::DateTime}},
                          {{"x", at}, {"y", TDateTime(at.value + 2 * ms)}});
  data->SetIndexFieldNames("Momento");
  struct Case {
    double offset_ms;
    const char* labels;
  };
  static const Case kCases[] = {{0.0, "x"}, {0.4, "x"}, {-0.4, "x"}, {1.0, ""}, {2.0, "y"}};
  for (const Case& c : kCases) {
    const Variant key(TDateTime(at.value + c.offset_ms * ms));
    data->SetRange({key}, {key});
    EXPECT_EQ(Walk(*data, "Label"), c.labels) << c.offset_ms << " ms";
  }
}

// Inside a range, counts, record numbers and both ends refer to the range alone, so e is record 1
// although it is third in the index order.
TEST_F(ClientDataSetTest, NavigationAndRecordNumbersAreTheRanges) {
  data_->SetIndexFieldNames(kIndex);
  data_->SetRange({1, "01/07/2024"}, {1, "01/07/2024"});  // e i b g h
  TField& label = data_->FieldByName("Label");
  EXPECT_EQ(data_->RecordCount(), 5);
  EXPECT_FALSE(data_->IsEmpty());
  EXPECT_EQ(data_->RecNo(), 1);
  EXPECT_TRUE(data_->Bof());
  EXPECT_EQ(label.AsString(), "e");
  data_->SetRecNo(4);
  EXPECT_EQ(label.AsString(), "g");
  data_->Next();
  EXPECT_EQ(data_->RecNo(), 5);
  // Standing on the last record is not yet the end; Eof takes one more Next, which leaves record 5
  // current.
  EXPECT_FALSE(data_->Eof());
  data_->Next();  // the data set has rows after the range; the range ends here
  EXPECT_TRUE(data_->Eof());
  EXPECT_EQ(data_->RecNo(), 5);
  EXPECT_EQ(label.AsString(), "h");
  data_->First();
  data_->Prior();
  EXPECT_TRUE(data_->Bof());
  EXPECT_EQ(label.AsString(), "e");
  EXPECT_EQ(MessageOf<DatabaseError>([&] { data_->SetRecNo(6); }),
            "Record number 6 is out of range (1..5)");
}

// An empty range is at its beginning and its end at once, and its record number is 0. Reading a
// field then throws instead of returning a value from a row outside the range.
TEST_F(ClientDataSetTest, EmptyRangeHasNoCurrentRecord) {
  data_->SetIndexFieldNames(kIndex);
  data_->SetRange({3}, {3});
  EXPECT_TRUE(data_->IsEmpty());
  EXPECT_TRUE(data_->Eof());
  EXPECT_TRUE(data_->Bof());
  EXPECT_EQ(data_->RecordCount(), 0);
  EXPECT_EQ(data_->RecNo(), 0);
  EXPECT_THROW(data_->FieldByName("Label").AsString(), DatabaseError);
  data_->CancelRange();
  EXPECT_EQ(data_->RecordCount(), 9);
  EXPECT_EQ(data_->FieldByName("Label").AsString(), "d");
}

TEST_F(ClientDataSetTest, CancelRangeGoesBackToTheWholeDataSetOnItsFirstRecord) {
  data_->SetIndexFieldNames(kIndex);
  data_->SetRange({2}, {2});
  // Moves off the first record, so that the check for record 1 below shows a real return.
  data_->Next();
  data_->CancelRange();
  EXPECT_EQ(data_->RecordCount(), 9);
  EXPECT_EQ(data_->RecNo(), 1);
  EXPECT_FALSE(data_->Eof());
  EXPECT_EQ(Walk(*data_, "Label"), "d c e i b g h f a");
}

// The second range is taken from the whole data set. Narrowing the first would leave nothing, as
// no row belongs to both companies.
TEST_F(ClientDataSetTest, ANewRangeReplacesThePreviousOne) {
  data_->SetIndexFieldNames(kIndex);
  data_->SetRange({1}, {1});
  data_->SetRange({2}, {2});
  EXPECT_EQ(Walk(*data_, "Label"), "f a");
}

// A range is defined by the columns of its index, so it cannot outlive a change of index.
TEST_F(ClientDataSetTest, SettingAnIndexCancelsTheRange) {
  data_->SetIndexFieldNames(kIndex);
  data_->SetRange({2}, {2});
  data_->SetIndexFieldNames("SEQ");
  EXPECT_EQ(data_->RecordCount(), 9);
  EXPECT_EQ(Walk(*data_, "Label"), "a c d e f i b g h");
}

// Keys are checked and converted before the range is replaced. After the failed calls the range of
// company 2 is still in force, with its two rows.
TEST_F(ClientDataSetTest, RangeErrorsNameTheCauseAndChangeNothing) {
  EXPECT_EQ(MessageOf<DatabaseError>([&] { data_->SetRange({1}, {1}); }),
            "SetRange: the data set has no index");
  data_->SetIndexFieldNames(kIndex);
  data_->SetRange({2}, {2});
  EXPECT_EQ(MessageOf<DatabaseError>([&] { data_->SetRange({1, 2, 3, 4}, {1}); }),
            "SetRange: 4 key values for the 3 columns of index "
            "'CodigoEmpresa;DataInicialFerias;SEQ'");
  EXPECT_EQ(MessageOf<ConvertError>([&] { data_->SetRange({1, "abc"}, {1, "abc"}); }),
            "Range key for column 'DataInicialFerias': 'abc' is not a valid date");
  const std::string integer = MessageOf<ConvertError>([&] { data_->SetRange({"x"}, {"x"}); });
  // Only the start of the message is compared, so the wording of the integer conversion may change
  // without breaking this test.
  EXPECT_EQ(integer.rfind("Range key for column 'CodigoEmpresa': ", 0), 0u) << integer;
  EXPECT_EQ(data_->RecordCount(), 2);
  EXPECT_EQ(Walk(*data_, "Label"), "f a");
}

// ------------------------------------------------------------------ reload

TEST_F(ClientDataSetTest, ReloadKeepsTheIndexAndCancelsTheRange) {
  data_->SetIndexFieldNames(kIndex);
  data_->SetRange({1}, {1});
  data_->Next();
  // The new rows are sorted by the kept index: s precedes q because "00" comes before "01" on the
  // same date, then r and p follow by date. The old range for company 1 would have hidden those
  // two.
  test::LoadRows(*data_, {{"p", 3, Date(2024, 2, 1), "01", 1.0},
                          {"q", 1, Date(2024, 3, 1), "01", 2.0},
                          {"r", 3, Date(2024, 1, 1), "01", 3.0},
                          {"s", 1, Date(2024, 3, 1), "00", 4.0}});
  EXPECT_EQ(data_->GetIndexFieldNames(), kIndex);
  EXPECT_EQ(data_->RecordCount(), 4);
  EXPECT_EQ(data_->RecNo(), 1);
  EXPECT_FALSE(data_->Eof());
  EXPECT_EQ(Walk(*data_, "Label"), "s q r p");
  data_->SetRange({3}, {3});
  EXPECT_EQ(Walk(*data_, "Label"), "r p");
}

// The index survives a load without rows, so a later SetRange is accepted and finds nothing, where
// a data set without an index would raise an error.
TEST_F(ClientDataSetTest, ReloadWithNoRowsLeavesAnEmptyIndexedSet) {
  data_->SetIndexFieldNames(kIndex);
  test::LoadRows(*data_, {});
  EXPECT_TRUE(data_->IsEmpty());
  EXPECT_TRUE(data_->Eof());
  data_->SetRange({1}, {1});
  EXPECT_EQ(data_->RecordCount(), 0);
}

}  // namespace
}  // namespace nrw

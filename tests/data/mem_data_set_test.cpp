// MemDataSet as a plain data set: navigation, record numbers, column lookup
// and the conversions of its fields.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "nrw/exception.h"
#include "support/gtest_extra.h"
#include "tests/data/table_data_set.h"

namespace nrw {
namespace {

using test::Date;
using test::MakeDataSet;
using test::MessageOf;
using test::Row;
using test::TypeName;

// Small data sets are built in memory, moved through or read, and compared with exact values and
// messages. The navigation tests share this three-record table, while the conversion tests build
// one cell per case with OneCell and read it through a field. Fields belong to the data set and
// read its current record, so a test may take a field once and then move the cursor. The loading
// tests fill a MemDataSet directly, in the order BeginLoad, AppendRow, setters, EndLoad. Errors
// are checked by text, since the messages name the field, column or number concerned.
std::unique_ptr<MemDataSet> ThreeNames() {
  return MakeDataSet({{"Id", FieldType::Integer}, {"Nome", FieldType::Text}},
                     {{1, "ana"}, {2, "bruno"}, {3, "carla"}});
}

// ------------------------------------------------------------- navigation

enum class Move { First, Next, Prior, SetRecNo };

// One move and the state expected after it. The argument matters only for SetRecNo; the other
// moves carry 0 there.
struct NavigationStep {
  Move move;
  int arg;
  int recno;
  bool eof;
  bool bof;
  const char* name;
};

// The steps run on one cursor, so each row depends on those before it and cannot be reordered
// alone. Eof and Bof record a failed attempt to go further, not the position: Next onto record 3
// leaves Eof false, and the following Next sets it. Likewise Prior or SetRecNo arriving on record
// 1 leaves Bof false, whereas First sets it.
TEST(MemDataSet, NavigationKeepsRecNoEofAndBof) {
  static const NavigationStep kSteps[] = {
      {Move::First, 0, 1, false, true, "ana"},
      {Move::Next, 0, 2, false, false, "bruno"},
      {Move::Next, 0, 3, false, false, "carla"},
      {Move::Next, 0, 3, true, false, "carla"},  // past the last: stays there
      {Move::Next, 0, 3, true, false, "carla"},
      {Move::Prior, 0, 2, false, false, "bruno"},
      {Move::Prior, 0, 1, false, false, "ana"},
      {Move::Prior, 0, 1, false, true, "ana"},  // before the first: stays there
      {Move::Next, 0, 2, false, false, "bruno"},
      {Move::SetRecNo, 3, 3, false, false, "carla"},
      {Move::SetRecNo, 1, 1, false, false, "ana"},
      {Move::Next, 0, 2, false, false, "bruno"},
      {Move::First, 0, 1, false, true, "ana"},
  };
  auto data = ThreeNames();
  // Taken once before the loop, so the names also prove that the field follows the cursor at every
  // step.
  TField& nome = data->FieldByName("Nome");
  EXPECT_EQ(data->RecordCount(), 3);
  EXPECT_FALSE(data->IsEmpty());
  int step = 0;
  for (const NavigationStep& s : kSteps) {
    switch (s.move) {
      case Move::First: data->First(); break;
      case Move::Next: data->Next(); break;
      case Move::Prior: data->Prior(); break;
      case Move::SetRecNo: data->SetRecNo(s.arg); break;
    }
    EXPECT_EQ(data->RecNo(), s.recno) << "step " << step;
    EXPECT_EQ(data->Eof(), s.eof) << "step " << step;
    EXPECT_EQ(data->Bof(), s.bof) << "step " << step;
    EXPECT_EQ(nome.AsString(), s.name) << "step " << step;
    ++step;
  }
}

TEST(MemDataSet, ArrivesOnItsFirstRecord) {
  auto data = ThreeNames();
  EXPECT_EQ(data->RecNo(), 1);
  EXPECT_FALSE(data->Eof());
  EXPECT_EQ(test::Walk(*data, "Nome"), "ana bruno carla");
}

// With one record, Next can only set Eof and Prior can only set Bof, each clearing the other flag.
// The record stays readable while Eof is true, so the field still gives 7.
TEST(MemDataSet, SingleRecordIsBothFirstAndLast) {
  auto data = MakeDataSet({{"Id", FieldType::Integer}}, {{7}});
  EXPECT_FALSE(data->Eof());
  data->Next();
  EXPECT_TRUE(data->Eof());
  EXPECT_EQ(data->FieldByName("Id").AsInteger(), 7);
  data->Prior();
  EXPECT_FALSE(data->Eof());
  EXPECT_TRUE(data->Bof());
  EXPECT_EQ(data->RecNo(), 1);
}

// Record numbers start at 1, so with three records both 0 and 4 are refused.
TEST(MemDataSet, SetRecNoOutOfRangeNamesTheNumber) {
  auto data = ThreeNames();
  data->SetRecNo(2);
  EXPECT_EQ(MessageOf<DatabaseError>([&] { data->SetRecNo(4); }),
            "Record number 4 is out of range (1..3)");
  EXPECT_EQ(MessageOf<DatabaseError>([&] { data->SetRecNo(0); }),
            "Record number 0 is out of range (1..3)");
  EXPECT_EQ(data->RecNo(), 2);  // a refused move leaves the cursor alone
}

// Without records both flags are true and RecNo is 0. The three moves are accepted and change
// nothing, but reading a cell or setting a record number throws.
TEST(MemDataSet, EmptyDataSetIsAtBothEndsAndHasNoCurrentRecord) {
  auto data = MakeDataSet({{"Id", FieldType::Integer}}, {});
  EXPECT_TRUE(data->IsEmpty());
  EXPECT_TRUE(data->Eof());
  EXPECT_TRUE(data->Bof());
  EXPECT_EQ(data->RecordCount(), 0);
  EXPECT_EQ(data->RecNo(), 0);
  data->First();
  data->Next();
  data->Prior();
  EXPECT_TRUE(data->Eof());
  EXPECT_TRUE(data->Bof());
  EXPECT_EQ(MessageOf<DatabaseError>([&] { data->FieldByName("Id").AsInteger(); }),
            "Field 'Id': no current record (the data set or its range is empty)");
  // Even the null test needs a current record: it throws instead of answering true.
  EXPECT_THROW(data->FieldByName("Id").IsNull(), DatabaseError);
  EXPECT_EQ(MessageOf<DatabaseError>([&] { data->SetRecNo(1); }),
            "Record number 1 is out of range (no records)");
}

// ---------------------------------------------------------------- columns

TEST(MemDataSet, FieldByNameOfAMissingColumnGivesTheExactMessage) {
  auto data = ThreeNames();
  EXPECT_EQ(MessageOf<DatabaseError>([&] { data->FieldByName("NomeBenef"); }),
            "Field 'NomeBenef' not found");
  // FindField answers a missing column with a null pointer where FieldByName throws.
  EXPECT_EQ(data->FindField("NomeBenef"), nullptr);
}

// Addresses are compared, not values: every spelling must lead to the same field object that its
// position gives.
TEST(MemDataSet, ColumnNamesMatchWithoutRegardToCase) {
  auto data = MakeDataSet({{"CodigoFuncContr", FieldType::Integer}, {"SEQ", FieldType::Text}},
                          {{5, "01"}});
  static const char* const kNames[] = {"CodigoFuncContr", "CODIGOFUNCCONTR",
                                       "codigofunccontr", "cODIGOfUNCcONTR"};
  for (const char* name : kNames) {
    EXPECT_EQ(&data->FieldByName(name), &data->Fields(0)) << name;
    EXPECT_EQ(data->FindField(name), &data->Fields(0)) << name;
  }
  EXPECT_EQ(&data->FieldByName("Seq"), &data->Fields(1));
  EXPECT_EQ(data->FieldByName("seq").FieldName(), "SEQ");  // the declared name
  EXPECT_EQ(data->Fields(1).Index(), 1);
  EXPECT_EQ(&data->Fields(1).DataSet(), data.get());
}

// Positions start at 0, so two columns allow 0 and 1; a negative index is refused too.
TEST(MemDataSet, FieldsByPositionAreRangeChecked) {
  auto data = ThreeNames();
  EXPECT_EQ(data->FieldCount(), 2);
  EXPECT_EQ(MessageOf<DatabaseError>([&] { data->Fields(2); }),
            "Field index 2 is out of range (0..1)");
  EXPECT_THROW(data->Fields(-1), DatabaseError);
}

// The field holds no copy of a cell. The same reference gives 3 on record 3 and 2 after Prior.
TEST(MemDataSet, AFieldTakenOnceFollowsTheCursor) {
  auto data = ThreeNames();
  TField& id = data->Fields(0);
  data->SetRecNo(3);
  EXPECT_EQ(id.AsInteger(), 3);
  data->Prior();
  EXPECT_EQ(id.AsInteger(), 2);
}

// ------------------------------------------------------------ conversions

// One cell of the given type, read back.
std::unique_ptr<MemDataSet> OneCell(FieldType type, const Variant& value) {
  // One column, one row, one cell; a null Variant gives a null cell.
  return MakeDataSet({{"V", type}}, {{value}});
}

// The column type is kept apart from the value because a null Variant does not tell which type of
// field is to be read.
struct StringCase {
  FieldType type;
  Variant value;
  const char* expected;
};

// Floats are written with a decimal comma, without a thousands separator and without needless
// decimals: 1234.5 gives "1234,5" and 30.0 gives "30". A date at midnight shows no time. Nulls
// give an empty text whatever the type.
TEST(MemField, AsStringGivesTheFieldsOwnText) {
  static const StringCase kCases[] = {
      {FieldType::Integer, int64_t{42}, "42"},
      {FieldType::Integer, int64_t{-7}, "-7"},
      {FieldType::Integer, int64_t{3000000000}, "3000000000"},
      {FieldType::Float, 2.5, "2,5"},
      {FieldType::Float, 1234.5, "1234,5"},
      {FieldType::Float, 30.0, "30"},
      {FieldType::DateTime, EncodeDate(2024, 7, 1), "01/07/2024"},
      {FieldType::DateTime, EncodeDateTime(2024, 7, 1, 13, 45, 30, 0), "01/07/2024 13:45:30"},
      {FieldType::Boolean, true, "True"},
      {FieldType::Boolean, false, "False"},
      {FieldType::Text, "Titular / Alfa", "Titular / Alfa"},
      {FieldType::Integer, Variant(), ""},
      {FieldType::Float, Variant(), ""},
      {FieldType::DateTime, Variant(), ""},
      {FieldType::Text, Variant(), ""},
  };
  for (const StringCase& c : kCases) {
    auto data = OneCell(c.type, c.value);
    EXPECT_EQ(data->Fields(0).AsString(), c.expected)
        << TypeName(c.type) << " " << c.expected;
  }
}

struct IntegerCase {
  FieldType type;
  Variant value;
  int expected;
};

// A tie goes to the even neighbour: 2.5 gives 2 but 3.5 gives 4. A date is not rounded: 18:00 on
// day 45474 is 45474.75 and still gives 45474, so the time of day never moves it to the next day.
// Text may have blanks around the number, and nulls read as 0.
TEST(MemField, AsIntegerRoundsFloatsHalfToEven) {
  static const IntegerCase kCases[] = {
      {FieldType::Float, 2.5, 2},
      {FieldType::Float, 3.5, 4},
      {FieldType::Float, -2.5, -2},
      {FieldType::Float, 2.4999, 2},
      {FieldType::Float, 2.6, 3},
      {FieldType::Float, -2.6, -3},
      {FieldType::Integer, int64_t{7}, 7},
      {FieldType::Text, " 12 ", 12},
      {FieldType::Text, "-5", -5},
      {FieldType::Boolean, true, 1},
      {FieldType::DateTime, EncodeDateTime(2024, 7, 1, 18, 0, 0, 0), 45474},
      {FieldType::Integer, Variant(), 0},
      {FieldType::Float, Variant(), 0},
      {FieldType::Text, Variant(), 0},
  };
  for (const IntegerCase& c : kCases) {
    auto data = OneCell(c.type, c.value);
    EXPECT_EQ(data->Fields(0).AsInteger(), c.expected)
        << TypeName(c.type) << " " << c.value.AsString();
  }
}

struct ErrorCase {
  FieldType type;
  Variant value;
  const char* message;
};

// The 32-bit limit is 2147483647, so 3000000000 is refused from an integer and from a float column
// alike. Text must itself be an integer: "12.5" is refused, although a Float cell would be
// rounded. An empty text is an error too, unlike a null, which reads as 0.
TEST(MemField, AsIntegerRefusesWhatIsNoIntegerNamingTheField) {
  static const ErrorCase kCases[] = {
      {FieldType::Integer, int64_t{3000000000}, "Field 'V': 3000000000 is out of the integer range"},
      {FieldType::Float, 3e9, "Field 'V': 3000000000 is out of the integer range"},
      {FieldType::Text, "12.5", "Field 'V': '12.5' is not a valid integer"},
      {FieldType::Text, "abc", "Field 'V': 'abc' is not a valid integer"},
      {FieldType::Text, "", "Field 'V': '' is not a valid integer"},
  };
  for (const ErrorCase& c : kCases) {
    auto data = OneCell(c.type, c.value);
    EXPECT_EQ(MessageOf<ConvertError>([&] { data->Fields(0).AsInteger(); }), c.message)
        << TypeName(c.type) << " " << c.value.AsString();
  }
}

// The same 3000000000 that AsInteger refuses is read here. The float 4500000000.5 gives
// 4500000000, the even neighbour.
TEST(MemField, AsLargeIntReadsBeyondThirtyTwoBits) {
  auto data = OneCell(FieldType::Integer, int64_t{3000000000});
  EXPECT_EQ(data->Fields(0).AsLargeInt(), int64_t{3000000000});
  auto fraction = OneCell(FieldType::Float, 4500000000.5);
  EXPECT_EQ(fraction->Fields(0).AsLargeInt(), int64_t{4500000000});
}

struct FloatCase {
  FieldType type;
  Variant value;
  double expected;
};

// Text may use a comma or a point as its decimal mark: "1,5" is 1.5 and "2.25" is 2.25. A date
// reads as its day number plus the fraction of the day, so noon on day 45474 is 45474.5.
TEST(MemField, AsFloatReadsNumbersDatesAndLocaleText) {
  static const FloatCase kCases[] = {
      {FieldType::Float, 1234.56, 1234.56},
      {FieldType::Integer, int64_t{3}, 3.0},
      {FieldType::Text, "1,5", 1.5},
      {FieldType::Text, "2.25", 2.25},
      {FieldType::DateTime, EncodeDateTime(2024, 7, 1, 12, 0, 0, 0), 45474.5},
      {FieldType::Boolean, true, 1.0},
      {FieldType::Float, Variant(), 0.0},
      {FieldType::Text, Variant(), 0.0},
  };
  for (const FloatCase& c : kCases) {
    auto data = OneCell(c.type, c.value);
    EXPECT_DOUBLE_EQ(data->Fields(0).AsFloat(), c.expected)
        << TypeName(c.type) << " " << c.value.AsString();
  }
  auto bad = OneCell(FieldType::Text, "abc");
  EXPECT_EQ(MessageOf<ConvertError>([&] { bad->Fields(0).AsFloat(); }),
            "Field 'V': 'abc' is not a valid number");
}

struct DateCase {
  FieldType type;
  Variant value;
  TDateTime expected;
};

// Text is accepted as day/month/year and as year-month-day. Numbers count as day numbers, with the
// fraction as time: 45474 is 1 July 2024 and 45474.5 is noon of that day. A null gives a default
// TDateTime.
TEST(MemField, AsDateTimeReadsDatesAndDateText) {
  const TDateTime july = EncodeDate(2024, 7, 1);
  const DateCase kCases[] = {
      {FieldType::DateTime, july, july},
      {FieldType::Text, "01/07/2024", july},
      {FieldType::Text, "2024-07-01", july},
      {FieldType::Float, 45474.5, TDateTime(45474.5)},
      {FieldType::Integer, int64_t{45474}, july},
      {FieldType::DateTime, Variant(), TDateTime()},
      {FieldType::Text, Variant(), TDateTime()},
  };
  for (const DateCase& c : kCases) {
    auto data = OneCell(c.type, c.value);
    EXPECT_EQ(data->Fields(0).AsDateTime(), c.expected)
        << TypeName(c.type) << " " << c.value.AsString();
  }
}

// The field is asked for in lower case, but the message must carry the name as declared.
TEST(MemField, AsDateTimeOfTextThatIsNoDateNamesTheField) {
  auto data = MakeDataSet({{"DataPgto", FieldType::Text}}, {{"abc"}});
  EXPECT_EQ(MessageOf<ConvertError>([&] { data->FieldByName("datapgto").AsDateTime(); }),
            "Field 'DataPgto': 'abc' is not a valid date");
}

// The first record is all nulls and the second has a value in each column, so the same fields are
// read both ways.
TEST(MemField, NullsReadAsZeroAndEmptyAndKeepTheirKindInVariants) {
  auto data = MakeDataSet({{"I", FieldType::Integer},
                           {"F", FieldType::Float},
                           {"D", FieldType::DateTime},
                           {"T", FieldType::Text},
                           {"B", FieldType::Boolean}},
                          {{Variant(), Variant(), Variant(), Variant(), Variant()},
                           {int64_t{5}, 1.25, Date(2024, 7, 1), "x", true}});
  for (int i = 0; i < data->FieldCount(); ++i) {
    TField& f = data->Fields(i);
    EXPECT_TRUE(f.IsNull()) << f.FieldName();
    EXPECT_TRUE(f.AsVariant().IsNull()) << f.FieldName();
    EXPECT_EQ(f.AsString(), "") << f.FieldName();
  }
  data->Next();
  // In the order of the columns above, because the loop uses one index for both.
  static const VarType kKinds[] = {VarType::Integer, VarType::Float, VarType::DateTime,
                                   VarType::Text, VarType::Boolean};
  for (int i = 0; i < data->FieldCount(); ++i) {
    EXPECT_FALSE(data->Fields(i).IsNull()) << data->Fields(i).FieldName();
    EXPECT_EQ(data->Fields(i).AsVariant().Type(), kKinds[i]) << data->Fields(i).FieldName();
  }
  EXPECT_EQ(data->Fields(0).AsVariant(), Variant(int64_t{5}));
  EXPECT_EQ(data->Fields(2).AsVariant(), Variant(EncodeDate(2024, 7, 1)));
  EXPECT_EQ(data->Fields(3).AsVariant(), Variant("x"));
}

// ---------------------------------------------------------------- loading

TEST(MemDataSet, TypedSettersConvertToTheColumnType) {
  // Conversion happens on the way in, so a cell holds its column's type whichever setter wrote it:
  // the text "12" becomes the integer 12 and the integer 5 becomes the text "5".
  MemDataSet data({{"I", FieldType::Integer},
                   {"D", FieldType::DateTime},
                   {"T", FieldType::Text},
                   {"F", FieldType::Float}});
  data.BeginLoad();
  data.AppendRow();
  data.SetText(0, "12");
  data.SetText(1, "2024-07-01");
  data.SetInteger(2, 5);
  data.SetInteger(3, 2);
  data.EndLoad();
  EXPECT_EQ(data.Fields(0).DataType(), FieldType::Integer);
  EXPECT_EQ(data.Fields(0).AsVariant(), Variant(int64_t{12}));
  EXPECT_EQ(data.Fields(1).AsDateTime(), EncodeDate(2024, 7, 1));
  EXPECT_EQ(data.Fields(2).AsVariant(), Variant("5"));
  EXPECT_EQ(data.Fields(3).AsVariant(), Variant(2.0));
}

// rfind with position 0 tests only for the prefix, so the column name is required while the rest
// of the message may change.
TEST(MemDataSet, SetValueThatDoesNotConvertNamesTheColumn) {
  MemDataSet data({{"Id", FieldType::Integer}, {"DataPgto", FieldType::DateTime}});
  data.BeginLoad();
  data.AppendRow();
  const std::string integer = MessageOf<ConvertError>([&] { data.SetValue(0, "abc"); });
  EXPECT_EQ(integer.rfind("Column 'Id': ", 0), 0u) << integer;
  // Well formed as text but no calendar day, as February has no 31st.
  const std::string date = MessageOf<ConvertError>([&] { data.SetText(1, "31/02/2024"); });
  EXPECT_EQ(date.rfind("Column 'DataPgto': ", 0), 0u) << date;
  data.EndLoad();
  EXPECT_TRUE(data.Fields(0).IsNull());  // a refused value leaves the cell null
}

// The calls are tried too early, one stage at a time: a row needs an open load, a cell needs a
// row, and a cell's index must be that of a column.
TEST(MemDataSet, CellsAreSetOnlyOnAnAppendedRow) {
  MemDataSet data({{"Id", FieldType::Integer}});
  EXPECT_EQ(MessageOf<DatabaseError>([&] { data.AppendRow(); }),
            "Data set: AppendRow outside BeginLoad/EndLoad");
  data.BeginLoad();
  EXPECT_EQ(MessageOf<DatabaseError>([&] { data.SetInteger(0, 1); }),
            "Column 'Id': no row to fill (BeginLoad and AppendRow come first)");
  data.AppendRow();
  EXPECT_EQ(MessageOf<DatabaseError>([&] { data.SetInteger(1, 1); }),
            "Column index 1 is out of range (0..0)");
}

// Neighbouring texts differ in length and letter, so a wrong offset or length would show. Row 37
// holds 37 % 17 = 3 letters, each the one at 37 % 26 = 11 after 'a': "lll". Lengths run from 0 to
// 16, so empty texts are stored among the others.
TEST(MemDataSet, ManyTextsShareTheArenaWithoutMixingUp) {
  MemDataSet data({{"N", FieldType::Integer}, {"T", FieldType::Text}});
  data.BeginLoad(1000);
  for (int i = 0; i < 1000; ++i) {
    data.AppendRow();
    data.SetInteger(0, i);
    data.SetText(1, std::string(static_cast<size_t>(i % 17), 'a' + i % 26));
  }
  data.EndLoad();
  ASSERT_EQ(data.RecordCount(), 1000);
  // A step of 37 shares no factor with 17 or 26, so the sampled rows vary in both length and
  // letter.
  for (int i = 0; i < 1000; i += 37) {
    // Rows are counted from 0 here and records from 1.
    data.SetRecNo(i + 1);
    EXPECT_EQ(data.Fields(1).AsString(),
              std::string(static_cast<size_t>(i % 17), 'a' + i % 26)) << "row " << i;
  }
}

}  // namespace
}  // namespace nrw

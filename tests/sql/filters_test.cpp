// FilterInterval, ValorParaSQL and EmpresasGrupoCalculo: what they accept,
// the SQL they write, and proof that hostile option texts never reach SQL.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "platform/sql/interval.h"
#include "sql_test_support.h"

namespace {

using nrw::TnpqTypeInclusionExV;

// Wraps one column and one kind into the lists FilterInterval takes, with mode 0, the one mode it
// accepts. The result is a condition to stand after WHERE or, with with_and, a piece to append to
// a condition already there.
std::string Filter(const std::string& interval, bool with_and,
                   TnpqTypeInclusionExV kind = TnpqTypeInclusionExV::tieInclude,
                   const std::string& column = "C.CodigoEmpresa") {
  return nrw::FilterInterval({column}, interval, {kind}, with_and, 0);
}

struct Accepted {
  const char* interval;
  bool with_and;
  TnpqTypeInclusionExV kind;
  const char* condition;
};

constexpr auto kIn = TnpqTypeInclusionExV::tieInclude;
constexpr auto kOut = TnpqTypeInclusionExV::tieExclude;

// An empty interval means no restriction for both kinds: "1=1" where a condition must stand alone,
// nothing where it is appended. Single numbers are gathered in the order given, without repeats,
// and come before the ranges: "1,3,7-9" gives in (1,3) or between 7 and 9. One number alone
// becomes "=", and so does a range such as 5-5. The outer parentheses keep the "or" terms together
// beside an "and" or under a "not".
const Accepted kAccepted[] = {
    {"", false, kIn, "1=1"},
    {" \t ", false, kIn, "1=1"},
    {"", true, kIn, ""},
    {"", false, kOut, "1=1"},
    {"", true, kOut, ""},
    {"1", false, kIn, "(C.CodigoEmpresa = 1)"},
    {" 1 - 5 ", false, kIn, "(C.CodigoEmpresa between 1 and 5)"},
    {"1,3,7-9", false, kIn, "(C.CodigoEmpresa in (1,3) or C.CodigoEmpresa between 7 and 9)"},
    {"1, 3,\t7 -9", false, kIn, "(C.CodigoEmpresa in (1,3) or C.CodigoEmpresa between 7 and 9)"},
    {"5-5", false, kIn, "(C.CodigoEmpresa = 5)"},
    {"3,3,1", false, kIn, "(C.CodigoEmpresa in (3,1))"},
    {"007", false, kIn, "(C.CodigoEmpresa = 7)"},
    {"0", false, kIn, "(C.CodigoEmpresa = 0)"},
    {"2-4,10-11", false, kIn,
     "(C.CodigoEmpresa between 2 and 4 or C.CodigoEmpresa between 10 and 11)"},
    {"1,3", true, kIn, " and (C.CodigoEmpresa in (1,3))"},
    {"1-5", false, kOut, "not (C.CodigoEmpresa between 1 and 5)"},
    {"2,8-9", true, kOut, " and not (C.CodigoEmpresa = 2 or C.CodigoEmpresa between 8 and 9)"},
    {"9223372036854775807", false, kIn, "(C.CodigoEmpresa = 9223372036854775807)"},
};

TEST(FilterInterval, AcceptedTexts) {
  for (const Accepted& c : kAccepted) {
    EXPECT_EQ(Filter(c.interval, c.with_and, c.kind), c.condition)
        << "'" << c.interval << "' with_and " << c.with_and << " kind " << static_cast<int>(c.kind);
  }
}

struct Rejected {
  const char* interval;
  const char* reason;  // after "Invalid interval 'TEXT': "
};

// Positions count from 1 and point at the character where reading stopped: the second comma in
// "1,,2", the second dash in "1 -- x". A reversed range is reported at its dash. The dash only
// joins the ends of a range, so "-5" is a range without a start and not a negative number. A byte
// outside ASCII is shown in hexadecimal, because one byte of a longer character would not be
// readable in the message.
const Rejected kRejected[] = {
    {"abc", "unexpected character 'a' at position 1 (only numbers, ',', '-' and blanks)"},
    {"1;2", "unexpected character ';' at position 2 (only numbers, ',', '-' and blanks)"},
    {"1,,2", "empty item at position 3"},
    {",1", "empty item at position 1"},
    {"1,", "a number is missing at the end"},
    {"3-", "the end of the range is missing at the end"},
    {"-5", "a number is missing at position 1"},
    {"9-7", "range 9-7 at position 2 is reversed"},
    {"1 2", "unexpected character '2' at position 3 (only numbers, ',', '-' and blanks)"},
    {"1-2-3", "unexpected character '-' at position 4 (only numbers, ',', '-' and blanks)"},
    {"1.5", "unexpected character '.' at position 2 (only numbers, ',', '-' and blanks)"},
    {"+1", "unexpected character '+' at position 1 (only numbers, ',', '-' and blanks)"},
    {"9223372036854775808", "number 9223372036854775808 at position 1 is too large"},
    {"1) or (1=1", "unexpected character ')' at position 2 (only numbers, ',', '-' and blanks)"},
    {"1 or 1=1", "unexpected character 'o' at position 3 (only numbers, ',', '-' and blanks)"},
    {"1; DROP TABLE E", "unexpected character ';' at position 2 (only numbers, ',', '-' and blanks)"},
    {"1 -- x", "the end of the range is missing at position 4"},
    {"1/*x*/", "unexpected character '/' at position 2 (only numbers, ',', '-' and blanks)"},
    {"'1'", "unexpected character ''' at position 1 (only numbers, ',', '-' and blanks)"},
    {"\xEF\xBC\x91", "unexpected byte 0xEF at position 1 (only numbers, ',', '-' and blanks)"},
};

TEST(FilterInterval, RejectedTextsNameTheText) {
  for (const Rejected& c : kRejected) {
    EXPECT_THROW_MSG(Filter(c.interval, false), nrw::ConvertError,
                     std::string("Invalid interval '") + c.interval + "': " + c.reason);
  }
  // The message stays short however long the input is: 60 characters of the text and 30 of the
  // number. The size of the number is reported before the 'x' behind it is looked at.
  const std::string huge(5000, '7');
  EXPECT_THROW_MSG(Filter(huge + "x", true), nrw::ConvertError,
                   "Invalid interval '" + std::string(60, '7') + "...': number " +
                       std::string(30, '7') + "... at position 1 is too large");
}

TEST(FilterInterval, ColumnMustBeAName) {
  // The column goes into the SQL as it is written, so only a plain name with at most one qualifier
  // passes. Even a quoted name, which SQLite would take, is refused.
  for (const char* column : {"", "C.", ".A", "1C", "C.A.B", "C.CodigoEmpresa;", "A B",
                             "C.CodigoEmpresa or 1=1", "C.\"X\""}) {
    EXPECT_THROW_MSG(Filter("1", false, kIn, column), nrw::ConvertError,
                     std::string("FilterInterval: column '") + column +
                         "' is not a column name (letters, digits, '_', one '.')");
  }
  EXPECT_EQ(Filter("1", false, kIn, "CODIGO_1"), "(CODIGO_1 = 1)");
}

TEST(FilterInterval, ArgumentsOutsideTheContractRaise) {
  // These are mistakes of the calling code, not of a typed text, so they are expected as
  // nrw::Exception where a bad interval gives ConvertError.
  EXPECT_THROW_MSG(nrw::FilterInterval({"A"}, "1", {kIn}, false, 1), nrw::Exception,
                   "FilterInterval: mode 1 is not 0");
  EXPECT_THROW_MSG(nrw::FilterInterval({"A"}, "1", {}, false, 0), nrw::Exception,
                   "FilterInterval: one inclusion kind expected, 0 given");
  EXPECT_THROW_MSG(nrw::FilterInterval({}, "1", {kIn}, false, 0), nrw::Exception,
                   "FilterInterval: one column expected, 0 given");
  // The cast makes a value that is neither of the two kinds. It must raise and not fall through to
  // one of them.
  EXPECT_THROW_MSG(nrw::FilterInterval({"A"}, "1", {static_cast<TnpqTypeInclusionExV>(2)}, false, 0),
                   nrw::Exception,
                   "FilterInterval: inclusion kind 2 is not tieExclude (0) or tieInclude (1)");
}

// The table holds the codes 0 to 12, thirteen rows, so the conditions can be run and not just
// compared as text. The tests use the count of 13 as proof that nothing was deleted.
class FilterSql : public sqltest::DatabaseTest {
 protected:
  void SetUp() override {
    std::string script = "CREATE TABLE E (CodigoEmpresa INTEGER);";
    for (int k = 0; k <= 12; ++k) script += "INSERT INTO E VALUES (" + std::to_string(k) + ");";
    OpenWith(script);
  }
  // With with_and the condition is empty or starts with " and ", so it needs "1=1" on its left;
  // otherwise it is complete by itself. The keys go into a set, since the query promises no order.
  std::set<int> Selected(const std::string& condition, bool with_and) {
    sqltest::Owned ds(Run("SELECT C.CodigoEmpresa AS K FROM E C WHERE " +
                          std::string(with_and ? "1=1" : "") + condition));
    std::set<int> keys;
    for (; !ds->Eof(); ds->Next()) keys.insert(ds->FieldByName("K").AsInteger());
    return keys;
  }
};

TEST_F(FilterSql, ConditionsSelectExactlyTheIntervalsNumbers) {
  for (const Accepted& c : kAccepted) {
    // Only the number of 19 digits is longer than this; the list with blanks and a tab has exactly
    // ten characters and is still run.
    if (std::string(c.interval).size() > 10) continue;  // beyond the table's codes
    const auto items = nrw::sql::ParseInterval(c.interval);
    std::set<int> expected;
    for (int k = 0; k <= 12; ++k) {
      // The expected set comes from the parsed items and not from SQL, so the two ways of reading
      // an interval check each other. With no items every code is kept, for exclusion as well.
      const bool in = items.empty() || nrw::sql::IntervalContains(items, k);
      const bool kept = items.empty() || (c.kind == kIn ? in : !in);
      if (kept) expected.insert(k);
    }
    EXPECT_EQ(Selected(Filter(c.interval, c.with_and, c.kind), c.with_and), expected)
        << "'" << c.interval << "' with_and " << c.with_and;
  }
}

// Thousands of ranges (as a generated list of contracts would give) still
// make a condition SQLite accepts, and it selects exactly those numbers.
TEST_F(FilterSql, AnIntervalOfThousandsOfRangesStillSelects) {
  std::string interval;
  for (int k = 0; k < 5000; ++k) {
    // The ranges are 100-101, 103-104 and so on up to 15097-15098, each with a gap of one number
    // after it. Since no two of them touch, they cannot be joined into fewer. A plain chain of
    // that many "or" terms can pass SQLite's limit on expression depth.
    const int start = 100 + 3 * k;
    interval += (k ? "," : "") + std::to_string(start) + "-" + std::to_string(start + 1);
  }
  // Smaller numbers after the large ones, singles and a range mixed, so the interval is not in
  // ascending order.
  interval += ",2,5-6,9";
  // Codes at both ends of the generated ranges and between them.
  Exec("INSERT INTO E VALUES (100), (101), (102), (15097), (15098), (15099), (15100);");
  // Each inserted code tests an edge: 102 and 15099 fall into gaps, and 15100 lies past the last
  // range.
  const std::set<int> keys = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                              100, 101, 102, 15097, 15098, 15099, 15100};
  const std::set<int> expected = {2, 5, 6, 9, 100, 101, 15097, 15098};
  for (int with_and : {0, 1}) {
    for (const auto kind : {kIn, kOut}) {
      std::set<int> want;
      for (int k : keys) {
        // Inclusion keeps the codes found in the expected set and exclusion those not found; the
        // comparison covers both.
        if ((kind == kIn) == (expected.count(k) > 0)) want.insert(k);
      }
      EXPECT_EQ(Selected(Filter(interval, with_and != 0, kind), with_and != 0), want)
          << "with_and " << with_and << " kind " << static_cast<int>(kind);
    }
  }
}

TEST_F(FilterSql, HostileTextsRaiseBeforeAnythingIsPrepared) {
  // Taken before the loop, so the check at the end shows that not one statement was prepared in
  // between.
  const int64_t prepared = nrw::sql::PrepareCount();
  for (const char* hostile : {"1) or (1=1", "1 or 1=1", "1; DELETE FROM E", "1 -- ", "1/**/",
                              "1' or '1'='1", "0x10", "1e3", "(1)", "1,2);DROP TABLE E;--"}) {
    // Filter raises while the SQL text is still being put together, so Run is not reached.
    // DestruirSQL is there to free the data set if a text were accepted after all.
    EXPECT_THROW(
        {
          const std::string sql = "SELECT CodigoEmpresa FROM E C WHERE " + Filter("1", false) +
                                  Filter(hostile, true, kIn, "C.CodigoEmpresa");
          nrw::TDataSet* ds = Run(sql);
          nrw::DestruirSQL(ds);
        },
        nrw::ConvertError)
        << hostile;
    // The companies text is checked before the group is looked up. This fixture creates no table
    // of groups, so a query made first would raise DatabaseError and fail the test.
    EXPECT_THROW(nrw::EmpresasGrupoCalculo(1, hostile, true), nrw::ConvertError) << hostile;
  }
  EXPECT_EQ(nrw::sql::PrepareCount(), prepared) << "no hostile text reached the database";
  EXPECT_EQ(nrw::LiveDataSetCount(), 0);
  EXPECT_EQ(Text("SELECT count(*) FROM E"), "13");
}

struct Literal {
  nrw::Variant value;
  const char* sql;
};

TEST(ValorParaSQL, Literals) {
  // A whole real keeps its ".0", or SQL would treat it as an integer. The long negative integer is
  // one beyond what a double holds exactly, so it must not pass through one. A date at midnight is
  // written without a time. Each quote inside a text is doubled: a text of two quotes becomes
  // four, plus the two around it.
  const Literal cases[] = {
      {nrw::Variant(), "NULL"},
      {true, "1"},
      {false, "0"},
      {42, "42"},
      {int64_t{-9007199254740993}, "-9007199254740993"},
      {2.5, "2.5"},
      {15.0, "15.0"},
      {-0.1, "-0.1"},
      {1234567.891, "1234567.891"},
      {1e20, "1e+20"},
      {nrw::EncodeDate(2024, 3, 5), "'2024-03-05'"},
      {nrw::EncodeDateTime(2024, 3, 5, 10, 20, 30, 0), "'2024-03-05 10:20:30'"},
      {"O'Brien", "'O''Brien'"},
      {"", "''"},
      {"a\"b", "'a\"b'"},
      {"''", "''''''"},
  };
  for (const Literal& c : cases) EXPECT_EQ(nrw::ValorParaSQL(c.value), c.sql) << c.sql;
}

TEST(ValorParaSQL, UnsafeValuesRaise) {
  // The length is given because a plain literal would end at the NUL and leave just "ab". The
  // position in the message counts from 1, so the NUL is the third character.
  EXPECT_THROW_MSG(nrw::ValorParaSQL(std::string("ab\0cd", 5)), nrw::ConvertError,
                   "ValorParaSQL: the text 'ab' holds a NUL character at position 3");
  // SQL has no literal for these numbers, so they raise instead of being written as a word SQLite
  // would take for a column name.
  EXPECT_THROW_MSG(nrw::ValorParaSQL(std::numeric_limits<double>::quiet_NaN()), nrw::ConvertError,
                   "ValorParaSQL: the number is not finite");
  EXPECT_THROW_MSG(nrw::ValorParaSQL(std::numeric_limits<double>::infinity()), nrw::ConvertError,
                   "ValorParaSQL: the number is not finite");
}

TEST_F(FilterSql, HostileTextLiteralsReadBackAsThemselves) {
  for (const char* hostile : {"x'; DELETE FROM E; --", "' or '1'='1", "a''b", "-- comment",
                              "/* c */", "; ;", "São Paulo \xE2\x80\x94 ação", ":param ?"}) {
    // SQLite itself reads each literal back, which checks the quoting better than comparing the
    // SQL would. Inside the quotes ":param ?" is no parameter, so the statement runs without
    // values.
    sqltest::Owned ds(Run("SELECT " + nrw::ValorParaSQL(hostile) + " AS V"));
    EXPECT_EQ(ds->FieldByName("V").AsString(), hostile);
  }
  // As an integer, 15 / 2 would give 7 in SQLite.
  sqltest::Owned real(Run("SELECT " + nrw::ValorParaSQL(15.0) + " / 2 AS V"));
  EXPECT_DOUBLE_EQ(real->FieldByName("V").AsFloat(), 7.5) << "a real stays a real in SQL";
  EXPECT_EQ(Text("SELECT count(*) FROM E"), "13");
}

struct Normalised {
  const char* companies;
  const char* text;
};

// Group 0 needs no table, so this runs without a database. The text is rewritten in its shortest
// form but keeps its order: "9,1" stays "9,1".
TEST(EmpresasGrupoCalculo, GroupZeroNormalisesTheCompaniesText) {
  const Normalised cases[] = {
      {"", ""}, {"  ", ""}, {"1, 3,5-7", "1,3,5-7"}, {" 2 ", "2"}, {"5 - 5", "5"}, {"9,1", "9,1"}};
  for (const Normalised& c : cases)
    EXPECT_EQ(nrw::EmpresasGrupoCalculo(0, c.companies, true), c.text) << c.companies;
  EXPECT_THROW_MSG(nrw::EmpresasGrupoCalculo(0, "1;2", true), nrw::ConvertError,
                   "Invalid interval '1;2': unexpected character ';' at position 2 (only numbers, "
                   "',', '-' and blanks)");
  EXPECT_THROW_MSG(nrw::EmpresasGrupoCalculo(-1, "", true), nrw::ConvertError,
                   "Invalid calculation group -1 (0: no group, groups are numbered from 1)");
}

class CalculationGroups : public sqltest::DatabaseTest {
 protected:
  void SetUp() override {
    // The companies of group 1 are stored out of order, so the ascending lists expected below
    // cannot come from the stored order.
    OpenWith(
        "CREATE TABLE GRUPOCALCULOEMPRESA (CODIGOGRUPOPROC INTEGER, CODIGOEMPRESA INTEGER);"
        "INSERT INTO GRUPOCALCULOEMPRESA VALUES (1, 20), (1, 10), (1, 12), (1, 11), (2, 30);");
  }
};

TEST_F(CalculationGroups, CompaniesOfTheGroupRestrictedToTheCompaniesText) {
  // The result holds the companies both in the group and in the text: 11-15 leaves 11 and 12. It
  // follows the order of the numbers and not of the text, so "20, 10" gives "10,20". Company 30
  // belongs to group 2 alone, so nothing is left and the result is "0".
  const Normalised group1[] = {{"", "10,11,12,20"}, {"11-15", "11,12"}, {"20, 10", "10,20"},
                               {"30", "0"}};
  for (const Normalised& c : group1)
    EXPECT_EQ(nrw::EmpresasGrupoCalculo(1, c.companies, true), c.text) << c.companies;
  EXPECT_EQ(nrw::EmpresasGrupoCalculo(2, "", true), "30");
  // An empty text would not do here: the filters read it as no restriction, and a group without
  // companies would then select every company.
  EXPECT_EQ(nrw::EmpresasGrupoCalculo(3, "", true), "0") << "a group without companies";
  // The list is an interval text the filters accept: "0" matches no company.
  EXPECT_EQ(Filter(nrw::EmpresasGrupoCalculo(3, "", true), false), "(C.CodigoEmpresa = 0)");

  // A group other than 0 needs the table, so without a connection it raises and names the group.
  nrw::SetDefaultConnection(nullptr);
  EXPECT_THROW_MSG(nrw::EmpresasGrupoCalculo(1, "", true), nrw::DatabaseError,
                   "EmpresasGrupoCalculo: no database is open (calculation group 1)");
}

}  // namespace

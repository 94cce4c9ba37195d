// Placeholders: which texts are parameters, in which order values bind, and
// what a wrong number of values says.
#include <gtest/gtest.h>

#include "platform/sql/sql_text.h"
#include "sql_test_support.h"

namespace {

using nrw::sql::ScanParameters;

// Puts a comma before each name except the first, so {"A", "B"} gives "A,B". An empty list gives
// an empty text, which is what the case without parameters expects.
std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

struct ScanCase {
  const char* sql;
  const char* names;  // expected ParameterNames joined by ','
};

// Names are matched without regard to case and keep their first spelling: ":b, :a, :B, :a" gives
// "b,a". Each "?" is an entry of its own, so "?, :x, ?, :X, ?" gives "?,x,?,?". Colons in quotes,
// brackets, backticks, comments and a "::" cast start no parameter.
const ScanCase kScanCases[] = {
    {"SELECT 1", ""},
    {"SELECT * FROM T WHERE A = :A AND B = :B", "A,B"},
    {"SELECT :b, :a, :B, :a", "b,a"},
    {"SELECT ?, :x, ?, :X, ?", "?,x,?,?"},
    {"SELECT ':quoted', \":dq\", `:bq`, [:br] FROM T WHERE A = :real", "real"},
    {"SELECT 'it''s :not' , :yes", "yes"},
    {"SELECT 1 -- :comment\n , :after", "after"},
    {"SELECT /* :block\n :still */ :after", "after"},
    {"SELECT x::integer, :p FROM T", "p"},
    {"SELECT '10:30', :time_of_day", "time_of_day"},
    {"SELECT T.a FROM T WHERE T.a=:Cod_1", "Cod_1"},
};

TEST(ScanParameters, NamesInOrderOfFirstAppearance) {
  for (const ScanCase& c : kScanCases) {
    EXPECT_EQ(Joined(ScanParameters(c.sql, "t").names), c.names) << c.sql;
  }
}

TEST(ScanParameters, NumberingMapsRepeatedNamesToOneValue) {
  // :b gets number 1 and :a number 2, :B finds the 1 of :b again, and the "?" takes the next free
  // number, 3. The last argument only sets the sign written before the number.
  const std::string sql = "SELECT :b, :a, :B, ?";
  const auto scanned = ScanParameters(sql, "t");
  EXPECT_EQ(nrw::sql::NumberPlaceholders(sql, scanned, '?'), "SELECT ?1, ?2, ?1, ?3");
  EXPECT_EQ(nrw::sql::NumberPlaceholders(sql, scanned, '$'), "SELECT $1, $2, $1, $3");
}

TEST(ScanParameters, RejectsFormsThatDoNotBindPortably) {
  EXPECT_THROW_MSG(ScanParameters("SELECT ?2", "Consulta"), nrw::DatabaseError,
                   "Statement 'Consulta': placeholder '?2' is not supported (use :NAME or ?)");
  EXPECT_THROW_MSG(ScanParameters("SELECT @x", "Consulta"), nrw::DatabaseError,
                   "Statement 'Consulta': placeholder '@x' is not supported (use :NAME or ?)");
  EXPECT_THROW_MSG(ScanParameters("SELECT $x", "Consulta"), nrw::DatabaseError,
                   "Statement 'Consulta': placeholder '$x' is not supported (use :NAME or ?)");
}

class Binding : public sqltest::DatabaseTest {
 protected:
  void SetUp() override { OpenWith("CREATE TABLE T (A INTEGER, B TEXT);"); }
};

TEST_F(Binding, RepeatedNameReusesItsFirstValue) {
  // Two values serve four placeholders: 10 goes to b and 20 to a, in the order the names first
  // appear.
  sqltest::Owned ds(Run("SELECT :b AS B1, :a AS A1, :B AS B2, :a AS A2", {10, 20}));
  EXPECT_EQ(ds->FieldByName("B1").AsInteger(), 10);
  EXPECT_EQ(ds->FieldByName("A1").AsInteger(), 20);
  EXPECT_EQ(ds->FieldByName("B2").AsInteger(), 10);
  EXPECT_EQ(ds->FieldByName("A2").AsInteger(), 20);
}

TEST_F(Binding, PositionalPlaceholdersTakeOneValueEach) {
  // Three values serve four placeholders: the first "?" takes 1, :n takes 2, the second "?" takes
  // 3, and the second :n reuses 2.
  sqltest::Owned ds(Run("SELECT ? AS P1, :n AS N1, ? AS P2, :n AS N2", {1, 2, 3}));
  EXPECT_EQ(ds->FieldByName("P1").AsInteger(), 1);
  EXPECT_EQ(ds->FieldByName("N1").AsInteger(), 2);
  EXPECT_EQ(ds->FieldByName("P2").AsInteger(), 3);
  EXPECT_EQ(ds->FieldByName("N2").AsInteger(), 2);
}

TEST_F(Binding, TextsInQuotesAndCommentsAreNotParameters) {
  // One value is given, so the run would fail on the count if the quoted ':a' or the ':b' in the
  // comment were taken for a parameter.
  sqltest::Owned ds(Run("SELECT ':a' AS Q, :a AS V -- :b\n", {"x"}));
  EXPECT_EQ(ds->FieldByName("Q").AsString(), ":a");
  EXPECT_EQ(ds->FieldByName("V").AsString(), "x");
}

TEST_F(Binding, WrongNumberOfValuesNamesStatementAndCounts) {
  EXPECT_THROW_MSG(Run("SELECT A FROM T WHERE A = :A AND B = :B", {1}), nrw::DatabaseError,
                   "Statement 'SELECT A FROM T WHERE A = :A AND B = :B' takes 2 parameter "
                   "value(s) (:A, :B), 1 given");
  // Too many values are refused as well as too few. With no parameters the message leaves out the
  // list of names in brackets.
  EXPECT_THROW_MSG(Run("SELECT A FROM T", {1}), nrw::DatabaseError,
                   "Statement 'SELECT A FROM T' takes 0 parameter value(s), 1 given");
  // A refused run must leave no data set behind, as no caller has a pointer to free it with.
  EXPECT_EQ(nrw::LiveDataSetCount(), 0);
}

TEST_F(Binding, ValuesAreBoundNotSpliced) {
  // Pasted between quotes this text would give B = 'x' OR '1'='1', true for the one row, and the
  // count would be 1. Bound as a value it matches nothing, so the count is 0.
  const std::string hostile = "x' OR '1'='1";
  Exec("INSERT INTO T VALUES (1, 'a')");
  sqltest::Owned ds(Run("SELECT count(*) AS N FROM T WHERE B = :B", {hostile}));
  EXPECT_EQ(ds->FieldByName("N").AsInteger(), 0);
  sqltest::Owned same(Run("SELECT :B AS V", {hostile}));
  EXPECT_EQ(same->FieldByName("V").AsString(), hostile);
}

}  // namespace

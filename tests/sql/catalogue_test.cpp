// The statement catalogue: blocks, their texts, parse errors with file:line,
// lookups by name through PegarSQL and ExecutarSQL.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/sql/catalogue.h"
#include "platform/sql/embedded_sql.h"
#include "sql_test_support.h"

namespace {

using nrw::sql::Catalogue;

// The lines before the first '-- name:' belong to no statement, and the blank lines that end the
// first block are dropped from its text. The tests below count on both, since they compare whole
// blocks character for character.
const char* const kCatalogue =
    "-- Statements of the tests.\n"
    "\n"
    "-- name: Primeiro\n"
    "-- index: B;A\n"
    "-- types: A=INTEGER\n"
    "-- A comment of the block.\n"
    "SELECT A, B FROM T\n"
    " WHERE A >= :Minimo\n"
    "\n"
    "\n"
    "-- name: Segundo\n"
    "SELECT count(*) AS N FROM T\n";

TEST(Catalogue, BlocksKeepTheirDirectiveAndCommentLines) {
  // The second argument is only the name used for the text in error messages; the text itself
  // comes from memory.
  const Catalogue c = Catalogue::Parse(kCatalogue, "cat.sql");
  ASSERT_NE(c.Find("Primeiro"), nullptr);
  EXPECT_EQ(*c.Find("Primeiro"),
            "-- name: Primeiro\n-- index: B;A\n-- types: A=INTEGER\n-- A comment of the block.\n"
            "SELECT A, B FROM T\n WHERE A >= :Minimo");
  ASSERT_NE(c.Find("segundo"), nullptr) << "names compare without regard to case";
  EXPECT_EQ(*c.Find("SEGUNDO"), "-- name: Segundo\nSELECT count(*) AS N FROM T");
  EXPECT_EQ(c.Find("Terceiro"), nullptr);
  // Lookup ignores case, but the list gives each name in the spelling of its own '-- name:' line.
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"Primeiro", "Segundo"}));
}

struct BadCatalogue {
  const char* text;
  const char* message;
};

const BadCatalogue kBad[] = {
    {"-- name: A\nSELECT 1\n-- name: a\nSELECT 2\n",
     "cat.sql:3: statement 'a' is already defined at line 1"},
    {"-- name: A\n-- index: X\n-- only a comment\n\n-- name: B\nSELECT 1\n",
     "cat.sql:1: statement 'A' has no SQL"},
    {"-- name: A\nSELECT 1\n-- name: B\n", "cat.sql:3: statement 'B' has no SQL"},
    {"-- header\nSELECT 1\n-- name: A\nSELECT 1\n",
     "cat.sql:2: SQL outside a statement block (a block begins with '-- name: NAME')"},
    {"-- name: Bad Name\nSELECT 1\n", "cat.sql:1: '-- name:' value 'Bad Name' is not a name"},
    {"-- name:\nSELECT 1\n", "cat.sql:1: '-- name:' value '' is not a name"},
    {"-- index: A\n-- name: A\nSELECT 1\n", "cat.sql:1: '-- index:' outside a statement block"},
    {"-- name: A\n-- index: X;;Y\nSELECT 1\n", "cat.sql:2: '-- index:' has an empty column name"},
    {"-- name: A\n-- index: X\n-- index: Y\nSELECT 1\n",
     "cat.sql:3: more than one '-- index:' line in statement 'A'"},
    {"-- name: A\n-- types: X=DATE;X=TEXT\nSELECT 1\n",
     "cat.sql:2: '-- types:' gives column 'X' twice"},
    {"-- name: A\n-- types: X\nSELECT 1\n", "cat.sql:2: '-- types:' entry 'X' is not COLUMN=KIND"},
};

TEST(Catalogue, ParseErrorsNameFileAndLine) {
  for (const BadCatalogue& c : kBad) {
    EXPECT_THROW_MSG(Catalogue::Parse(c.text, "cat.sql"), nrw::DatabaseError, c.message);
  }
}

TEST(Catalogue, EmptyTextHasNoStatements) {
  EXPECT_TRUE(Catalogue::Parse("", "empty.sql").Names().empty());
  EXPECT_TRUE(Catalogue::Parse("-- only comments\n\n", "empty.sql").Names().empty());
}

// Loading a catalogue replaces the one PegarSQL and ExecutarSQL read, so this fixture swaps in the
// test statements for each test and puts the embedded ones back afterwards.
class CatalogueStatements : public sqltest::DatabaseTest {
 protected:
  void SetUp() override {
    OpenWith("CREATE TABLE T (A INTEGER, B TEXT);"
             "INSERT INTO T VALUES (1, 'z'), (2, 'y'), (3, 'y');");
    nrw::LoadCatalogueText(kCatalogue, "cat.sql");
  }
  void TearDown() override {
    // Some tests load yet another catalogue, so the embedded one is restored here whatever the
    // test left behind. Without this, later tests in the same process would look up their names in
    // a test catalogue.
    nrw::LoadCatalogueText(nrw::embedded::k_catalogue_sql, "db/catalogue.sql");
    DatabaseTest::TearDown();
  }
};

TEST_F(CatalogueStatements, PegarSQLGivesTheBlockAndNamesAnUnknownOne) {
  EXPECT_EQ(nrw::PegarSQL("Segundo"), "-- name: Segundo\nSELECT count(*) AS N FROM T");
  EXPECT_THROW_MSG(nrw::PegarSQL("Nenhum"), nrw::DatabaseError,
                   "SQL statement 'Nenhum' not found in the catalogue");
  // A text that is just a name is looked up, not run as SQL, so an unknown name gives the lookup
  // error and not a syntax error.
  EXPECT_THROW_MSG(nrw::ExecutarSQL("Nenhum", {}, true, true, -1, "", nullptr, true),
                   nrw::DatabaseError, "SQL statement 'Nenhum' not found in the catalogue");
}

TEST_F(CatalogueStatements, ExecutarSQLByNameAppliesTheIndexOfTheBlock) {
  // With the fourth argument false, the '-- index:' line of the block is applied to the result.
  // The value 1 fills :Minimo, so all three rows are selected.
  sqltest::Owned ds(nrw::ExecutarSQL("Primeiro", {1}, true, false, -1, "", nullptr, true));
  EXPECT_EQ(nrw::CDS(ds.get()).GetIndexFieldNames(), "B;A");
  std::vector<int> order;
  for (; !ds->Eof(); ds->Next()) order.push_back(ds->FieldByName("A").AsInteger());
  // Sorting by B and then A gives (y,2), (y,3), (z,1), hence 2, 3, 1.
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
}

TEST_F(CatalogueStatements, FilledTemplateKeepsIndexAndName) {
  std::string text = nrw::PegarSQL("Primeiro");
  // The condition can simply be appended because the block's text ends with its WHERE line. The
  // directive lines stay at the top, so the longer text still carries its name and index.
  text += " AND B = 'y'";
  sqltest::Owned ds(nrw::ExecutarSQL(text, {1}, true, false, -1, "", nullptr, true));
  EXPECT_EQ(nrw::CDS(ds.get()).GetIndexFieldNames(), "B;A");
  EXPECT_THROW_MSG(nrw::ExecutarSQL(text, {}, true, false, -1, "", nullptr, true),
                   nrw::DatabaseError,
                   "Statement 'Primeiro' takes 1 parameter value(s) (:Minimo), 0 given");
}

TEST_F(CatalogueStatements, ClientResultKeepsNaturalOrder) {
  sqltest::Owned ds(nrw::ExecutarSQL("Primeiro", {1}, true, true, -1, "", nullptr, true));
  // With the fourth argument true the index line is ignored: the first row is A = 1, where the
  // index B;A would have put A = 2 first.
  EXPECT_EQ(nrw::CDS(ds.get()).GetIndexFieldNames(), "");
  EXPECT_EQ(ds->FieldByName("A").AsInteger(), 1);
}

TEST_F(CatalogueStatements, StatementThatFailsToPrepareNamesItselfAndTheReason) {
  // Loading checks only the form of the blocks. A table that does not exist is noticed when the
  // statement is prepared, so this load succeeds.
  nrw::LoadCatalogueText("-- name: Quebrado\nSELECT X FROM NAO_EXISTE\n", "other.sql");
  EXPECT_THROW_MSG(nrw::ExecutarSQL("Quebrado", {}, true, true, -1, "", nullptr, true),
                   nrw::DatabaseError,
                   "Statement 'Quebrado' cannot be prepared: no such table: NAO_EXISTE");
}

TEST_F(CatalogueStatements, LoadCatalogueReadsAFileAndReportsItsLines) {
  const std::string good = dir_ / "good.sql";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before LoadCatalogue reads it.
  std::ofstream(good) << "-- name: DoArquivo\nSELECT 42 AS V\n";
  nrw::LoadCatalogue(good);
  sqltest::Owned ds(nrw::ExecutarSQL("DoArquivo", {}, true, true, -1, "", nullptr, true));
  EXPECT_EQ(ds->FieldByName("V").AsInteger(), 42);

  const std::string bad = dir_ / "bad.sql";
  std::ofstream(bad) << "-- name: A\nSELECT 1\n-- name: A\nSELECT 2\n";
  EXPECT_THROW_MSG(nrw::LoadCatalogue(bad), nrw::DatabaseError,
                   bad + ":3: statement 'A' is already defined at line 1");
  // A failed load keeps the catalogue in use.
  EXPECT_EQ(nrw::PegarSQL("DoArquivo"), "-- name: DoArquivo\nSELECT 42 AS V");
  EXPECT_THROW_MSG(nrw::LoadCatalogue(dir_ / "missing.sql"), nrw::DatabaseError,
                   "Catalogue file '" + (dir_ / "missing.sql") + "' not found or not readable");
}

}  // namespace

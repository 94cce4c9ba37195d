// One payroll, two backends: the statement catalogue's dialect variants,
// and the receipt's main query and every catalogue statement giving the
// same columns, types and values on SQLite and on PostgreSQL for the same
// demo data.
#include <charconv>
#include <string>
#include <vector>

#include "app/receipt/demo_data.h"
#include "app/receipt/main_query.h"
#include "app/receipt/main_window.h"
#include "nrw/data_services.h"
#include "nrw/datetime.h"
#include "pg/pg_test.h"
#include "platform/data/mem_data_set.h"
#include "platform/sql/catalogue.h"
#include "platform/sql/embedded_sql.h"
#include "platform/sql/sql_text.h"
#include "support/test_db.h"

namespace pgtest {
namespace {

using nrw::Dialect;
using nrw::sql::Catalogue;

// Compares the two backends by turning results into text. The first two tests parse short
// catalogue texts and need no server. The PgBackends tests render whole data sets with Dump and
// Cell, so one vector comparison covers column names, types, row order and values. Queries without
// a connection argument use the default connection, so a test sets it before each such query, and
// the base fixture clears it at the end. The last test also replaces the loaded catalogue and has
// to put the built-in one back.
constexpr const char* kDialects =
    "-- name: Hoje\n"
    "SELECT DATE('now') AS Dia\n"
    "\n"
    "-- name: Hoje\n"
    "-- dialect: postgresql\n"
    "SELECT CURRENT_DATE AS Dia\n"
    "\n"
    "-- name: Backend\n"
    "SELECT 'sqlite' AS Nome\n"
    "\n"
    "-- name: backend\n"
    "-- Dialect: PostgreSQL\n"
    "SELECT 'postgresql' AS Nome\n"
    "\n"
    "-- name: Comum\n"
    "SELECT 1 AS Um\n";

TEST(CatalogueDialects, AVariantServesItsBackendTheDefaultAllOthers) {
  const Catalogue c = Catalogue::Parse(kDialects, "cat.sql");
  // Five blocks give three names: 'backend' joins 'Backend' whatever its case, and the first
  // block's spelling and position stand.
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"Hoje", "Backend", "Comum"}));
  // The text keeps its own comment lines but loses the blank line that separates it from the next
  // block.
  EXPECT_EQ(*c.Find("hoje"), "-- name: Hoje\nSELECT DATE('now') AS Dia");
  EXPECT_EQ(*c.Find("Hoje", Dialect::kSqlite), "-- name: Hoje\nSELECT DATE('now') AS Dia");
  EXPECT_EQ(*c.Find("HOJE", Dialect::kPostgresql),
            "-- name: Hoje\n-- dialect: postgresql\nSELECT CURRENT_DATE AS Dia");
  EXPECT_EQ(*c.Find("Comum", Dialect::kPostgresql), "-- name: Comum\nSELECT 1 AS Um");
  // An unknown name gives a null pointer, not an exception.
  EXPECT_EQ(c.Find("Outro", Dialect::kPostgresql), nullptr);
}

TEST(CatalogueDialects, ParseErrorsNameFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"-- name: A\n-- dialect: postgresql\nSELECT 1\n",
       "cat.sql:2: statement 'A' has a dialect variant but no block without '-- dialect:' (the "
       "text of every other backend)"},
      {"-- name: A\nSELECT 1\n-- name: A\n-- dialect: postgresql\nSELECT 2\n"
       "-- name: a\n-- dialect: postgresql\nSELECT 3\n",
       "cat.sql:6: statement 'a' is already defined for dialect postgresql at line 3"},
      {"-- name: A\nSELECT 1\n-- name: A\nSELECT 2\n",
       "cat.sql:3: statement 'A' is already defined at line 1"},
      {"-- name: A\n-- dialect: oracle\nSELECT 1\n",
       "cat.sql:2: '-- dialect:' value 'oracle' is not sqlite or postgresql"},
      {"-- name: A\n-- dialect: sqlite\n-- dialect: sqlite\nSELECT 1\n",
       "cat.sql:3: more than one '-- dialect:' line in statement 'A'"},
      {"-- dialect: postgresql\n-- name: A\nSELECT 1\n",
       "cat.sql:1: '-- dialect:' outside a statement block"},
  };
  for (const Case& c : cases)
    EXPECT_THROW_MSG(Catalogue::Parse(c.text, "cat.sql"), nrw::DatabaseError, c.message);
}

// The value of a row's column as text that tells every value apart:
// integers and dates exactly, floats in their shortest exact form.
std::string Cell(nrw::TField& f) {
  // NULL stands without quotes, so it differs from a text field holding the word NULL, which comes
  // out as 'NULL' in quotes.
  if (f.IsNull()) return "NULL";
  switch (f.DataType()) {
    case nrw::FieldType::Integer:
    case nrw::FieldType::Boolean:
      // A Boolean true and an Integer 1 both give "1" here; the type names in Dump's header line
      // tell them apart.
      return std::to_string(f.AsLargeInt());
    case nrw::FieldType::Float: {
      char buf[64];
      // Without a precision, to_chars writes the fewest digits that read back as the same double,
      // so 0.3 and 0.30000000000000004 stay different.
      return std::string(buf, std::to_chars(buf, buf + sizeof buf, f.AsFloat()).ptr);
    }
    case nrw::FieldType::DateTime:
      return nrw::DateToISO(f.AsDateTime());
    case nrw::FieldType::Text:
      break;
  }
  return "'" + f.AsString() + "'";
}

// The columns (names and types) and every row of a data set, one line each.
std::vector<std::string> Dump(nrw::TDataSet& ds) {
  std::vector<std::string> lines;
  std::string header;
  for (int i = 0; i < ds.FieldCount(); ++i)
    header += ds.Fields(i).FieldName() + ":" + nrw::test::TypeName(ds.Fields(i).DataType()) + " ";
  // The header is there even when there are no rows, so an empty data set gives one line and
  // callers take the row count as size minus one.
  lines.push_back(header);
  // First goes back to the start, which lets the same data set be dumped twice.
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::string line;
    for (int i = 0; i < ds.FieldCount(); ++i) line += Cell(ds.Fields(i)) + " ";
    lines.push_back(line);
  }
  return lines;
}

class PgBackends : public PgTest {
 protected:
  static void SetUpTestSuite() {
    // The count 40 and the seed 5 must match the CreateDemoDatabase call in SetUp, or the two
    // backends hold different data.
    sqlite_ = std::make_unique<nrw::test::TestDb>(
        nrw::test::TestDb::Demo({"--employees", "40", "--seed", "5"}));
  }
  static void TearDownTestSuite() { sqlite_.reset(); }

  void SetUp() override {
    PgTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function; going on would use a null
    // server pointer in Database.
    if (HasFatalFailure()) return;
    pg_db_ = Database();
    nrw::CreateDemoDatabase(Server().Uri(pg_db_), 40, 5);
    sqlite_connection_ = nrw::OpenDatabase(sqlite_->path(), true);
    pg_connection_ = Open(pg_db_);
  }

  static inline std::unique_ptr<nrw::test::TestDb> sqlite_;
  std::string pg_db_;
  std::shared_ptr<nrw::Connection> sqlite_connection_, pg_connection_;
};

TEST_F(PgBackends, MainQueryGivesTheSameRowsColumnsAndTypes) {
  // filters[0] keeps its defaults, and filters[3] gives its two dates in different notations, one
  // with slashes and one in ISO form.
  std::vector<nrw::MainQueryFilter> filters(4);
  filters[1].empresas = "1";
  filters[2].func_contr = "1001-1009,1015";
  filters[2].seq_recibo = "2";
  filters[3].grupo_proc = "2";
  filters[3].data_inicial_ferias = "01/03/2024";
  filters[3].data_final_ferias = "2024-12-31";
  for (size_t i = 0; i < filters.size(); ++i) {
    nrw::SetDefaultConnection(sqlite_connection_);
    const std::vector<std::string> sqlite = Dump(*nrw::OpenMainQuery(filters[i]));
    nrw::SetDefaultConnection(pg_connection_);
    const std::vector<std::string> pg = Dump(*nrw::OpenMainQuery(filters[i]));
    // More than 10 lines means the header and at least ten rows, so two empty results cannot pass
    // as equal.
    EXPECT_GT(sqlite.size(), 10u) << "filter " << i;
    EXPECT_EQ(sqlite, pg) << "filter " << i;
  }
}

// The window reads the server's cursor a few rows at a time: the same rows
// as the materialised query, with the count of the same text, and it reads
// them again from the start within the print's transaction.
TEST_F(PgBackends, MainWindowReadsTheRowsOfTheMaterialisedQueryInPieces) {
  std::vector<nrw::MainQueryFilter> filters(2);
  filters[1].empresas = "1";
  nrw::SetDefaultConnection(pg_connection_);
  for (size_t i = 0; i < filters.size(); ++i) {
    const std::vector<std::string> whole = Dump(*nrw::OpenMainQuery(filters[i]));
    auto window = nrw::OpenMainWindow(
        filters[i], nrw::BuiltInMainQuery(nrw::Dialect::kPostgresql), nrw::MainWindowOptions{7, 3});
    // One line of the dump is the header, not a row.
    EXPECT_EQ(window->RecordCount(), static_cast<int>(whole.size()) - 1) << "filter " << i;
    EXPECT_EQ(Dump(*window), whole) << "filter " << i;
    EXPECT_EQ(Dump(*window), whole) << "filter " << i << ", read again";
    // Two passes over the rows make two starts in all, with opening and counting included.
    EXPECT_EQ(window->Starts(), 2) << "filter " << i;
    // Measured after reading to the end: the span of rows still held stays under 60.
    EXPECT_LT(window->LastHeld() - window->FirstHeld(), 60) << "filter " << i;
  }
}

TEST_F(PgBackends, EveryCatalogueStatementGivesTheSameResult) {
  nrw::SetDefaultConnection(sqlite_connection_);
  // The receipts are read from SQLite only, and their values are bound on both backends, so both
  // run with the same input.
  auto main = nrw::OpenMainQuery({});
  int compared = 0, with_rows = 0;
  std::string last_group;
  for (main->First(); !main->Eof(); main->Next()) {
    const std::string group = main->FieldByName("Grupo").AsString();
    // Skips further rows of the same receipt; this relies on a receipt's rows standing next to
    // each other.
    if (group == last_group) continue;
    last_group = group;
    // The values of the receipt, by the parameter names the statements use.
    auto value = [&](const std::string& name) -> nrw::Variant {
      const std::string key = nrw::sql::LowerAscii(name);
      // Two parameters do not go by a column of their own name: codigoevento gets a fixed number
      // and data gets DataInicialFerias. Any other name is read as a column of the main query.
      if (key == "codigoevento") return 5002;
      if (key == "data") return main->FieldByName("DataInicialFerias").AsDateTime();
      return main->FieldByName(name).AsVariant();
    };
    for (const std::string& name : Catalogue::Parse(nrw::embedded::k_catalogue_sql, "c").Names()) {
      std::vector<std::vector<std::string>> dumps;
      for (auto& connection : {sqlite_connection_, pg_connection_}) {
        std::string text = *nrw::sql::FindCatalogueStatement(name, nrw::DialectOf(*connection));
        const size_t at = text.find("%s");
        // A placeholder right after "WHERE " is the whole condition, so "WHERE %s" becomes "WHERE
        // 1 = 1". Elsewhere it extends a condition and needs the AND.
        if (at != std::string::npos)
          text.replace(at, 2, text.rfind("WHERE ", at) == at - 6 ? "1 = 1" : "AND 1 = 1");
        auto s = connection->Prepare(text, name);
        nrw::VariantArray values;
        int positional = 0;
        // A "?" parameter has no name, so its position decides: the first takes DataInicialFerias,
        // later ones DataFinalFerias.
        for (const std::string& p : s->ParameterNames())
          values.push_back(p != "?" ? value(p)
                                    : value(positional++ == 0 ? "DataInicialFerias"
                                                              : "DataFinalFerias"));
        s->Bind(values);
        dumps.push_back(Dump(*s->Execute(-1)));
      }
      EXPECT_EQ(dumps[0], dumps[1]) << name << " for receipt " << group;
      ++compared;
      with_rows += dumps[0].size() > 1;
    }
  }
  EXPECT_GT(compared, 100);
  // Guards against a comparison of mostly empty results: with 120 comparisons, at least 61 must
  // have returned rows.
  EXPECT_GT(with_rows, compared / 2);
}

TEST_F(PgBackends, DataServicesGetTheVariantOfTheDefaultConnection) {
  nrw::LoadCatalogueText(kDialects, "dialects.sql");
  for (auto& [connection, expected] :
       {std::pair{sqlite_connection_, "sqlite"}, std::pair{pg_connection_, "postgresql"}}) {
    nrw::SetDefaultConnection(connection);
    EXPECT_EQ(nrw::PegarSQL("Backend").find(expected) != std::string::npos, true) << expected;
    nrw::SqlCursor cursor(nrw::ExecutarSQL("Backend", {}, true, true, -1, "", nullptr, true));
    EXPECT_EQ(cursor->FieldByName("Nome").AsString(), expected);
    nrw::SqlCursor today(nrw::ExecutarSQL("Hoje", {}, true, true, -1, "", nullptr, true));
    // The value is the current day, so the test asks only that there is one.
    EXPECT_FALSE(today->FieldByName("Dia").IsNull()) << expected;
  }
  // The replaced catalogue would otherwise outlive this test and serve the ones that run after it.
  nrw::LoadCatalogueText(nrw::embedded::k_catalogue_sql, "db/catalogue.sql");
}

}  // namespace
}  // namespace pgtest

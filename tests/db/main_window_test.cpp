// The main query read as a window: the report's own moves (copies, the step
// back at a receipt's end, a one-row last receipt, a receipt larger than the
// look-ahead) see the rows the materialised query gives, the count is the
// number of rows walked, memory holds a bounded window, and a move out of
// the window is refused with a message naming the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/receipt/demo_data.h"
#include "app/receipt/main_query.h"
#include "app/receipt/main_window.h"
#include "nrw/exception.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "platform/sql/statement_rows.h"
#include "support/demo_suite.h"
#include "support/test_db.h"

namespace {

using nrw::MainQueryFilter;
using nrw::MainWindowOptions;
using nrw::TDataSet;
using nrw::WindowDataSet;
using nrw::test::TestDb;

// The current row: its number and every column's text.
std::string Row(TDataSet& ds) {
  std::string row = std::to_string(ds.RecNo()) + ":";
  for (int i = 0; i < ds.FieldCount(); ++i) {
    nrw::TField& f = ds.Fields(i);
    row += (f.IsNull() ? std::string("-") : f.AsString()) + "|";
  }
  return row;
}

// The moves of the report's record loop (report/driver.cpp), receipt by
// receipt and copy by copy: every row printed and the row each receipt's
// close reads, in order.
std::vector<std::string> PrintWalk(TDataSet& ds, int copies) {
  std::vector<std::string> seen;
  nrw::TField& grupo = ds.FieldByName("Grupo");
  ds.First();
  bool more = !ds.Eof();
  int first_row = 0, copy = 0;
  std::string receipt;
  bool header = true;
  while (more) {
    if (header) receipt = grupo.AsString();
    header = false;
    seen.push_back(Row(ds));
    ds.Next();
    more = !ds.Eof();
    if (!more || grupo.AsString() != receipt) {
      if (ds.Eof())
        ds.SetRecNo(ds.RecNo());
      else
        ds.Prior();
      seen.push_back("close " + Row(ds));
      if (++copy < copies) {
        if (first_row == 0)
          ds.First();
        else
          ds.SetRecNo(first_row);
        more = !ds.Eof();
      } else {
        ds.Next();
        copy = 0;
        first_row = ds.RecNo();
      }
      header = true;
    }
  }
  return seen;
}

// Rows of receipts a (3 rows), b (1), c (20) and d (1, the last): a text
// as a site's queries folder may give it, without the optional columns.
const char* const kGroups =
    "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 25)\n"
    "SELECT CASE WHEN I <= 3 THEN 'a' WHEN I = 4 THEN 'b' WHEN I <= 24 THEN 'c' ELSE 'd' END\n"
    "       AS Grupo, I AS Linha, I * 1.5 AS Valor\n"
    "  FROM N WHERE 1 = 1 /*FILTER*/ ORDER BY I";

class MainWindowTest : public nrw::test::DemoSuite<60, 7> {
 protected:
  static std::string Demo() {
    return nrw::BuiltInMainQuery(nrw::Dialect::kSqlite);
  }
};

struct Window {
  size_t chunk_rows, look_ahead;
};
const Window kWindows[] = {{256, 4096}, {1, 0}, {4, 6}, {3, 2}};

TEST_F(MainWindowTest, ThePrintLoopSeesTheRowsOfTheMaterialisedQuery) {
  for (const char* text : {kGroups, ""}) {
    const std::string sql = *text ? std::string(text) : Demo();
    auto whole = nrw::OpenMainQuery({}, sql);
    for (int copies : {1, 2, 3}) {
      const std::vector<std::string> expected = PrintWalk(*whole, copies);
      ASSERT_GT(expected.size(), 25u);
      for (const Window& w : kWindows) {
        auto window = nrw::OpenMainWindow({}, sql, MainWindowOptions{w.chunk_rows, w.look_ahead});
        EXPECT_EQ(PrintWalk(*window, copies), expected)
            << (*text ? "groups" : "demo") << ", copies " << copies << ", chunks of "
            << w.chunk_rows << ", look-ahead " << w.look_ahead;
        EXPECT_EQ(window->Starts(), 1) << "read once";
      }
    }
  }
}

TEST_F(MainWindowTest, HoldsTheReceiptsInReachAndTheLookAheadOnly) {
  auto whole = nrw::OpenMainQuery({}, Demo());
  // The two largest receipts side by side bound what may be held.
  int largest = 0, second = 0, run = 0;
  std::string last;
  for (whole->First(); !whole->Eof(); whole->Next()) {
    const std::string g = whole->FieldByName("Grupo").AsString();
    run = g == last ? run + 1 : 1;
    last = g;
    if (run > largest) {
      largest = run;
    } else if (run > second) {
      second = run;
    }
  }
  const size_t chunk = 4, ahead = 6;
  auto window = nrw::OpenMainWindow({}, Demo(), MainWindowOptions{chunk, ahead});
  int most = 0;
  for (window->First(); !window->Eof(); window->Next())
    most = std::max(most, window->LastHeld() - window->FirstHeld() + 1);
  EXPECT_LE(most, largest + second + static_cast<int>(ahead + chunk));
  EXPECT_LT(most * 10, whole->RecordCount()) << "the whole run was held";
}

TEST_F(MainWindowTest, TheCountIsTheNumberOfRowsWalked) {
  std::vector<MainQueryFilter> filters(4);
  filters[1].empresas = "1";
  filters[2].seq_recibo = "2";
  filters[3].func_contr = "999999";  // nothing
  for (size_t i = 0; i < filters.size(); ++i) {
    auto window = nrw::OpenMainWindow(filters[i], Demo(), MainWindowOptions{16, 32});
    const int counted = window->RecordCount();  // asked before the rows are read
    EXPECT_TRUE(window->CountAsked() || counted == 0) << "filter " << i;
    int walked = 0;
    for (window->First(); !window->Eof(); window->Next()) ++walked;
    EXPECT_EQ(counted, walked) << "filter " << i;
    EXPECT_EQ(counted, nrw::OpenMainQuery(filters[i], Demo())->RecordCount()) << "filter " << i;
    EXPECT_EQ(window->IsEmpty(), walked == 0) << "filter " << i;
  }
  // Read to the end first, the rows walked are the count: no count is run.
  auto window = nrw::OpenMainWindow({}, Demo());
  int walked = 0;
  for (window->First(); !window->Eof(); window->Next()) ++walked;
  EXPECT_EQ(window->RecordCount(), walked);
  EXPECT_FALSE(window->CountAsked());
}

TEST_F(MainWindowTest, AMoveOutOfTheWindowIsRefusedNamingTheRows) {
  auto window = nrw::OpenMainWindow({}, kGroups, MainWindowOptions{1, 0});
  for (int i = 1; i < 8; ++i) window->Next();
  ASSERT_EQ(window->RecNo(), 8);
  const std::string held =
      "which is no longer held (rows 5 to 8 are): its rows are read once, in order, and only "
      "the current group, the one before it and the rows read ahead are kept";
  EXPECT_THROW_MSG(window->SetRecNo(2), nrw::DatabaseError,
                   "Main query: SetRecNo cannot reach row 2, " + held);
  EXPECT_EQ(window->RecNo(), 8) << "a refused move does not move";
  window->SetRecNo(5);  // the current receipt's first row is in reach
  EXPECT_EQ(window->FieldByName("Linha").AsInteger(), 5);
  EXPECT_THROW_MSG(window->Prior(), nrw::DatabaseError,
                   "Main query: Prior cannot reach row 4, which is no longer held (rows 5 to 8 "
                   "are): its rows are read once, in order, and only the current group, the one "
                   "before it and the rows read ahead are kept");
  EXPECT_THROW_MSG(window->SetRecNo(26), nrw::DatabaseError,
                   "Record number 26 is out of range (1..25)");
  // First reads the rows again from the start.
  window->First();
  EXPECT_EQ(window->Starts(), 2);
  EXPECT_EQ(window->RecNo(), 1);
  EXPECT_EQ(window->FieldByName("Grupo").AsString(), "a");
  EXPECT_TRUE(window->Bof());
}

TEST_F(MainWindowTest, ASiteQueryWithoutTheOptionalColumnsReadsThemAsNulls) {
  auto window = nrw::OpenMainWindow({}, kGroups);
  for (const nrw::OptionalMainColumn& c : nrw::kOptionalMainColumns) {
    nrw::TField* f = window->FindField(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_TRUE(f->IsNull()) << c.name;
    EXPECT_EQ(f->DataType(), c.type) << c.name;
  }
  EXPECT_THROW_MSG(window->FieldByName("Nada"), nrw::DatabaseError, "Field 'Nada' not found");
  // The expression columns are typed from their values, as a run typed them.
  EXPECT_EQ(window->FieldByName("Linha").DataType(), nrw::FieldType::Integer);
  EXPECT_EQ(window->FieldByName("Valor").DataType(), nrw::FieldType::Float);
}

TEST_F(MainWindowTest, RowsThatDisagreeWithTheCountAreAnError) {
  struct Case {
    int count;
    const char* message;
  };
  const Case cases[] = {
      {3, "Test rows: it gave more rows (4 so far) than its count, 3 (did the data change "
          "while it was read?)"},
      {30, "Test rows: its rows ended after 25 rows, but its count gave 30 (did the data "
           "change while it was read?)"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<nrw::Statement> statement =
        nrw::DefaultConnection()->Prepare(nrw::MainQueryWithFilter(kGroups, ""));
    statement->Bind({});
    nrw::WindowOptions options;
    options.group_column = "Grupo";
    options.label = "Test rows";
    options.chunk_rows = 1;
    options.look_ahead = 0;
    WindowDataSet window(std::make_unique<nrw::StatementRows>(std::move(statement)),
                         [&c] { return c.count; }, options);
    EXPECT_EQ(window.RecordCount(), c.count);
    EXPECT_THROW_MSG(
        {
          for (int i = 0; i < 40; ++i) window.Next();
        },
        nrw::DatabaseError, c.message);
  }
}

}  // namespace

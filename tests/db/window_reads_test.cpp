// Reads of the main window's columns stay on the window's current row
// whatever else reads its held rows in between (the lookups read ahead
// through HeldRow), at every chunk size and look-ahead.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/receipt/demo_data.h"
#include "app/receipt/main_window.h"
#include "support/demo_suite.h"
#include "support/test_db.h"

namespace {

using nrw::MainWindowOptions;
using nrw::test::TestDb;

// Rows 1..30 in receipts of 3, 1, 20, 1 and 5 rows; Linha is the row's number.
const char* const kRows =
    "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 30)\n"
    "SELECT CASE WHEN I <= 3 THEN 'a' WHEN I = 4 THEN 'b' WHEN I <= 24 THEN 'c'\n"
    "            WHEN I = 25 THEN 'd' ELSE 'e' END AS Grupo, I AS Linha\n"
    "  FROM N WHERE 1 = 1 /*FILTER*/ ORDER BY I";

class WindowReadsTest : public nrw::test::DemoSuite<5, 3> {};

struct Window {
  size_t chunk_rows, look_ahead;
};
const Window kWindows[] = {{256, 4096}, {1, 0}, {4, 6}, {3, 2}, {2, 9}};

TEST_F(WindowReadsTest, HeldRowReadsDoNotMoveTheCurrentRowsFields) {
  for (const Window& w : kWindows) {
    SCOPED_TRACE("chunks of " + std::to_string(w.chunk_rows) + ", look-ahead " +
                 std::to_string(w.look_ahead));
    auto window = nrw::OpenMainWindow({}, kRows, MainWindowOptions{w.chunk_rows, w.look_ahead});
    nrw::TField& linha = window->FieldByName("Linha");
    int rows = 0;
    for (window->First(); !window->Eof(); window->Next()) {
      const int at = window->RecNo();
      ASSERT_EQ(linha.AsInteger(), at);
      for (int held = window->FirstHeld(); held <= window->LastHeld(); ++held) {
        nrw::TDataSet* row = window->HeldRow(held);
        ASSERT_NE(row, nullptr) << "row " << held;
        EXPECT_EQ(row->FieldByName("Linha").AsInteger(), held);
        // The window's own field reads its current row again, not the held one.
        EXPECT_EQ(linha.AsInteger(), at) << "after reading held row " << held;
        EXPECT_EQ(window->Fields(1).AsString(), std::to_string(at));
      }
      ++rows;
    }
    EXPECT_EQ(rows, 30);
    // Back to the first row after the walk (the copy kept on the first read).
    window->First();
    EXPECT_EQ(linha.AsInteger(), 1);
    window->SetRecNo(1);
    window->Next();
    EXPECT_EQ(linha.AsInteger(), 2);
  }
}

}  // namespace

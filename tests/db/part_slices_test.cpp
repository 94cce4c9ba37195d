// A part of a run read in slices: where the slices start (cut only between
// the part's counted contracts, at most the rows asked for each), and the
// main query read slice after slice giving the very rows, in the same
// order, that one read of the part gives; a text that cannot be read in
// slices is read whole.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/receipt/demo_data.h"
#include "app/receipt/main_query.h"
#include "app/receipt/main_window.h"
#include "app/receipt/partition.h"
#include "app/receipt/run_counts.h"
#include "platform/sql/database.h"
#include "support/test_db.h"

namespace {

using nrw::receipt::ContractKey;
using nrw::receipt::ContractRows;
using nrw::receipt::RunPart;
using nrw::receipt::SliceStarts;

std::string Keys(const std::vector<ContractKey>& keys) {
  std::string text;
  for (const ContractKey& k : keys) {
    text += (text.empty() ? "" : " ") + std::to_string(k.company) + "/" +
            std::to_string(k.contract);
  }
  return text;
}

RunPart Whole(std::vector<int64_t> companies, int64_t rows) {
  RunPart part;
  for (int64_t c : companies) part.pieces.push_back({c, std::nullopt, std::nullopt});
  part.rows = rows;
  return part;
}

TEST(SliceStarts, TableOfParts) {
  // Company 1, contracts 1 to 6 of 10 rows each; company 2, contract 1 of
  // 100 rows and contracts 2 and 3 of one row.
  const std::vector<ContractRows> counts = {{1, 1, 10}, {1, 2, 10}, {1, 3, 10}, {1, 4, 10},
                                            {1, 5, 10}, {1, 6, 10}, {2, 1, 100}, {2, 2, 1},
                                            {2, 3, 1}};
  RunPart middle;
  middle.pieces.push_back({1, 3, 5});
  middle.rows = 30;
  RunPart across;
  across.pieces.push_back({1, 6, std::nullopt});
  across.pieces.push_back({2, std::nullopt, 1});
  across.rows = 110;
  struct Case {
    const char* what;
    RunPart part;
    int64_t slice_rows;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a part no larger than a slice", Whole({1}, 60), 60, ""},
      {"three slices of a whole company", Whole({1}, 60), 20, "1/3 1/5"},
      {"a slice per contract", Whole({1}, 60), 10, "1/2 1/3 1/4 1/5 1/6"},
      {"slices of fewer rows than a contract", Whole({1}, 60), 4,
       "1/2 1/3 1/4 1/5 1/6"},
      {"the contracts a part holds of a company", middle, 10, "1/4 1/5"},
      {"a part across two companies", across, 60, "2/1"},
      {"a contract larger than a slice is a slice of its own", Whole({2}, 102), 50, "2/2"},
      {"two companies whole", Whole({1, 2}, 162), 70, "2/1 2/2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Keys(SliceStarts(c.part, counts, c.slice_rows)), c.expected) << c.what;
  }
  // Counts in any order, a contract named twice, give the same cuts.
  const std::vector<ContractRows> shuffled = {{1, 2, 5}, {1, 1, 5}, {1, 2, 5}};
  EXPECT_EQ(Keys(SliceStarts(Whole({1}, 15), shuffled, 5)), "1/2");
  // One contract is never cut.
  EXPECT_EQ(Keys(SliceStarts(Whole({3}, 500), {{3, 7, 500}}, 10)), "");
  EXPECT_THROW(SliceStarts(Whole({1}, 60), counts, 0), std::invalid_argument);
}

class PartSlicesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = std::make_unique<nrw::test::TestDb>(nrw::test::TestDb::MadeBy(
        [](const std::string& path) { nrw::CreateDemoDatabase(path, 60, 7); }));
  }
  static void TearDownTestSuite() { db_.reset(); }
  void SetUp() override { db_->Install(/*read_only=*/true); }
  void TearDown() override { db_->Uninstall(); }

  // Every row of the window, each column's text.
  static std::vector<std::string> Rows(nrw::TDataSet& ds) {
    std::vector<std::string> rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      std::string row;
      for (int i = 0; i < ds.FieldCount(); ++i) {
        nrw::TField& f = ds.Fields(i);
        row += (f.IsNull() ? std::string("-") : f.AsString()) + "|";
      }
      rows.push_back(row);
    }
    return rows;
  }

  static inline std::unique_ptr<nrw::test::TestDb> db_;
};

TEST_F(PartSlicesTest, ThePartReadInSlicesGivesTheRowsOfOneRead) {
  const std::string text = nrw::BuiltInMainQuery(nrw::Dialect::kSqlite);
  std::vector<nrw::MainQueryFilter> filters(2);
  filters[1].seq_recibo = "1";
  for (size_t f = 0; f < filters.size(); ++f) {
    const std::vector<ContractRows> counts = nrw::receipt::CountContractRows(filters[f]);
    for (const RunPart& part : nrw::receipt::PlanParts(counts, 3)) {
      const std::string conditions = nrw::receipt::PartConditions(part);
      auto whole = nrw::OpenMainWindow(filters[f], text, {16, 32}, conditions);
      const std::vector<std::string> expected = Rows(*whole);
      ASSERT_GT(expected.size(), 20u);
      for (const int64_t slice_rows : {1, 7, 40}) {
        const std::vector<ContractKey> starts = SliceStarts(part, counts, slice_rows);
        ASSERT_GE(starts.size(), 2u) << slice_rows;
        auto sliced = nrw::OpenMainWindow(filters[f], text, {16, 32}, conditions, starts);
        EXPECT_EQ(Rows(*sliced), expected) << "filter " << f << ", part "
                                           << nrw::receipt::DescribePart(part) << ", slices of "
                                           << slice_rows;
        EXPECT_EQ(sliced->RecordCount(), whole->RecordCount());
      }
    }
  }
}

// A site's text without the main query's alias R takes no slices.
TEST_F(PartSlicesTest, ATextThatTakesNoSlicesIsReadWhole) {
  const char* const groups =
      "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 25)\n"
      "SELECT CASE WHEN I <= 3 THEN 'a' WHEN I <= 24 THEN 'c' ELSE 'd' END AS Grupo,\n"
      "       I AS Linha FROM N WHERE 1 = 1 /*FILTER*/ ORDER BY I";
  auto whole = nrw::OpenMainWindow({}, groups, {4, 6});
  auto sliced = nrw::OpenMainWindow({}, groups, {4, 6}, "", {{1, 5}, {2, 1}});
  const std::vector<std::string> rows = Rows(*whole);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(Rows(*sliced), rows);
}

}  // namespace

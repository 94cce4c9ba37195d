// The partition of a run into parts: the planner as a table of counts and
// the parts they give, the conditions a part adds to the main query, and
// the counting query against the main query's own rows on a demo database.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/receipt/main_query.h"
#include "app/receipt/partition.h"
#include "app/receipt/run_counts.h"
#include "nrw/exception.h"
#include "support/test_db.h"

namespace {

using nrw::receipt::ContractRows;
using nrw::receipt::DescribePart;
using nrw::receipt::PartConditions;
using nrw::receipt::PlanParts;
using nrw::receipt::RunPart;

// Turns a plan into texts a table can hold: DescribePart's text, a space, then the part's planned
// rows. A part of company 7 with 15 rows reads "7 15", and an empty part reads "- 0".
std::vector<std::string> Described(const std::vector<RunPart>& parts) {
  std::vector<std::string> texts;
  for (const RunPart& p : parts) texts.push_back(DescribePart(p) + " " + std::to_string(p.rows));
  return texts;
}

// Company `company` with contracts first, first+1, ... of the given rows.
std::vector<ContractRows> Company(int64_t company, int64_t first, std::vector<int64_t> rows) {
  // Contract codes run on by one from `first`, so Company(1, 100, {10, 10}) gives {1, 100, 10} and
  // {1, 101, 10}. The position in `rows` therefore decides the code that the expected ranges name.
  std::vector<ContractRows> counts;
  for (size_t i = 0; i < rows.size(); ++i) {
    counts.push_back({company, first + static_cast<int64_t>(i), rows[i]});
  }
  return counts;
}

// Appends the lists in the order given and neither sorts nor merges them.
std::vector<ContractRows> Join(std::vector<std::vector<ContractRows>> parts) {
  std::vector<ContractRows> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One row of the planner's table. `expected` has an entry for each of the `parts` asked for, empty
// ones included, because a plan keeps its length even when there is too little to share out.
struct PlanCase {
  const char* what;
  std::vector<ContractRows> counts;
  int parts;
  std::vector<std::string> expected;  // DescribePart and rows of each part
};

TEST(PlanParts, TableOfRuns) {
  // Worked example, the huge company beside small ones: 64 rows in 3 parts make a share of 21.33.
  // The running sums are 2, 12, 22, 32, 42, 52, 62, 64; 22 is nearest to 21.33 and 42 to 42.67, so
  // the cuts fall after contracts 51 and 53 and the parts hold 22, 20 and 22 rows. With six
  // companies of 3 rows in 4 parts, 4.5 lies midway between 3 and 6, and the earlier cut wins. The
  // outer ranges of a cut company stay open, so codes below or above the counted ones still belong
  // to a part.
  const std::vector<PlanCase> cases = {
      {"one part holds the whole run", Company(7, 10, {5, 5, 5}), 1, {"7 15"}},
      {"one company no larger than a share stays whole", Join({Company(1, 1, {4}), Company(2, 1, {4}),
        Company(3, 1, {4}), Company(4, 1, {4})}), 2, {"1,2 8", "3,4 8"}},
      {"many small companies, cut where the rows come nearest to the share (the earlier of two)",
       Join({Company(1, 1, {3}), Company(2, 1, {3}), Company(3, 1, {3}), Company(4, 1, {3}),
             Company(5, 1, {3}), Company(6, 1, {3})}),
       4, {"1 3", "2,3 6", "4 3", "5,6 6"}},
      {"one huge company cut by contract ranges that cover every contract code",
       Company(1, 100, {10, 10, 10, 10, 10, 10, 10, 10}), 4,
       {"1[..101] 20", "1[102..103] 20", "1[104..105] 20", "1[106..] 20"}},
      {"a huge company beside small ones: only it is cut",
       Join({Company(1, 1, {2}), Company(2, 50, {10, 10, 10, 10, 10, 10}), Company(3, 1, {2})}), 3,
       {"1,2[..51] 22", "2[52..53] 20", "2[54..],3 22"}},
      {"more parts than contracts: the parts past them are empty and select nothing",
       Company(1, 1, {4, 4}), 4, {"- 0", "1[..1] 4", "- 0", "1[2..] 4"}},
      {"uneven sizes: a contract is never cut", Company(9, 1, {1, 1, 1, 30, 1, 1}), 2,
       {"9[..3] 3", "9[4..] 32"}},
      {"counts in any order, a contract named twice adds up",
       {{2, 5, 3}, {1, 1, 3}, {2, 5, 3}, {1, 2, 6}}, 2, {"1 9", "2 6"}},
      {"no rows at all: every part is empty", {}, 3, {"- 0", "- 0", "- 0"}},
  };
  for (const PlanCase& c : cases) {
    EXPECT_EQ(Described(PlanParts(c.counts, c.parts)), c.expected) << c.what;
  }
}

TEST(PlanParts, SameCountsGiveTheSamePartsWhateverTheirOrder) {
  // Five companies of 40 contracts, with codes in steps of 3 and sizes spread over 4 to 26 rows.
  // Company 1, contract code 3 gets (7 + 13) % 23 + 4 = 24 rows.
  std::vector<ContractRows> counts;
  for (int64_t company = 1; company <= 5; ++company) {
    for (int64_t contract = 1; contract <= 40; ++contract) {
      counts.push_back({company, contract * 3, (company * 7 + contract * 13) % 23 + 4});
    }
  }
  const std::vector<std::string> plan = Described(PlanParts(counts, 7));
  // Reversing puts both the companies and the contracts in descending order, so a planner that
  // relied on its input being sorted would give other cuts here.
  std::vector<ContractRows> reversed(counts.rbegin(), counts.rend());
  EXPECT_EQ(Described(PlanParts(reversed, 7)), plan);
  // Balanced: no part more than one contract's rows (at most 26) from a share.
  int64_t total = 0;
  for (const ContractRows& c : counts) total += c.rows;
  for (const RunPart& p : PlanParts(counts, 7)) {
    // The bound follows from cutting at the nearest contract boundary: each end of a part is at
    // most half a contract, 13 rows, from its ideal place, so both ends together are at most 26
    // off. Dividing by 7.0 keeps the fraction of the share.
    EXPECT_NEAR(static_cast<double>(p.rows), total / 7.0, 26.0) << DescribePart(p);
  }
}

TEST(PlanParts, RefusesNoPartsAndNegativeCounts) {
  // Zero parts is an error even with rows to share out, whereas a run without rows is a valid plan
  // of empty parts.
  EXPECT_THROW(PlanParts({{1, 1, 3}}, 0), std::invalid_argument);
  EXPECT_THROW(PlanParts({{1, 1, -3}}, 2), std::invalid_argument);
}

TEST(PartConditions, NumbersOnly) {
  RunPart part;
  // A piece is a company, its first contract and its last, both ends inclusive. An end without a
  // value is open, and a piece open at both ends is the whole company.
  part.pieces = {{1, std::nullopt, std::nullopt},
                 {2, std::nullopt, std::nullopt},
                 {3, 10, 55},
                 {4, std::nullopt, 7},
                 {5, 8, std::nullopt}};
  // Whole companies gather in one IN list, and each cut company gets a bracketed range that leaves
  // out the test for an open end. The outer brackets matter: the text is appended to other
  // conditions with "and", and without them the ORs would let rows past those conditions.
  EXPECT_EQ(PartConditions(part),
            " and (R.CODIGOEMPRESA IN (1, 2) OR (R.CODIGOEMPRESA = 3 AND R.CODIGOFUNCCONTR >= 10"
            " AND R.CODIGOFUNCCONTR <= 55) OR (R.CODIGOEMPRESA = 4 AND R.CODIGOFUNCCONTR <= 7) OR"
            " (R.CODIGOEMPRESA = 5 AND R.CODIGOFUNCCONTR >= 8))");
  part.pieces = {{6, std::nullopt, std::nullopt}};
  EXPECT_EQ(PartConditions(part), " and (R.CODIGOEMPRESA = 6)");
  // An empty part needs a condition that is false for every row. Adding no text at all would make
  // it select the whole run again.
  EXPECT_EQ(PartConditions(RunPart{}), " and 1 = 0");
}

// The demo with a company cut across parts: the counts are the main query's
// rows per contract, under the print's own filter, and the parts' main
// queries together give exactly the run's rows, each once, in its order.
class RunCountsTest : public testing::Test {
 protected:
  nrw::test::TestDb db_ =
      nrw::test::TestDb::Demo({"--employees", "120", "--seed", "4"}).Installed(true);

  // Names each row by its receipt group and event code, in reading order, so that comparing two
  // lists checks the order as well as the rows.
  static std::vector<std::string> Groups(nrw::MemDataSet& ds) {
    std::vector<std::string> rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      rows.push_back(ds.FieldByName("Grupo").AsString() + "/" +
                     ds.FieldByName("CodigoEvento").AsString());
    }
    return rows;
  }
};

TEST_F(RunCountsTest, CountsAreTheMainQueryRowsAndPartsCoverTheRunOnce) {
  // Runs once with no receipt number and once with "1", so the counting query has to apply the
  // same filter as the main query in both cases.
  for (const char* seq : {"", "1"}) {
    nrw::MainQueryFilter filter;
    filter.seq_recibo = seq;
    const auto main = nrw::OpenMainQuery(filter);
    // Filled from the rows actually read, so a contract without rows has no entry. The maps are
    // compared whole, which means a contract counted with zero rows would fail too.
    std::map<std::pair<int64_t, int64_t>, int64_t> expected;
    for (main->First(); !main->Eof(); main->Next()) {
      ++expected[{main->FieldByName("CodigoEmpresa").AsLargeInt(),
                  main->FieldByName("CodigoFuncContr").AsLargeInt()}];
    }
    std::map<std::pair<int64_t, int64_t>, int64_t> counted;
    const std::vector<ContractRows> counts = nrw::receipt::CountContractRows(filter);
    // Assigns rather than adds: CountContractRows is expected to name a contract once, and a count
    // split over two entries would leave only the last one here and break the comparison.
    for (const ContractRows& c : counts) counted[{c.company, c.contract}] = c.rows;
    ASSERT_FALSE(counted.empty());
    EXPECT_EQ(counted, expected) << "pSeqRecibo='" << seq << "'";

    const std::vector<RunPart> parts = PlanParts(counts, 5);
    std::set<int64_t> cut;
    std::vector<std::string> joined;
    for (const RunPart& p : parts) {
      for (const auto& piece : p.pieces) {
        // Remembers companies of which a part holds only a range of contracts, which is the case
        // the contract conditions exist for.
        if (!piece.Whole()) cut.insert(piece.company);
      }
      // Opens the built-in text with the part's conditions added to the same filter, as a print of
      // that part alone would select its rows.
      const auto rows = nrw::OpenMainQuery(filter, nrw::BuiltInMainQuery(nrw::Dialect::kSqlite),
                                           PartConditions(p));
      EXPECT_EQ(rows->RecordCount(), p.rows) << DescribePart(p);
      for (const std::string& g : Groups(*rows)) joined.push_back(g);
    }
    // Guards the test itself: if no company were cut, the comparison below would pass without
    // trying a contract range.
    EXPECT_FALSE(cut.empty()) << "the demo's companies are larger than a fifth of the run";
    // Parts were joined in plan order, so equality shows that no row is lost or read twice at a
    // cut and that the parts printed one after another keep the run's order.
    EXPECT_EQ(joined, Groups(*main));
  }
}

TEST_F(RunCountsTest, MalformedFilterNamesTheOption) {
  nrw::MainQueryFilter filter;
  // Not a plain number, so it has to be refused with an error rather than reach the SQL text.
  filter.func_contr = "1;DROP";
  try {
    nrw::receipt::CountContractRows(filter);
    FAIL() << "no error";
  } catch (const nrw::Exception& e) {
    // rfind with position 0 can match only at the start, so this asks that the message begin with
    // the option's name, not merely contain it.
    EXPECT_EQ(std::string(e.what()).rfind("pCodigoFuncContr: ", 0), 0u) << e.what();
  }
}

}  // namespace

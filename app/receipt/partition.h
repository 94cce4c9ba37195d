// The partition of a run into parts (the shards of a run on several
// machines, the parts a print hands to several threads): disjoint parts that
// together select exactly the receipts of the run, each a run of whole
// companies or of contract ranges within a company, in the print's order
// (by company, then contract), with balanced numbers of main-query rows.
//
// PlanParts is a pure function of the row counts and the number of parts:
// the same counts give the same parts on every machine. A company whose
// rows exceed a fair share (all rows / parts) is cut between its contracts;
// the others stay whole. The cut before part k+1 falls on the boundary
// (between companies, or between contracts of a company that is cut) whose
// rows before it come nearest to k / parts of all rows (the earlier one of
// two as near); a contract is never cut, so a part may get no rows at all
// when there are fewer contracts than parts (an empty part selects nothing).
//
// A part reaches SQL as conditions built only from its numbers
// (PartConditions), added to the print's own filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nrw::receipt {

// The main query's rows of one contract of a company.
struct ContractRows {
  int64_t company = 0;
  int64_t contract = 0;
  int64_t rows = 0;
};

// A whole company (no bounds) or the contracts of a company from `from` to
// `to`, both included; a missing bound is open (the company's first
// contracts, or its last).
struct PartPiece {
  int64_t company = 0;
  std::optional<int64_t> from;
  std::optional<int64_t> to;
  bool Whole() const { return !from && !to; }
  bool operator==(const PartPiece&) const = default;
};

struct RunPart {
  std::vector<PartPiece> pieces;  // in the print's order
  int64_t rows = 0;               // the counted rows it holds
  bool Empty() const { return pieces.empty(); }
};

// Splits the counted rows into `parts` parts (parts >= 1). counts may come
// in any order and name a contract more than once (its rows are added).
// Raises std::invalid_argument for parts < 1 or a negative count.
std::vector<RunPart> PlanParts(std::vector<ContractRows> counts, int parts);

// The counts in the print's order, a contract named more than once made
// one (its rows added): what PlanSortedParts takes. Raises
// std::invalid_argument for a negative count.
void SortContractRows(std::vector<ContractRows>& counts);
// PlanParts of counts already sorted (SortContractRows), without a copy.
std::vector<RunPart> PlanSortedParts(const std::vector<ContractRows>& counts, int parts);

// A key of the print's order.
struct ContractKey {
  int64_t company = 0;
  int64_t contract = 0;
  bool operator==(const ContractKey&) const = default;
};

// Where a part is cut into slices of at most slice_rows counted rows (a
// contract of more rows is a slice of its own), to be read one after the
// other: the first key (company, contract) of each slice but the first, in
// order, cut only between the part's counted contracts (counts: the run's,
// as PlanParts was given them, in any order). A slice holds the keys
// from its start up to the next one's (the first from the part's first
// key, the last to its end), so the slices in order hold the part's rows in
// the print's order. Empty when the part is read at once (no more than
// slice_rows rows, or one contract). Raises std::invalid_argument for
// slice_rows < 1.
std::vector<ContractKey> SliceStarts(const RunPart& part, const std::vector<ContractRows>& counts,
                                     int64_t slice_rows);

// The conditions on the main query's alias R that select the part, to add
// to the filter's (" and (R.CODIGOEMPRESA IN (1, 2) OR (R.CODIGOEMPRESA = 3
// AND R.CODIGOFUNCCONTR <= 120))"); an empty part selects nothing
// (" and 1 = 0").
std::string PartConditions(const RunPart& part);

// The part as text, the same on every machine: "1,2,3[..120]" for
// companies 1 and 2 and the contracts of company 3 up to 120 ("3[121..]",
// "3[121..400]"); "-" for an empty part.
std::string DescribePart(const RunPart& part);

}  // namespace nrw::receipt

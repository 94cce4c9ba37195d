#include "app/receipt/partition.h"

#include <algorithm>
#include <stdexcept>

namespace nrw::receipt {
namespace {

using Wide = __int128;

Wide Distance(Wide a, Wide b) { return a > b ? a - b : b - a; }

bool KeyBefore(const ContractRows& a, const ContractRows& b) {
  return a.company != b.company ? a.company < b.company : a.contract < b.contract;
}

// What a cut never falls inside: a whole company, or one contract of a
// company that is cut between its contracts. A unit is the index of its
// first contract in the sorted counts (the next unit's first ends it), the
// top bit marking a contract unit; so a run of many contracts costs a few
// bytes a contract.
constexpr uint32_t kContractUnit = 0x80000000u;

}  // namespace

void SortContractRows(std::vector<ContractRows>& counts) {
  for (const ContractRows& c : counts) {
    if (c.rows < 0) throw std::invalid_argument("a contract's row count is negative");  // fixed text
  }
  std::sort(counts.begin(), counts.end(), KeyBefore);
  size_t kept = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (kept > 0 && counts[kept - 1].company == counts[i].company &&
        counts[kept - 1].contract == counts[i].contract) {
      counts[kept - 1].rows += counts[i].rows;
    } else {
      counts[kept++] = counts[i];
    }
  }
  counts.resize(kept);
}

std::vector<RunPart> PlanParts(std::vector<ContractRows> counts, int parts) {
  if (parts < 1) throw std::invalid_argument("a run has at least one part");  // fixed text: a caller's fault
  SortContractRows(counts);
  return PlanSortedParts(counts, parts);
}

std::vector<RunPart> PlanSortedParts(const std::vector<ContractRows>& merged, int parts) {
  if (parts < 1) throw std::invalid_argument("a run has at least one part");  // fixed text: a caller's fault
  if (merged.size() >= kContractUnit) throw std::invalid_argument("too many contracts");  // fixed text
  Wide total = 0;
  for (const ContractRows& c : merged) total += c.rows;

  // A company larger than a fair share (total / parts) is cut between its
  // contracts.
  std::vector<uint32_t> units;
  for (size_t i = 0; i < merged.size();) {
    size_t end = i;
    Wide company_rows = 0;
    while (end < merged.size() && merged[end].company == merged[i].company) {
      company_rows += merged[end].rows;
      ++end;
    }
    if (company_rows * parts > total && end - i > 1) {
      for (size_t c = i; c < end; ++c) units.push_back(static_cast<uint32_t>(c) | kContractUnit);
    } else {
      units.push_back(static_cast<uint32_t>(i));
    }
    i = end;
  }
  auto first_of = [&](size_t unit) { return static_cast<size_t>(units[unit] & ~kContractUnit); };
  auto end_of = [&](size_t unit) {
    return unit + 1 < units.size() ? first_of(unit + 1) : merged.size();
  };
  auto is_contract = [&](size_t unit) { return (units[unit] & kContractUnit) != 0; };

  // before[i]: the rows of the units before unit i.
  std::vector<Wide> before(units.size() + 1, 0);
  for (size_t i = 0; i < units.size(); ++i) {
    Wide rows = 0;
    for (size_t c = first_of(i); c < end_of(i); ++c) rows += merged[c].rows;
    before[i + 1] = before[i] + rows;
  }

  // cuts[k]: the first unit of part k + 1 (cuts[0] = 0, cuts[parts] = all).
  std::vector<size_t> cuts(static_cast<size_t>(parts) + 1, 0);
  cuts[static_cast<size_t>(parts)] = units.size();
  for (int k = 1; k < parts; ++k) {
    const Wide target = total * k;  // compared with before[i] * parts
    size_t best = cuts[static_cast<size_t>(k - 1)];
    Wide best_distance = Distance(before[best] * parts, target);
    for (size_t i = best; i <= units.size(); ++i) {
      const Wide d = Distance(before[i] * parts, target);
      if (d < best_distance) {
        best = i;
        best_distance = d;
      }
      if (before[i] * parts >= target) break;
    }
    cuts[static_cast<size_t>(k)] = best;
  }

  std::vector<RunPart> result(static_cast<size_t>(parts));
  for (size_t k = 0; k < result.size(); ++k) {
    RunPart& part = result[k];
    for (size_t i = cuts[k]; i < cuts[k + 1]; ++i) {
      const ContractRows& first = merged[first_of(i)];
      part.rows += static_cast<int64_t>(before[i + 1] - before[i]);
      if (!is_contract(i)) {
        part.pieces.push_back({first.company, std::nullopt, std::nullopt});
        continue;
      }
      // The contracts of this company in this part, as one range.
      size_t last = i;
      while (last + 1 < cuts[k + 1] && is_contract(last + 1) &&
             merged[first_of(last + 1)].company == first.company) {
        ++last;
        part.rows += static_cast<int64_t>(before[last + 1] - before[last]);
      }
      const size_t c = first_of(i), l = first_of(last);
      PartPiece piece{first.company, std::nullopt, std::nullopt};
      if (c > 0 && merged[c - 1].company == first.company) piece.from = first.contract;
      // Up to the next part's first contract, so that every contract code
      // of the company falls in one part.
      if (l + 1 < merged.size() && merged[l + 1].company == first.company) {
        piece.to = merged[l + 1].contract - 1;
      }
      part.pieces.push_back(piece);
      i = last;
    }
  }
  return result;
}

std::vector<ContractKey> SliceStarts(const RunPart& part, const std::vector<ContractRows>& counts,
                                     int64_t slice_rows) {
  if (slice_rows < 1) throw std::invalid_argument("a slice holds at least one row");  // fixed text
  std::vector<ContractRows> own;
  for (const ContractRows& c : counts) {
    for (const PartPiece& p : part.pieces) {
      if (c.company == p.company && (!p.from || c.contract >= *p.from) &&
          (!p.to || c.contract <= *p.to)) {
        own.push_back(c);
        break;
      }
    }
  }
  std::sort(own.begin(), own.end(), [](const ContractRows& a, const ContractRows& b) {
    return a.company != b.company ? a.company < b.company : a.contract < b.contract;
  });
  Wide total = 0;
  for (const ContractRows& c : own) total += c.rows;
  std::vector<ContractKey> starts;
  if (total <= slice_rows) return starts;
  // A slice takes contracts while they fit; the next starts with the one
  // that does not (a contract larger than a slice makes one of its own).
  Wide in_slice = 0;
  for (size_t i = 0; i < own.size(); ++i) {
    const bool same_key = i > 0 && own[i].company == own[i - 1].company &&
                          own[i].contract == own[i - 1].contract;
    if (!same_key && in_slice > 0 && in_slice + own[i].rows > slice_rows) {
      starts.push_back({own[i].company, own[i].contract});
      in_slice = 0;
    }
    in_slice += own[i].rows;
  }
  return starts;
}

std::string PartConditions(const RunPart& part) {
  if (part.Empty()) return " and 1 = 0";
  std::vector<std::string> terms;
  std::string whole;
  int whole_count = 0;
  for (const PartPiece& p : part.pieces) {
    if (!p.Whole()) continue;
    whole += (whole_count++ ? ", " : "") + std::to_string(p.company);
  }
  if (whole_count == 1) terms.push_back("R.CODIGOEMPRESA = " + whole);
  if (whole_count > 1) terms.push_back("R.CODIGOEMPRESA IN (" + whole + ")");
  for (const PartPiece& p : part.pieces) {
    if (p.Whole()) continue;
    std::string term = "(R.CODIGOEMPRESA = " + std::to_string(p.company);
    if (p.from) term += " AND R.CODIGOFUNCCONTR >= " + std::to_string(*p.from);
    if (p.to) term += " AND R.CODIGOFUNCCONTR <= " + std::to_string(*p.to);
    terms.push_back(term + ")");
  }
  std::string conditions;
  for (const std::string& t : terms) conditions += (conditions.empty() ? "" : " OR ") + t;
  return " and (" + conditions + ")";
}

std::string DescribePart(const RunPart& part) {
  if (part.Empty()) return "-";
  std::string text;
  for (const PartPiece& p : part.pieces) {
    if (!text.empty()) text += ",";
    text += std::to_string(p.company);
    if (!p.Whole()) {
      text += "[" + (p.from ? std::to_string(*p.from) : std::string()) + ".." +
              (p.to ? std::to_string(*p.to) : std::string()) + "]";
    }
  }
  return text;
}

}  // namespace nrw::receipt

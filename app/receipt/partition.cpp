#include "app/receipt/partition.h"

#include <algorithm>
#include <stdexcept>

namespace nrw::receipt {
namespace {

// What a cut never falls inside: a whole company, or one contract of a
// company that is cut between its contracts.
struct Unit {
  int64_t company = 0;
  int64_t contract = 0;  // of a contract unit
  int64_t rows = 0;
  bool contract_unit = false;
  bool first_of_company = false;  // the company's first contract unit
  bool last_of_company = false;   // the company's last contract unit
};

using Wide = __int128;

Wide Distance(Wide a, Wide b) { return a > b ? a - b : b - a; }

}  // namespace

std::vector<RunPart> PlanParts(std::vector<ContractRows> counts, int parts) {
  if (parts < 1) throw std::invalid_argument("a run has at least one part");  // fixed text: a caller's fault
  for (const ContractRows& c : counts) {
    if (c.rows < 0) throw std::invalid_argument("a contract's row count is negative");  // fixed text
  }
  std::sort(counts.begin(), counts.end(), [](const ContractRows& a, const ContractRows& b) {
    return a.company != b.company ? a.company < b.company : a.contract < b.contract;
  });
  std::vector<ContractRows> merged;
  for (const ContractRows& c : counts) {
    if (!merged.empty() && merged.back().company == c.company &&
        merged.back().contract == c.contract) {
      merged.back().rows += c.rows;
    } else {
      merged.push_back(c);
    }
  }
  Wide total = 0;
  for (const ContractRows& c : merged) total += c.rows;

  // A company larger than a fair share (total / parts) is cut between its
  // contracts.
  std::vector<Unit> units;
  for (size_t i = 0; i < merged.size();) {
    size_t end = i;
    Wide company_rows = 0;
    while (end < merged.size() && merged[end].company == merged[i].company) {
      company_rows += merged[end].rows;
      ++end;
    }
    if (company_rows * parts > total && end - i > 1) {
      for (size_t c = i; c < end; ++c) {
        units.push_back({merged[c].company, merged[c].contract, merged[c].rows, true, c == i,
                         c + 1 == end});
      }
    } else {
      units.push_back({merged[i].company, 0, static_cast<int64_t>(company_rows), false, false,
                       false});
    }
    i = end;
  }

  // before[i]: the rows of the units before unit i.
  std::vector<Wide> before(units.size() + 1, 0);
  for (size_t i = 0; i < units.size(); ++i) before[i + 1] = before[i] + units[i].rows;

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
      part.rows += units[i].rows;
      if (!units[i].contract_unit) {
        part.pieces.push_back({units[i].company, std::nullopt, std::nullopt});
        continue;
      }
      // The contracts of this company in this part, as one range.
      size_t last = i;
      while (last + 1 < cuts[k + 1] && units[last + 1].contract_unit &&
             units[last + 1].company == units[i].company) {
        ++last;
        part.rows += units[last].rows;
      }
      PartPiece piece{units[i].company, std::nullopt, std::nullopt};
      if (!units[i].first_of_company) piece.from = units[i].contract;
      // Up to the next part's first contract, so that every contract code
      // of the company falls in one part.
      if (!units[last].last_of_company) piece.to = units[last + 1].contract - 1;
      part.pieces.push_back(piece);
      i = last;
    }
  }
  return result;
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

// The report's per-receipt lookups, run ahead of it (Statement::Prefetch).
//
// For every receipt the report looks up the collective agreement, the
// contract type, the days already paid, the base salary and the absences
// (twice), each a statement run with values of the receipt's row. On a
// server each run is a round trip; run ahead, a window of receipts at a
// time, they go out in one pipeline and the report's own runs find their
// results kept. The values are those the report binds (report/entitlement.cpp,
// platform/payroll/payroll_rules.cpp): a set it does not bind only costs a
// lookup nobody reads; a run it makes that was not prefetched goes to the
// database as before. Nothing the report reads changes. On SQLite nothing is
// done (Prefetch does nothing there). The receipts come from the rows the
// main data set has read ahead (WindowDataSet::HeldRow): nothing of the run
// is held here beyond the receipts of the window being run ahead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/receipt/report_queries.h"
#include "nrw/data_set.h"
#include "nrw/datetime.h"
#include "nrw/variant.h"
#include "platform/data/window_data_set.h"

namespace nrw {

class Connection;
class Statement;

class LookupPrefetch {
 public:
  // Runs the first window ahead from the rows main holds (main is not
  // moved, and must outlive this object). Nothing is read or prepared for a
  // backend that keeps no results.
  LookupPrefetch(Connection& connection, const QueriesFolder& folder,
                 const PrintOptionValues& options, WindowDataSet& main);
  ~LookupPrefetch();
  LookupPrefetch(const LookupPrefetch&) = delete;
  LookupPrefetch& operator=(const LookupPrefetch&) = delete;

  // The print stands on main's row recno (1-based): once it has reached the
  // middle of the receipts run ahead, the next window is.
  void At(int recno);

 private:
  struct Receipt {
    int first_row = 0;  // 1-based
    int64_t company = 0, contract = 0, contract_type = 0;
    Variant union_code;
    TDateTime start, end, vacation_start, vacation_end;
  };
  struct Lookup {
    std::unique_ptr<Statement> statement;
    // The value sets the report binds for a receipt.
    void (*values)(const Receipt&, std::vector<VariantArray>&);
  };

  // The receipts starting in the rows main holds after those read, up to a
  // window of them.
  std::vector<Receipt> ReadAhead();
  void Run(const std::vector<Receipt>& receipts);

  WindowDataSet* main_ = nullptr;
  std::vector<int> columns_;  // of main: group, company, contract, ... (as Receipt)
  std::vector<Lookup> lookups_;
  int read_ = 0;          // rows of main read for receipts
  std::string group_;     // the group of row read_
  int trigger_row_ = 0;   // At() from this row runs the next window
};

}  // namespace nrw

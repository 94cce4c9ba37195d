// The receipt's main query read as a window (platform/data/window_data_set.h):
// the rows of the current receipt, of the one before it and a look-ahead,
// whatever the size of the run. Receipts are the runs of rows sharing
// "Grupo". The record count comes from a count of the same filtered text,
// read in the print's read-only snapshot, so progress still shows "x of N"
// (prepared at once, run only when the count is asked before the rows were
// read to their end: the report's check of required values reads them all
// first).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/receipt/main_query.h"
#include "app/receipt/partition.h"
#include "platform/data/window_data_set.h"

namespace nrw {

// The main query's grouping column: rows of one receipt share it.
inline constexpr const char* kMainQueryGroupColumn = "Grupo";

struct MainWindowOptions {
  size_t chunk_rows = 256;   // rows read at a time
  size_t look_ahead = 4096;  // rows read before the print reaches them
};

// The main query text (filtered) as a count of its rows: "SELECT COUNT(*)"
// over it, its directive lines ("-- types:" ...) left out; with
// totals_while_read (a text whose receipts' totals rows the program makes,
// receipt_totals.h) its lines and those totals rows.
std::string MainQueryCountText(const std::string& filtered_text, bool totals_while_read = false);

// Opens the main query on the default connection as OpenMainQuery does (the
// same text and filter, the optional columns it lacks read as nulls), as a
// window standing on its first row. Raises DatabaseError when no database
// is open or the text has no "Grupo" column, ConvertError naming the option
// for a malformed filter. part: conditions that select a part of the run
// (receipt::PartConditions, numbers only), added to the filter's. slices:
// where the rows are cut into slices read one after the other
// (receipt::SliceStarts): the text runs once per slice, with the slice's
// bounds on company and contract as bound values, so that what the database
// builds for a run of the text (a materialised view, an automatic index)
// holds one slice's rows at a time; the rows are the same, in the same
// order. A text whose column types only its values decide is read whole.
std::unique_ptr<WindowDataSet> OpenMainWindow(const MainQueryFilter& filter,
                                              const std::string& text,
                                              const MainWindowOptions& options = {},
                                              const std::string& part = {},
                                              const std::vector<receipt::ContractKey>& slices = {});
// The same with the built-in text of the connection's dialect.
std::unique_ptr<WindowDataSet> OpenMainWindow(const MainQueryFilter& filter);

}  // namespace nrw

// Checking a statement text against what its caller needs of it: the values
// it binds, the placeholder its caller fills, the index its result arrives
// with, and the columns (and their kinds) the caller reads. A host that
// takes SQL texts from a site's own files checks them with these before it
// runs any, so a text that does not fit fails with a message saying what is
// wrong, not with a misbound value or a column read as the wrong type.
//
// Each check answers a list of faults, one sentence each, without saying
// where the text comes from: the caller adds its file, line and statement.
#pragma once

#include <string>
#include <vector>

#include "nrw/export.h"

namespace nrw {

class Statement;

// The kind a caller reads a column as. kNumber: an Integer or Float column
// (or a column typed by its values, which numbers type as numbers); kDate: a
// DateTime column (a date read as text would print as ISO text).
enum class ColumnNeed { kAny, kNumber, kDate };

struct NeededColumn {
  std::string name;  // compared without regard to case
  ColumnNeed need = ColumnNeed::kAny;
};

struct StatementContract {
  // The values the caller binds, in order: a parameter name (without ':',
  // compared without regard to case), or "?" where any placeholder (":NAME"
  // or "?") takes the value. Empty: the text takes no value.
  std::vector<std::string> parameters;
  // The text the caller replaces with its own SQL ("%s", "/*FILTER*/"):
  // it must occur exactly once. Empty: none.
  std::string placeholder;
  // The "-- index:" columns the result must arrive with, in order. Empty:
  // the text needs no index line (one it has anyway is not a fault).
  std::vector<std::string> index;
};

// "column" or "a number" / "a date", for messages.
NRW_EXPORT const char* ColumnNeedName(ColumnNeed need);

// Faults of the text alone: its parameters (count, names, order, forms no
// backend binds), its directive lines, the placeholder and the index line.
NRW_EXPORT std::vector<std::string> TextFaults(const std::string& sql,
                                               const StatementContract& contract);

// Faults of a prepared statement's result: each needed column it does not
// return, and each it returns as another kind than the one needed.
NRW_EXPORT std::vector<std::string> ResultFaults(const Statement& statement,
                                                 const std::vector<NeededColumn>& columns);

}  // namespace nrw

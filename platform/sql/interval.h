// Interval texts of the report options ("1", "1-5", "1, 3, 7-9"): lists of
// non-negative numbers and ranges, separated by commas, blanks allowed
// around every number, comma and dash. Parsing is the only way an option
// reaches a filter: FilterInterval and EmpresasGrupoCalculo
// (nrw/data_services.h) emit SQL built from the parsed numbers alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nrw/export.h"

namespace nrw::sql {

struct IntervalItem {
  int64_t first = 0;  // 0 <= first <= last <= INT64_MAX
  int64_t last = 0;   // == first for a single number
};

// The items of text in their order; empty for an empty or blank text.
// Raises ConvertError "Invalid interval 'TEXT': REASON" (TEXT shortened to 60
// characters) for any character but digits, ',', '-' and blanks, an empty
// item ("1,,2", "1,"), a number without its range end ("3-"), a reversed
// range ("9-7") and a number beyond 64 bits.
NRW_EXPORT std::vector<IntervalItem> ParseInterval(std::string_view text);

// The canonical text of items: "1,3,5-7" (a range of one number as the
// number).
std::string IntervalText(const std::vector<IntervalItem>& items);

// True when value lies in one of items.
bool IntervalContains(const std::vector<IntervalItem>& items, int64_t value);

}  // namespace nrw::sql

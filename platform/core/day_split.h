// A TDateTime as whole day plus milliseconds of the day (0 to 86 399 999):
// the one place where the time fraction is rounded, shared by the date
// functions, the date formatting and TimeStampAdd.
#pragma once

#include <cstdint>

#include "nrw/datetime.h"

namespace nrw::core {

inline constexpr int64_t kMsPerDay = 86'400'000;

struct DaySplit {
  int64_t day;  // floor of the value, after rounding the time to milliseconds
  int64_t ms;   // milliseconds since midnight
};

// Raises ConvertError for a value outside the years 1 to 9999 or not finite.
DaySplit SplitDay(TDateTime d);
TDateTime JoinDay(int64_t day, int64_t ms);

}  // namespace nrw::core

// InStrArray, RoundValorTruncate and TimeStampAdd (nFormatStr lives in
// mask.cpp, ValorPorExtenso in extenso.cpp).
#include "nrw/utils.h"

#include <algorithm>
#include <cmath>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/day_split.h"

namespace nrw {

bool InStrArray(const std::string& text, const std::vector<std::string>& list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

double RoundValorTruncate(double value, int decimals) {
  if (decimals < 0 || decimals > 15) {
    throw ConvertError(nrw::Tr("RoundValorTruncate: %1 decimal places (0 to 15)", decimals));
  }
  if (!std::isfinite(value)) return value;
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  const double nearest = std::round(scaled);
  // A value within 1e-9 of a unit of the last place (or a few ulps, for large
  // amounts) of a whole number of units is that number: 1.15 * 100 is
  // 114.99999999999999 in binary and stays 115.
  const double tolerance = std::max(1e-9, 4 * (std::nextafter(std::fabs(scaled), HUGE_VAL) -
                                               std::fabs(scaled)));
  const double units = std::fabs(scaled - nearest) <= tolerance ? nearest : std::trunc(scaled);
  const double result = units / scale;
  return result == 0.0 ? 0.0 : result;  // no negative zero
}

TDateTime TimeStampAdd(int kind, int count, TDateTime date) {
  const auto add_ms = [&](int64_t unit) {
    const core::DaySplit s = core::SplitDay(date);
    const int64_t total = s.ms + unit * count;
    int64_t days = total / core::kMsPerDay, ms = total % core::kMsPerDay;
    if (ms < 0) {
      ms += core::kMsPerDay;
      --days;
    }
    return core::JoinDay(s.day + days, ms);
  };
  switch (kind) {
    case 1: return add_ms(1000);
    case 2: return add_ms(60'000);
    case 3: return add_ms(3'600'000);
    case 4: return IncDay(date, count);
    case 5: return IncDay(date, 7 * count);
    case 6: return IncMonth(date, count);
    case 7: return IncMonth(date, 3 * count);
    case 8: return IncMonth(date, 12 * count);
    default:
      throw ConvertError(nrw::Tr("TimeStampAdd: unknown interval kind %1 (1 seconds, 2 minutes, "
                                 "3 hours, 4 days, 5 weeks, 6 months, 7 quarters, 8 years)",
                                 kind));
  }
}

}  // namespace nrw

// TDateTime: days since 30 December 1899 as a double, the time of day as the
// fraction (the host platform's date representation).
#pragma once

#include <compare>
#include <string>

#include "nrw/export.h"

namespace nrw {

struct NRW_EXPORT TDateTime {
  double value = 0.0;  // 0.0 is the zero date, 30/12/1899 00:00

  constexpr TDateTime() = default;
  constexpr explicit TDateTime(double v) : value(v) {}
  friend constexpr auto operator<=>(const TDateTime&, const TDateTime&) = default;
};

// Civil date <-> TDateTime. EncodeDate raises ConvertError for an invalid date.
NRW_EXPORT TDateTime EncodeDate(int year, int month, int day);
NRW_EXPORT TDateTime EncodeDateTime(int year, int month, int day, int hour,
                                    int minute, int second, int millisecond);
NRW_EXPORT void DecodeDate(TDateTime d, int& year, int& month, int& day);
NRW_EXPORT void DecodeTime(TDateTime d, int& hour, int& minute, int& second,
                           int& millisecond);
NRW_EXPORT bool IsValidDate(int year, int month, int day);
NRW_EXPORT int DaysInMonth(int year, int month);
// The date part (time of day dropped).
NRW_EXPORT TDateTime DateOf(TDateTime d);
// Last day of d's month at 23:59:59.999.
NRW_EXPORT TDateTime EndOfTheMonth(TDateTime d);
NRW_EXPORT TDateTime IncDay(TDateTime d, int days);
NRW_EXPORT TDateTime IncMonth(TDateTime d, int months);

// ISO text: "yyyy-mm-dd", or "yyyy-mm-dd hh:mm:ss[.zzz]" when there is a time.
NRW_EXPORT std::string DateToISO(TDateTime d);
// Parses "yyyy-mm-dd" with an optional " hh:mm[:ss[.zzz]]" or "Thh:mm..."
// part. Returns false on any other text.
NRW_EXPORT bool TryISOToDate(const std::string& text, TDateTime& out);

}  // namespace nrw

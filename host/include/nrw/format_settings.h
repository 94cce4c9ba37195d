// Locale of the run: one FormatSettings, pt-BR by default.
//
// The host program may replace it before printing (SetFormatSettings). ICU
// supplies the month names and the lower case of accented text.
#pragma once

#include <array>
#include <string>

#include "nrw/datetime.h"
#include "nrw/export.h"

namespace nrw {

struct NRW_EXPORT FormatSettings {
  std::string locale = "pt_BR";          // ICU locale id
  char decimal_separator = ',';
  char thousand_separator = '.';
  char date_separator = '/';
  std::string short_date_format = "dd/mm/yyyy";
  std::string long_time_format = "hh:nn:ss";
  std::array<std::string, 12> long_month_names;   // "janeiro", ...
  std::array<std::string, 12> short_month_names;  // "jan", ...

  // pt-BR settings with month names from ICU.
  static FormatSettings PtBR();
  // Settings for an ICU locale id ("en_US", "pt_BR"); separators and month
  // names from ICU, date format day/month/year unless the locale is en_US.
  static FormatSettings ForLocale(const std::string& icu_locale);
};

NRW_EXPORT const FormatSettings& GetFormatSettings();
NRW_EXPORT void SetFormatSettings(const FormatSettings& settings);

// Date formatting with the host's pattern language: d dd m mm mmm mmmm yy
// yyyy h hh n nn s ss z zzz, quoted literals "..." or '...'; anything else
// is copied, except that a blank of the pattern next to a quoted literal's
// own edge blank merges with it. Example: FormatDateTime("d\" de \"mmmm\" de \"yyyy", x)
// and FormatDateTime("d \" de \" mmmm \" de \" yyyy", x) both give
// "5 de julho de 2024".
NRW_EXPORT std::string FormatDateTime(const std::string& pattern, TDateTime d);

// FormatFloat with "#,##0.00"-style patterns (ICU), the locale's separators,
// rounding half away from zero. FormatFloat("#,##0.00", 1234.5) -> "1.234,50".
NRW_EXPORT std::string FormatFloat(const std::string& pattern, double value);

// Locale-correct lower case of UTF-8 text ("ÁGUA" -> "água").
NRW_EXPORT std::string AnsiLowerCase(const std::string& text);
NRW_EXPORT std::string AnsiUpperCase(const std::string& text);
// Blanks (space, tab, CR, LF) removed at both ends / at the left.
NRW_EXPORT std::string Trim(const std::string& text);
NRW_EXPORT std::string TrimLeft(const std::string& text);

}  // namespace nrw

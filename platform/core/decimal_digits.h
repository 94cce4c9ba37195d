// Decimal digits of a double, as the platform's number formatting sees them.
//
// A double carries about 15 significant decimal digits reliably; the digits
// beyond come from binary representation error (2.675 is stored as
// 2.67499999999999982...). Amounts are therefore first taken at 15
// significant digits and only then rounded, half away from zero, in decimal,
// so a printed tie (2.675 -> 2.68) never depends on the binary expansion.
#pragma once

#include <cstdint>
#include <string>

namespace nrw::core {

struct DecimalDigits {
  bool negative = false;    // false for a value that rounds to zero
  std::string integer;      // digits without leading zeros; "" for zero
  std::string fraction;     // exactly the requested number of digits
  bool IsZero() const;
  // Plain text: "-1234.50" (with the given decimal separator, "0" when the
  // integer part is empty).
  std::string Plain(char decimal_separator) const;
};

// value taken at 15 significant digits, rounded half away from zero to
// `decimals` places (0 to 30). Raises ConvertError for NaN or infinity.
DecimalDigits RoundDecimal(double value, int decimals);

// RoundDecimal's digits, without its allocations where RoundFifteen
// (rounded_digits.h) takes the value and places.
DecimalDigits RoundedDecimal(double value, int decimals);

// An integer's digits, exactly (no 15-digit limit).
DecimalDigits IntegerDigits(int64_t value, int decimals);

// value at 15 significant digits in scientific C text ("2.67500000000000e+00"),
// the form handed to ICU as a decimal number.
std::string FifteenDigitText(double value);

}  // namespace nrw::core

// The digits of an amount rounded for printing, without allocating (every
// amount a receipt prints passes here): the same digits as RoundDecimal
// (decimal_digits.h), 15 significant digits rounded half away from zero, for
// the values and places plain number patterns print.
#pragma once

namespace nrw::core {

struct RoundedDigits {
  bool negative = false;  // false for a value that rounds to zero
  int integer_size = 0;   // digits in integer, no leading zeros; 0 for zero
  int fraction_size = 0;  // the places asked for
  char integer[16] = {};
  char fraction[16] = {};
};

// value rounded to `decimals` places as RoundDecimal rounds it. False, with
// out unspecified, when value is not finite, |value| >= 1e15 or decimals is
// not 0 to 15.
bool RoundFifteen(double value, int decimals, RoundedDigits& out);

}  // namespace nrw::core

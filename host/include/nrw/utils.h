// Utilities of the host platform: masks, amounts in words, rounding, dates.
#pragma once

#include <string>
#include <vector>

#include "nrw/datetime.h"
#include "nrw/export.h"
#include "nrw/variant.h"

namespace nrw {

// True when text equals one of list's elements (exact comparison).
NRW_EXPORT bool InStrArray(const std::string& text,
                           const std::vector<std::string>& list);

// value cut toward zero at `decimals` places, tolerant of binary
// representation error (1.15 stays 1.15, 2.999999999999 is 2.99 only when
// the error is larger than 1e-9 of a unit of the last place).
NRW_EXPORT double RoundValorTruncate(double value, int decimals);

// The date moved by count units. kind: 1 seconds, 2 minutes, 3 hours,
// 4 days, 5 weeks, 6 months, 7 quarters, 8 years. Other kinds raise.
NRW_EXPORT TDateTime TimeStampAdd(int kind, int count, TDateTime date);

// Printable text of a value through a mask (the mask language is documented
// in platform/core/mask.h). Examples, pt-BR:
//  nFormatStr("TR(11,2);AR;ED;FSM,JD;MP(99.999.999.99Z,ZZ)", 1234.5)
//     -> "         1.234,50" (the picture's width, 17)
//  nFormatStr("TR(4,2);AR;ED;FSM,JD;MP(9Z,ZZ)", "30") -> "30,00"
//  nFormatStr("TR(4,2);AR;ED;FSM,JD;MP(9Z,ZZ)", "2,5") -> " 2,50"
// Text values are read as numbers in the locale. Raises ConvertError for a
// malformed mask or a text that is not a number.
NRW_EXPORT std::string nFormatStr(const std::string& mask, const Variant& value);

// The amount in Brazilian Portuguese words, e.g. 2623.5 ->
// "dois mil seiscentos e vinte e três reais e cinquenta centavos".
NRW_EXPORT std::string ValorPorExtenso(double value, const std::string& singular,
                                       const std::string& plural);

}  // namespace nrw

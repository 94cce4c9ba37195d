// nrw::Variant: the value type that crosses the host contract.
//
// Kinds: null, boolean, integer (64-bit), floating point, date-time, text
// (UTF-8). Conversions follow the host platform:
//  - null reads as 0, 0.0, false, the zero date or empty text;
//  - text to integer is strict: optional blanks and one sign around plain
//    decimal digits; empty, decimal or any other text raises ConvertError;
//  - text to float accepts the locale's decimal separator or '.', with
//    optional sign, blanks and exponent; anything else raises ConvertError;
//  - text to date accepts the locale's short date ("dd/mm/yyyy", with an
//    optional time) or ISO text; anything else raises ConvertError;
//  - float to integer rounds to the nearest (half to even), as the platform
//    does; date to float gives the day number;
//  - AsString of a float is the shortest general text of the locale (up to
//    15 significant digits, the locale's decimal separator); of a date, the
//    short date (plus " hh:nn:ss" when it has a time); of a boolean
//    "True"/"False".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "nrw/datetime.h"
#include "nrw/export.h"

namespace nrw {

enum class VarType { Null, Boolean, Integer, Float, DateTime, Text };

class NRW_EXPORT Variant {
 public:
  Variant() = default;  // null
  Variant(bool b) : v_(b) {}
  Variant(int i) : v_(static_cast<int64_t>(i)) {}
  Variant(int64_t i) : v_(i) {}
  Variant(double d) : v_(d) {}
  Variant(TDateTime d) : v_(d) {}
  Variant(const char* s) : v_(std::string(s)) {}
  Variant(std::string s) : v_(std::move(s)) {}

  VarType Type() const { return static_cast<VarType>(v_.index()); }
  bool IsNull() const { return v_.index() == 0; }

  bool AsBoolean() const;       // text "true"/"false" (any case), numbers != 0
  int64_t AsInt64() const;
  int AsInteger() const;        // AsInt64 range-checked to 32 bits
  double AsFloat() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;

  bool operator==(const Variant& other) const = default;

 private:
  std::variant<std::monostate, bool, int64_t, double, TDateTime, std::string> v_;
};

// A variant array: the parameter values of a statement, the key of a range.
// An empty array stands for "no values" (the host's null variant).
using VariantArray = std::vector<Variant>;

inline VariantArray VarArrayOf(std::initializer_list<Variant> values) {
  return VariantArray(values);
}

// Text conversions of the host platform, used by Variant and by the module.
NRW_EXPORT int64_t StrToInt64(const std::string& text);       // strict, throws
NRW_EXPORT int StrToInt(const std::string& text);             // strict, throws
NRW_EXPORT bool TryStrToInt(const std::string& text, int& out);
NRW_EXPORT int StrToIntDef(const std::string& text, int fallback);
NRW_EXPORT double StrToFloat(const std::string& text);        // throws
NRW_EXPORT bool TryStrToFloat(const std::string& text, double& out);
NRW_EXPORT TDateTime StrToDate(const std::string& text);      // throws
NRW_EXPORT bool TryStrToDate(const std::string& text, TDateTime& out);
NRW_EXPORT std::string IntToStr(int64_t value);
NRW_EXPORT std::string FloatToStr(double value);  // general text of the locale
NRW_EXPORT std::string DateToStr(TDateTime d);    // short date of the locale
NRW_EXPORT std::string DateTimeToStr(TDateTime d);  // short date [+ time]

}  // namespace nrw

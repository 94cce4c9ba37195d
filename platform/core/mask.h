// The number mask language of nFormatStr (nrw/utils.h).
//
// A mask is a list of sections separated by ';' or ',' (outside
// parentheses); names are upper or lower case, each section at most once:
//
//   TR(n,d)  the value is a number with at most n integer digits and d
//            decimals: it is rounded half away from zero to d decimals (at
//            15 significant digits first, so 2.675 rounds to 2.68); more than
//            n integer digits raise ConvertError naming the mask and value.
//   MP(pic)  the picture: '9' a digit shown as a blank while it is a leading
//            zero, 'Z' a digit always shown, '.' a thousands separator, ','
//            the decimal separator (at most one); any other character is
//            copied as it stands. A thousands separator left of the first
//            shown digit is a blank too. Digits after ',' are always shown.
//            The value must have no more integer digits than the picture.
//   ED       edit: apply the picture. Without ED the value prints as plain
//            digits with the locale's decimal separator ("1234,50").
//   FSM      the picture's separators print as the locale's thousand and
//            decimal separators; without FSM they print as written.
//   JD       justify: the blanks of suppressed positions are kept, so the
//            text has the picture's width.
//   AR       align right: the text is padded with blanks on the left to the
//            picture's width (without a picture, nothing to pad to).
//
// Without JD and AR the suppression blanks are dropped ("1.234,50").
// With TR and a picture, the picture must have d decimal places; a value
// with more integer digits than the picture has positions raises like one
// too large for TR. A mask that breaks a rule, names an unknown section or
// has malformed arguments raises ConvertError naming it.
//
// Negative values: a '-' takes the blank just left of the first shown digit
// (" -2,50" in "99Z,ZZ"); when no blank is left there, the '-' is
// inserted just before that digit and the text is one character wider
// ("-12,50"). A value that rounds to zero has no sign.
//
// Values: numbers as they are (integers exactly), text read as a number in
// the locale (StrToFloat; an empty or blank text reads as 0), null as 0,
// booleans as 0 or 1, dates as their day number.
//
// Masks are parsed once per distinct text and kept (up to a few hundred).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nrw/variant.h"

namespace nrw::core {

struct ParsedMask {
  enum class Cell { Digit9, DigitZ, Group, Decimal, Literal };
  struct PictureCell {
    Cell kind;
    char literal;  // the character as written in the picture
  };
  std::string text;  // the mask as given, for messages
  bool has_truncate = false;
  int integer_digits = 0;  // TR's n
  int decimals = 0;        // TR's d, or the picture's decimal places
  bool align_right = false, edit = false, locale_separators = false, justify = false;
  std::vector<PictureCell> picture;  // empty without MP
  int picture_integer_digits = 0;
  int picture_decimals = 0;
};

// The parsed form of a mask, from the cache. Raises ConvertError for a
// malformed mask.
std::shared_ptr<const ParsedMask> ParseMask(const std::string& mask);

// Renders a value through a parsed mask.
std::string ApplyMask(const ParsedMask& mask, const Variant& value);

}  // namespace nrw::core

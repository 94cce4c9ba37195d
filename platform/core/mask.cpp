// nFormatStr: parsing and applying the mask language of mask.h.
#include "platform/core/mask.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include "nrw/exception.h"
#include "nrw/format_settings.h"
#include "nrw/messages.h"
#include "nrw/utils.h"
#include "platform/core/decimal_digits.h"

namespace nrw::core {

namespace {

[[noreturn]] void Malformed(const std::string& mask, const std::string& why) {
  throw ConvertError(nrw::Tr("Invalid mask '%1': %2", mask, why));
}

// The cast to unsigned char matters: toupper is undefined for a negative char, which a byte
// outside ASCII can be.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Splits at ';' and ',' outside parentheses.
std::vector<std::string> Sections(const std::string& mask) {
  std::vector<std::string> out;
  std::string current;
  int depth = 0;
  for (char c : mask) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // Checked at each character, since a final balance test alone would pass "A)(B", whose depth
    // ends at 0.
    if (depth < 0) Malformed(mask, nrw::Tr("')' without '('"));
    if (depth == 0 && (c == ';' || c == ',')) {
      out.push_back(Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (depth != 0) Malformed(mask, nrw::Tr("'(' without ')'"));
  // The last section has no separator after it, so it is added here, even when empty: "AR;" gives
  // "AR" and "". Parse skips the empty ones.
  out.push_back(Trim(current));
  return out;
}

int SmallNumber(const std::string& mask, const std::string& text, int max) {
  const std::string t = Trim(text);
  // Two characters at most keep v at 99 or below, so it cannot overflow before the comparison with
  // max. It also refuses "007", however small its value.
  if (t.empty() || t.size() > 2) Malformed(mask, nrw::Tr("'%1' is not a digit count", text));
  int v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') Malformed(mask, nrw::Tr("'%1' is not a digit count", text));
    v = v * 10 + (c - '0');
  }
  if (v > max) Malformed(mask, nrw::Tr("'%1' is more than %2 digits", text, max));
  return v;
}

// Turns each character into one cell and counts the digit positions on either side of the ','. The
// counts add to those already in m, so m must come in fresh. "99Z,ZZ" gives six cells, 3 integer
// digits and 2 decimals. Blanks inside the parentheses are not trimmed and become literals.
void ParsePicture(ParsedMask& m, const std::string& picture) {
  if (picture.empty()) Malformed(m.text, nrw::Tr("the picture MP() is empty"));
  bool in_fraction = false;
  for (char c : picture) {
    ParsedMask::PictureCell cell{ParsedMask::Cell::Literal, c};
    switch (c) {
      case '9':
      case 'Z':
      case 'z':
        cell.kind = c == '9' ? ParsedMask::Cell::Digit9 : ParsedMask::Cell::DigitZ;
        ++(in_fraction ? m.picture_decimals : m.picture_integer_digits);
        break;
      case '.':
        if (in_fraction) Malformed(m.text, nrw::Tr("a thousands separator after the decimal separator"));
        cell.kind = ParsedMask::Cell::Group;
        break;
      case ',':
        if (in_fraction) Malformed(m.text, nrw::Tr("the picture has two decimal separators"));
        cell.kind = ParsedMask::Cell::Decimal;
        in_fraction = true;
        break;
      default:
        break;
    }
    m.picture.push_back(cell);
  }
  if (m.picture_integer_digits + m.picture_decimals == 0) {
    Malformed(m.text, nrw::Tr("the picture '%1' has no digit positions", picture));
  }
  // The same limits as Parse sets for the two numbers of TR.
  if (m.picture_integer_digits > 30 || m.picture_decimals > 15) {
    Malformed(m.text, nrw::Tr("the picture '%1' has too many digit positions", picture));
  }
}

std::shared_ptr<const ParsedMask> Parse(const std::string& mask) {
  auto m = std::make_shared<ParsedMask>();
  m->text = mask;
  bool has_picture = false;
  std::vector<std::string> seen;
  for (const std::string& section : Sections(mask)) {
    if (section.empty()) continue;
    const size_t open = section.find('(');
    // Without a '(' open is npos, and substr then takes the whole section as the name.
    const std::string name = Upper(Trim(section.substr(0, open)));
    std::string args;
    if (open != std::string::npos) {
      if (section.back() != ')') Malformed(mask, nrw::Tr("text after ')' in '%1'", section));
      // Drops the outer parentheses only: "TR(5,2)" has size 7 and open 2, so 3 characters remain,
      // "5,2". A picture may thus hold balanced parentheses of its own.
      args = section.substr(open + 1, section.size() - open - 2);
    }
    if (InStrArray(name, seen)) Malformed(mask, nrw::Tr("'%1' appears twice", name));
    seen.push_back(name);
    const bool wants_args = name == "TR" || name == "MP";
    if (wants_args != (open != std::string::npos)) {
      Malformed(mask, wants_args ? nrw::Tr("'%1' needs its arguments in parentheses", name)
                                 : nrw::Tr("'%1' takes no arguments", name));
    }
    if (name == "TR") {
      // Splits at the first comma; a further one lands in the second number, where SmallNumber
      // refuses it.
      const size_t comma = args.find(',');
      if (comma == std::string::npos) Malformed(mask, nrw::Tr("TR needs (digits,decimals)"));
      m->has_truncate = true;
      m->integer_digits = SmallNumber(mask, args.substr(0, comma), 30);
      m->decimals = SmallNumber(mask, args.substr(comma + 1), 15);
    } else if (name == "MP") {
      ParsePicture(*m, args);
      has_picture = true;
    } else if (name == "AR") {
      m->align_right = true;
    } else if (name == "ED") {
      m->edit = true;
    } else if (name == "FSM") {
      m->locale_separators = true;
    } else if (name == "JD") {
      m->justify = true;
    } else {
      Malformed(mask, nrw::Tr("unknown section '%1'", section));
    }
  }
  // Reached with nothing seen for an empty mask and also for one of bare separators, such as ";
  // ;".
  if (seen.empty()) Malformed(mask, nrw::Tr("the mask is empty"));
  if (has_picture) {
    // Compared only after the loop because TR and MP may come in either order.
    if (m->has_truncate && m->decimals != m->picture_decimals) {
      Malformed(mask, nrw::Tr("TR gives %1 decimals but the picture has %2", m->decimals,
                              m->picture_decimals));
    }
    // From here on decimals equals picture_decimals whenever there is a picture. Picture relies on
    // this when it takes one fraction digit for each position after the ','. With neither TR nor
    // MP decimals stays 0.
    m->decimals = m->picture_decimals;
  }
  return m;
}

std::string ValueText(const Variant& value) {
  if (value.Type() == VarType::Text) return "'" + value.AsString() + "'";
  return value.AsString();
}

// Brings every type of value to the same rounded decimal digits, with the mask's number of
// decimals, so that the steps after it need not know the type.
DecimalDigits Digits(const ParsedMask& m, const Variant& value) {
  switch (value.Type()) {
    case VarType::Null: return IntegerDigits(0, m.decimals);
    case VarType::Boolean: return IntegerDigits(value.AsBoolean() ? 1 : 0, m.decimals);
    case VarType::Integer: return IntegerDigits(value.AsInt64(), m.decimals);
    case VarType::Float: return RoundedDecimal(value.AsFloat(), m.decimals);
    case VarType::DateTime: return RoundedDecimal(value.AsDateTime().value, m.decimals);
    case VarType::Text: {
      const std::string text = Trim(value.AsString());
      if (text.empty()) return IntegerDigits(0, m.decimals);
      double d;
      if (!TryStrToFloat(text, d)) {
        throw ConvertError(
            nrw::Tr("'%1' is not a number for the mask '%2'", value.AsString(), m.text));
      }
      return RoundedDecimal(d, m.decimals);
    }
  }
  // Every case above returns or throws; this covers a type value outside them.
  return IntegerDigits(0, m.decimals);
}

[[noreturn]] void TooManyDigits(const ParsedMask& m, const Variant& value, int digits) {
  throw ConvertError(nrw::Tr("The value %1 does not fit the mask '%2': more than %3 integer digits",
                             ValueText(value), m.text, digits));
}

// Lays out one cell for each picture cell, then places the sign, then drops the suppressed blanks
// or keeps them. For -2.5 in "99Z,ZZ" the two 9s become suppressed blanks, followed by "2,50"; the
// '-' replaces the second blank. The result is " -2,50" with JD and "-2,50" without.
std::string Picture(const ParsedMask& m, const DecimalDigits& d, const Variant& value) {
  const size_t positions = static_cast<size_t>(m.picture_integer_digits);
  // Must come before the subtraction below, which is unsigned and would wrap for a number that is
  // too long.
  if (d.integer.size() > positions) TooManyDigits(m, value, m.picture_integer_digits);
  // The integer digits fill the picture's integer positions from the right,
  // zeros before them.
  const size_t zeros = positions - d.integer.size();
  const FormatSettings& fs = GetFormatSettings();
  struct Out {
    char c;
    bool suppressed;
    bool number;  // a digit or the decimal separator
  };
  // A cell a picture cell, and the sign: on the stack for the usual
  // pictures.
  Out stack_cells[48];
  std::vector<Out> heap_cells;
  Out* cells = stack_cells;
  // The extra cell is room for an inserted '-'; pictures of up to 47 cells stay on the stack.
  if (m.picture.size() + 1 > std::size(stack_cells)) {
    heap_cells.resize(m.picture.size() + 1);
    cells = heap_cells.data();
  }
  size_t count = 0;
  size_t next_int = 0, next_frac = 0;
  bool shown = false;
  for (const auto& cell : m.picture) {
    switch (cell.kind) {
      case ParsedMask::Cell::Digit9:
      case ParsedMask::Cell::DigitZ:
        // The digit cells before the ',' number exactly positions, so once next_int gets there
        // each further digit cell belongs to the fraction.
        if (next_int < positions) {
          const char digit = next_int < zeros ? '0' : d.integer[next_int - zeros];
          ++next_int;
          // A 'Z' shows even a zero and sets shown, which ends the suppression for the cells after
          // it: 5 in "9Z9" gives "05". Zero in "999" leaves all three cells blank, so without JD
          // the text is empty.
          if (!shown && digit == '0' && cell.kind == ParsedMask::Cell::Digit9) {
            cells[count++] = {' ', true, false};
          } else {
            shown = true;
            cells[count++] = {digit, false, true};
          }
        } else {
          cells[count++] = {d.fraction[next_frac++], false, true};
        }
        break;
      case ParsedMask::Cell::Group:
        if (shown) {
          cells[count++] = {m.locale_separators ? fs.thousand_separator : '.', false, false};
        } else {
          cells[count++] = {' ', true, false};
        }
        break;
      case ParsedMask::Cell::Decimal:
        shown = true;
        cells[count++] = {m.locale_separators ? fs.decimal_separator : ',', false, true};
        break;
      case ParsedMask::Cell::Literal:
        // A literal is neither suppressed nor does it end the suppression: 5 in "9/99" prints as
        // "/5" without JD.
        cells[count++] = {cell.literal, false, false};
        break;
    }
  }
  if (d.negative) {
    // Finds the first shown digit or decimal separator, passing over blanks and literals. Only a
    // suppressed blank directly before it can take the sign; in "9/Z" the '/' stands between, so
    // -5 gives "/-5".
    size_t first = 0;
    while (first < count && !cells[first].number) ++first;
    if (first > 0 && cells[first - 1].suppressed) {
      cells[first - 1] = {'-', false, false};
    } else {
      // The ranges overlap, hence memmove and not memcpy.
      std::memmove(cells + first + 1, cells + first, (count - first) * sizeof(Out));
      cells[first] = {'-', false, false};
      ++count;
    }
  }
  std::string text;
  text.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    // The flag decides and not the character, so a blank written in the picture as a literal stays
    // without JD too.
    if (!cells[k].suppressed || m.justify) text += cells[k].c;
  }
  return text;
}

}  // namespace

// Parses outside the lock, so a slow parse holds up no other thread. Two threads may then parse
// the same new mask; emplace keeps the first result and both are equivalent. A malformed mask
// throws before it is stored and is parsed again on each use.
std::shared_ptr<const ParsedMask> ParseMask(const std::string& mask) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const ParsedMask>> cache;
  {
    std::lock_guard lock(mutex);
    const auto found = cache.find(mask);
    if (found != cache.end()) return found->second;
  }
  auto parsed = Parse(mask);
  std::lock_guard lock(mutex);
  // Empties the whole cache when it is full; forms already handed out live on through their
  // shared_ptr.
  if (cache.size() >= 256) cache.clear();
  cache.emplace(mask, parsed);
  return parsed;
}

// Rounds first and checks the size afterwards, so a carry counts: 99.995 under "TR(2,2)" becomes
// 100.00, three integer digits, and raises. TR's limit holds with or without ED, the picture's own
// limit only when the picture is applied.
std::string ApplyMask(const ParsedMask& m, const Variant& value) {
  const DecimalDigits d = Digits(m, value);
  if (m.has_truncate && d.integer.size() > static_cast<size_t>(m.integer_digits)) {
    TooManyDigits(m, value, m.integer_digits);
  }
  std::string text = m.edit && !m.picture.empty()
                         ? Picture(m, d, value)
                         : d.Plain(GetFormatSettings().decimal_separator);
  // The picture sets the width even when ED is absent and it is not applied. 2.5 with
  // "MP(99Z,ZZ);ED;AR" gives "2,50", padded by two blanks to six characters. A text already as
  // wide or wider is left alone, which also keeps the subtraction from wrapping.
  if (m.align_right && text.size() < m.picture.size()) {
    text.insert(0, m.picture.size() - text.size(), ' ');
  }
  return text;
}

}  // namespace nrw::core

namespace nrw {

std::string nFormatStr(const std::string& mask, const Variant& value) {
  // The temporary shared_ptr lasts until ApplyMask returns, so another thread emptying the cache
  // cannot free the mask in use.
  return core::ApplyMask(*core::ParseMask(mask), value);
}

}  // namespace nrw

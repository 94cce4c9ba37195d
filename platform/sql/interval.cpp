/*
 * Turns interval texts into lists of inclusive number ranges, writes such lists back as text and
 * tests numbers against them. A parser makes one left-to-right pass with a single position: Parse
 * reads items in a loop, Number reads digits, and each error ends in Fail, which throws. Items
 * keep the order of the text and are neither merged nor sorted.
 */
#include "platform/sql/interval.h"

#include <limits>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/sql/sql_text.h"

namespace nrw::sql {
namespace {

using text::IsBlank;
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class IntervalParser {
 public:
  explicit IntervalParser(std::string_view text) : text_(text) {}

  std::vector<IntervalItem> Parse() {
    std::vector<IntervalItem> items;
    SkipBlanks();
    if (pos_ == text_.size()) return items;
    while (true) {
      IntervalItem item;
      // A single number is a range of itself: "4" gives 4 to 4, and only a dash moves last.
      item.first = item.last = Number(N_("a number"));
      SkipBlanks();
      if (Peek() == '-') {
        const size_t dash = pos_++;
        SkipBlanks();
        item.last = Number(N_("the end of the range"));
        if (item.last < item.first)
          Fail(nrw::Tr("range %1-%2 at position %3 is reversed", item.first, item.last, dash + 1));
        SkipBlanks();
      }
      items.push_back(item);
      // The end is accepted only right after an item, so "1," goes round again and fails in
      // Number.
      if (pos_ == text_.size()) return items;
      if (Peek() != ',') Unexpected();
      ++pos_;
      SkipBlanks();
    }
  }

 private:
  // At the end it gives a NUL, which matches neither '-' nor ','.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }

  int64_t Number(const char* what) {
    // TRANSLATORS: %1 is "a number" or "the end of the range".
    if (pos_ == text_.size()) Fail(nrw::Tr("%1 is missing at the end", nrw::Tr(what)));
    if (!IsDigit(text_[pos_])) {
      if (text_[pos_] == ',') Fail(nrw::Tr("empty item at position %1", pos_ + 1));
      if (text_[pos_] == '-') Fail(nrw::Tr("%1 is missing at position %2", nrw::Tr(what), pos_ + 1));
      Unexpected();
    }
    const size_t start = pos_;
    uint64_t value = 0;
    bool overflow = false;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    while (pos_ < text_.size() && IsDigit(text_[pos_])) {
      const uint64_t digit = static_cast<uint64_t>(text_[pos_] - '0');
      // Tests before multiplying, so value never passes kMax, 9223372036854775807. With value
      // 922337203685477580, digit 7 still fits, while digit 8 lowers the bound to
      // 922337203685477579 and sets overflow. The loop still consumes the remaining digits so that
      // the message can show the whole number.
      if (value > (kMax - digit) / 10) overflow = true;
      if (!overflow) value = value * 10 + digit;
      ++pos_;
    }
    if (overflow)
      Fail(nrw::Tr("number %1 at position %2 is too large",
                   Shorten(text_.substr(start, pos_ - start), 30), start + 1));
    return static_cast<int64_t>(value);
  }

  // Callers must have checked that pos_ is before the end, since the byte there is read unchecked.
  [[noreturn]] void Unexpected() {
    // Unsigned, so that a byte from 0x80 up gives a valid index into kHex: 0xC3 shows as "0xC3".
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    std::string shown;
    if (c >= 0x20 && c < 0x7f) {
      shown = nrw::Tr("character '%1'", std::string(1, static_cast<char>(c)));
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      shown = nrw::Tr("byte 0x%1", std::string{kHex[c >> 4], kHex[c & 15]});
    }
    Fail(nrw::Tr("unexpected %1 at position %2 (only numbers, ',', '-' and blanks)", shown,
                 pos_ + 1));
  }

  [[noreturn]] void Fail(const std::string& reason) {
    throw ConvertError(nrw::Tr("Invalid interval '%1': %2", Shorten(text_, 60), reason));
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<IntervalItem> ParseInterval(std::string_view text) {
  return IntervalParser(text).Parse();
}

std::string IntervalText(const std::vector<IntervalItem>& items) {
  std::string out;
  for (const IntervalItem& item : items) {
    if (!out.empty()) out += ',';
    out += std::to_string(item.first);
    if (item.last != item.first) out += "-" + std::to_string(item.last);
  }
  return out;
}

// An empty list contains no value; a caller for whom empty means no restriction must test that
// first, as EmpresasGrupoCalculo does.
bool IntervalContains(const std::vector<IntervalItem>& items, int64_t value) {
  for (const IntervalItem& item : items)
    if (value >= item.first && value <= item.last) return true;
  return false;
}

}  // namespace nrw::sql

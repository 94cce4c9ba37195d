#include "platform/sql/interval.h"

#include <limits>

#include "nrw/exception.h"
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
      item.first = item.last = Number("a number");
      SkipBlanks();
      if (Peek() == '-') {
        const size_t dash = pos_++;
        SkipBlanks();
        item.last = Number("the end of the range");
        if (item.last < item.first)
          Fail("range " + std::to_string(item.first) + "-" + std::to_string(item.last) +
               " at position " + std::to_string(dash + 1) + " is reversed");
        SkipBlanks();
      }
      items.push_back(item);
      if (pos_ == text_.size()) return items;
      if (Peek() != ',') Unexpected();
      ++pos_;
      SkipBlanks();
    }
  }

 private:
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }

  int64_t Number(const char* what) {
    if (pos_ == text_.size()) Fail(std::string(what) + " is missing at the end");
    if (!IsDigit(text_[pos_])) {
      if (text_[pos_] == ',') Fail("empty item at position " + std::to_string(pos_ + 1));
      if (text_[pos_] == '-') Fail(std::string(what) + " is missing at position " + std::to_string(pos_ + 1));
      Unexpected();
    }
    const size_t start = pos_;
    uint64_t value = 0;
    bool overflow = false;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    while (pos_ < text_.size() && IsDigit(text_[pos_])) {
      const uint64_t digit = static_cast<uint64_t>(text_[pos_] - '0');
      if (value > (kMax - digit) / 10) overflow = true;
      if (!overflow) value = value * 10 + digit;
      ++pos_;
    }
    if (overflow)
      Fail("number " + Shorten(text_.substr(start, pos_ - start), 30) + " at position " +
           std::to_string(start + 1) + " is too large");
    return static_cast<int64_t>(value);
  }

  [[noreturn]] void Unexpected() {
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    std::string shown;
    if (c >= 0x20 && c < 0x7f) {
      shown = std::string("character '") + static_cast<char>(c) + "'";
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      shown = std::string("byte 0x") + kHex[c >> 4] + kHex[c & 15];
    }
    Fail("unexpected " + shown + " at position " + std::to_string(pos_ + 1) +
         " (only numbers, ',', '-' and blanks)");
  }

  [[noreturn]] void Fail(const std::string& reason) {
    throw ConvertError("Invalid interval '" + Shorten(text_, 60) + "': " + reason);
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

bool IntervalContains(const std::vector<IntervalItem>& items, int64_t value) {
  for (const IntervalItem& item : items)
    if (value >= item.first && value <= item.last) return true;
  return false;
}

}  // namespace nrw::sql

#include "app/option_check.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "app/receipt/main_query.h"
#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "nrw/format_settings.h"
#include "nrw/messages.h"
#include "platform/core/utf8.h"
#include "platform/sql/interval.h"

namespace nrw::app {
namespace {

constexpr size_t kShownValueBytes = 60;

// A whole number: optional sign, then digits (blanks around already
// trimmed). Nothing for other text or a number beyond 64 bits.
std::optional<long long> WholeNumber(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  unsigned long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (v > (static_cast<unsigned long long>(INT64_MAX) - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return negative ? -static_cast<long long>(v) : static_cast<long long>(v);
}

// What a whole number option expects, with its range.
std::string ExpectedNumber(const ParamDef& p) {
  if (p.has_min && p.has_max) return Tr("expected a whole number from %1 to %2", p.min, p.max);
  if (p.has_min) return Tr("expected a whole number of at least %1", p.min);
  if (p.has_max) return Tr("expected a whole number of at most %1", p.max);
  return Tr("expected a whole number");
}

// What an interval option expects, with the range of its numbers.
std::string ExpectedInterval(const ParamDef& p) {
  if (p.has_min && p.has_max) {
    return Tr("expected whole numbers and ranges such as 1,3,7-9, each from %1 to %2, a range "
              "from low to high",
              p.min, p.max);
  }
  if (p.has_min) {
    return Tr("expected whole numbers and ranges such as 1,3,7-9, each of at least %1, a range "
              "from low to high",
              p.min);
  }
  if (p.has_max) {
    return Tr("expected whole numbers and ranges such as 1,3,7-9, each of at most %1, a range "
              "from low to high",
              p.max);
  }
  return Tr("expected whole numbers and ranges such as 1,3,7-9, a range from low to high");
}

bool InRange(const ParamDef& p, long long v) {
  return (!p.has_min || v >= p.min) && (!p.has_max || v <= p.max);
}

bool IsDate(const std::string& text) {
  TDateTime date;
  return ParseDateText(text, date);
}

// An interval the main query reads ("1", "1-5", "1,3,7-9", blanks around
// every number), with every number in the parameter's range.
bool IsInterval(const ParamDef& p, const std::string& text) {
  std::vector<sql::IntervalItem> items;
  try {
    items = sql::ParseInterval(text);
  } catch (const ConvertError&) {
    return false;
  }
  for (const sql::IntervalItem& item : items) {
    if (!InRange(p, item.first) || !InRange(p, item.last)) return false;
  }
  return !items.empty();
}

// The value as a message shows it: quoted, cut at a character boundary
// when long, a malformed byte as U+FFFD (platform/core/utf8.h).
std::string Shown(const std::string& value) {
  if (value.size() <= kShownValueBytes) return "'" + utf8::Valid(value) + "'";
  const std::string_view kept(value.data(), utf8::PrefixOfBytes(value, kShownValueBytes));
  // TRANSLATORS: the start of a long value, and its length.
  return Tr("'%1...' (%2 bytes)", utf8::Valid(kept), value.size());
}

}  // namespace

std::string OptionProblem(const ParamDef& param, const std::string& value) {
  const std::string text = Trim(value);
  if (text.empty() && param.optional) return std::string();
  // The problem, with "or nothing" for an option that may be empty.
  const auto or_empty = [&](const std::string& problem) {
    // TRANSLATORS: what an option expects, for an option that may also be left empty.
    return param.optional ? Tr("%1, or nothing", problem) : problem;
  };
  switch (param.kind) {
    case ParamKind::Text:
      return std::string();
    case ParamKind::Integer: {
      const auto v = WholeNumber(text);
      if (v && InRange(param, *v)) return std::string();
      std::string problem = or_empty(ExpectedNumber(param));
      if (!param.max_reason.empty() && v && param.has_max && *v > param.max) {
        // TRANSLATORS: a problem of a value, and the definition's reason for the limit.
        problem = Tr("%1; %2", problem, param.max_reason);
      }
      return problem;
    }
    case ParamKind::Boolean:
      if (text == "0" || text == "1") return std::string();
      return or_empty(Tr("expected 0 (no) or 1 (yes)"));
    case ParamKind::Choice: {
      std::string allowed;
      for (const auto& c : param.choices) {
        if (text == c.value) return std::string();
        if (!allowed.empty()) allowed += ", ";
        allowed += c.value;
        if (!c.meaning.empty()) allowed += " (" + c.meaning + ")";
      }
      return or_empty(Tr("expected one of %1", allowed));
    }
    case ParamKind::Date:
      if (IsDate(text)) return std::string();
      return or_empty(Tr("expected a date dd/mm/yyyy or yyyy-mm-dd"));
    case ParamKind::Interval: {
      if (IsInterval(param, text)) return std::string();
      return or_empty(ExpectedInterval(param));
    }
  }
  return std::string();
}

void CheckOptions(const ReportDefinition& definition,
                  const std::vector<std::pair<std::string, std::string>>& sets) {
  for (const auto& [name, value] : sets) {
    const ParamDef* param = definition.FindParameter(name);
    if (param == nullptr) continue;
    const std::string problem = OptionProblem(*param, value);
    if (!problem.empty()) {
      throw Exception(Tr("--set %1=%2: %3", name, Shown(value), problem));
    }
  }
  for (const ParamDef& param : definition.parameters) {
    bool given = false;
    for (const auto& set : sets) given = given || definition.FindParameter(set.first) == &param;
    if (given) continue;
    const std::string problem = OptionProblem(param, param.default_value);
    if (!problem.empty()) {
      throw Exception(Tr("Report definition '%1': parameter %2: default %3: %4", definition.file,
                         param.name, Shown(param.default_value), problem));
    }
  }
}

}  // namespace nrw::app

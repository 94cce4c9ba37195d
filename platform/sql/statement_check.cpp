#include "platform/sql/statement_check.h"

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/names.h"
#include "platform/sql/connection.h"
#include "platform/sql/sql_text.h"

namespace nrw {
namespace {

constexpr const char* kLabel = "checked";

// A message of the SQL text reader without its "Statement 'checked': ".
std::string WithoutLabel(const std::string& message) {
  // With an empty %2 the translated pattern yields just the lead-in, so it can be cut off in the
  // user's language; the untranslated prefix below is the fallback.
  const std::string translated = nrw::Tr("Statement '%1': %2", kLabel, "");
  if (message.rfind(translated, 0) == 0) return message.substr(translated.size());
  const std::string prefix = std::string("Statement '") + kLabel + "'";
  if (message.rfind(prefix, 0) != 0) return message;
  std::string rest = message.substr(prefix.size());
  // The colon is optional here: a message that goes on without one keeps its text as it is.
  if (rest.rfind(": ", 0) == 0) rest.erase(0, 2);
  return rest;
}

std::string Shown(const std::string& parameter) {
  return parameter == "?" ? parameter : ":" + parameter;
}

std::string List(const std::vector<std::string>& parameters) {
  std::string list;
  // The names "A" and "?" come out as ":A, ?".
  for (const std::string& p : parameters) list += (list.empty() ? "" : ", ") + Shown(p);
  return list.empty() ? nrw::Tr("none") : list;
}

std::string Joined(const std::vector<std::string>& columns) {
  std::string text;
  for (const std::string& c : columns) text += (text.empty() ? "" : ";") + c;
  return text;
}

// The text is only marked for translation; ResultFaults passes it through Tr.
const char* TypeName(FieldType type) {
  switch (type) {
    case FieldType::Integer:
      return N_("an integer");
    case FieldType::Float:
      return N_("a number");
    case FieldType::DateTime:
      return N_("a date");
    case FieldType::Boolean:
      return N_("a boolean");
    case FieldType::Text:
      break;
  }
  return N_("text");
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  // The search resumes after the whole match, so overlapping matches count once. An empty text
  // would match at the same place forever, hence the caller's test for an empty placeholder.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++count;
  return count;
}

}  // namespace

const char* ColumnNeedName(ColumnNeed need) {
  switch (need) {
    case ColumnNeed::kNumber:
      return N_("a number");
    case ColumnNeed::kDate:
      return N_("a date");
    case ColumnNeed::kAny:
      break;
  }
  return N_("any kind");
}

std::vector<std::string> TextFaults(const std::string& sql, const StatementContract& contract) {
  std::vector<std::string> faults;
  try {
    const sql::ScannedSql scanned = sql::ScanParameters(sql, kLabel);
    const std::vector<std::string>& names = scanned.names;
    // Unequal counts keep the loop from starting, so the index stays within both lists.
    bool fits = names.size() == contract.parameters.size();
    for (size_t i = 0; fits && i < names.size(); ++i) {
      const std::string& wanted = contract.parameters[i];
      // A "?" in the contract accepts any placeholder, but a wanted name is not met by a "?" in
      // the text: for the contract A, ? the names a, B fit and ?, B do not.
      fits = wanted == "?" || (names[i] != "?" && names::SameName(names[i], wanted));
    }
    if (!fits)
      faults.push_back(nrw::Tr("takes the values %1 (in the order the names first appear), the "
                               "report binds %2",
                               List(names), List(contract.parameters)));
  } catch (const Exception& e) {
    // A text the reader rejects becomes one fault, and the remaining checks still run.
    faults.push_back(WithoutLabel(e.what()));
  }

  std::vector<std::string> index;
  try {
    index = sql::ParseDirectives(sql, kLabel).index;
  } catch (const Exception& e) {
    faults.push_back(WithoutLabel(e.what()));
  }

  if (!contract.placeholder.empty()) {
    // The raw text is searched, so a placeholder inside an SQL comment counts too.
    const size_t count = Occurrences(sql, contract.placeholder);
    if (count == 0)
      faults.push_back(nrw::Tr("has no %1 placeholder where the report puts its filter",
                               contract.placeholder));
    else if (count > 1)
      faults.push_back(nrw::Tr("has %1 %2 placeholders; the report fills exactly one", count,
                               contract.placeholder));
  }

  if (!contract.index.empty()) {
    // Position matters: A;B does not match B;A.
    bool same = index.size() == contract.index.size();
    for (size_t i = 0; same && i < index.size(); ++i)
      same = names::SameName(index[i], contract.index[i]);
    if (index.empty())
      faults.push_back(nrw::Tr("has no '-- index: %1' line; the report looks its rows up by those "
                               "columns",
                               Joined(contract.index)));
    else if (!same)
      faults.push_back(nrw::Tr("has '-- index: %1'; the report looks its rows up by '%2'",
                               Joined(index), Joined(contract.index)));
  }
  return faults;
}

std::vector<std::string> ResultFaults(const Statement& statement,
                                      const std::vector<NeededColumn>& columns) {
  const std::vector<DescribedColumn> result = statement.ResultColumns();
  std::vector<std::string> faults;
  for (const NeededColumn& needed : columns) {
    // Points into the local result list, which must stay unchanged while it is used. The first of
    // several columns with the same name wins.
    const DescribedColumn* found = nullptr;
    for (const DescribedColumn& c : result)
      if (found == nullptr && names::SameName(c.name, needed.name)) found = &c;
    if (found == nullptr) {
      faults.push_back(
          needed.need == ColumnNeed::kAny
              ? nrw::Tr("returns no column '%1', which the report reads", needed.name)
              : nrw::Tr("returns no column '%1', which the report reads as %2", needed.name,
                        nrw::Tr(ColumnNeedName(needed.need))));
      // Without a column there is no kind to compare, and the switch below reads through the
      // pointer.
      continue;
    }
    switch (needed.need) {
      case ColumnNeed::kAny:
        break;
      case ColumnNeed::kNumber:
        // A column typed by its values passes whatever type it shows now. The break leaves the
        // switch, not the loop over the columns.
        if (found->typed_by_values || found->type == FieldType::Integer ||
            found->type == FieldType::Float || found->type == FieldType::Boolean)
          break;
        faults.push_back(nrw::Tr("returns the column '%1' as %2; the report reads it as a number",
                                 found->name, nrw::Tr(TypeName(found->type))));
        break;
      case ColumnNeed::kDate:
        // Stricter than for numbers: a date must come from a declared type, so typing by values is
        // refused even when the type shown is DateTime.
        if (found->type == FieldType::DateTime && !found->typed_by_values) break;
        if (found->typed_by_values)
          faults.push_back(nrw::Tr("returns the column '%1' without a declared type; the report "
                                   "reads it as a date: give it a '-- types: %1=DATE' line",
                                   found->name));
        else
          faults.push_back(
              found->type == FieldType::Text
                  ? nrw::Tr("returns the column '%1' as %2; the report reads it as a date (a "
                            "'-- types: %1=DATE' line reads ISO text as dates)",
                            found->name, nrw::Tr(TypeName(found->type)))
                  : nrw::Tr("returns the column '%1' as %2; the report reads it as a date",
                            found->name, nrw::Tr(TypeName(found->type))));
        break;
    }
  }
  return faults;
}

}  // namespace nrw

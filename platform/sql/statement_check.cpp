#include "platform/sql/statement_check.h"

#include "nrw/exception.h"
#include "platform/core/names.h"
#include "platform/sql/connection.h"
#include "platform/sql/sql_text.h"

namespace nrw {
namespace {

constexpr const char* kLabel = "checked";

// A message of the SQL text reader without its "Statement 'checked': ".
std::string WithoutLabel(const std::string& message) {
  const std::string prefix = std::string("Statement '") + kLabel + "'";
  if (message.rfind(prefix, 0) != 0) return message;
  std::string rest = message.substr(prefix.size());
  if (rest.rfind(": ", 0) == 0) rest.erase(0, 2);
  return rest;
}

std::string Shown(const std::string& parameter) {
  return parameter == "?" ? parameter : ":" + parameter;
}

std::string List(const std::vector<std::string>& parameters) {
  std::string list;
  for (const std::string& p : parameters) list += (list.empty() ? "" : ", ") + Shown(p);
  return list.empty() ? "none" : list;
}

std::string Joined(const std::vector<std::string>& columns) {
  std::string text;
  for (const std::string& c : columns) text += (text.empty() ? "" : ";") + c;
  return text;
}

const char* TypeName(FieldType type) {
  switch (type) {
    case FieldType::Integer:
      return "an integer";
    case FieldType::Float:
      return "a number";
    case FieldType::DateTime:
      return "a date";
    case FieldType::Boolean:
      return "a boolean";
    case FieldType::Text:
      break;
  }
  return "text";
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++count;
  return count;
}

}  // namespace

const char* ColumnNeedName(ColumnNeed need) {
  switch (need) {
    case ColumnNeed::kNumber:
      return "a number";
    case ColumnNeed::kDate:
      return "a date";
    case ColumnNeed::kAny:
      break;
  }
  return "any kind";
}

std::vector<std::string> TextFaults(const std::string& sql, const StatementContract& contract) {
  std::vector<std::string> faults;
  try {
    const sql::ScannedSql scanned = sql::ScanParameters(sql, kLabel);
    const std::vector<std::string>& names = scanned.names;
    bool fits = names.size() == contract.parameters.size();
    for (size_t i = 0; fits && i < names.size(); ++i) {
      const std::string& wanted = contract.parameters[i];
      fits = wanted == "?" || (names[i] != "?" && names::SameName(names[i], wanted));
    }
    if (!fits)
      faults.push_back("takes the values " + List(names) + " (in the order the names first " +
                       "appear), the report binds " + List(contract.parameters));
  } catch (const Exception& e) {
    faults.push_back(WithoutLabel(e.what()));
  }

  std::vector<std::string> index;
  try {
    index = sql::ParseDirectives(sql, kLabel).index;
  } catch (const Exception& e) {
    faults.push_back(WithoutLabel(e.what()));
  }

  if (!contract.placeholder.empty()) {
    const size_t count = Occurrences(sql, contract.placeholder);
    if (count == 0)
      faults.push_back("has no " + contract.placeholder +
                       " placeholder where the report puts its filter");
    else if (count > 1)
      faults.push_back("has " + std::to_string(count) + " " + contract.placeholder +
                       " placeholders; the report fills exactly one");
  }

  if (!contract.index.empty()) {
    bool same = index.size() == contract.index.size();
    for (size_t i = 0; same && i < index.size(); ++i)
      same = names::SameName(index[i], contract.index[i]);
    if (index.empty())
      faults.push_back("has no '-- index: " + Joined(contract.index) +
                       "' line; the report looks its rows up by those columns");
    else if (!same)
      faults.push_back("has '-- index: " + Joined(index) + "'; the report looks its rows up by '" +
                       Joined(contract.index) + "'");
  }
  return faults;
}

std::vector<std::string> ResultFaults(const Statement& statement,
                                      const std::vector<NeededColumn>& columns) {
  const std::vector<DescribedColumn> result = statement.ResultColumns();
  std::vector<std::string> faults;
  for (const NeededColumn& needed : columns) {
    const DescribedColumn* found = nullptr;
    for (const DescribedColumn& c : result)
      if (found == nullptr && names::SameName(c.name, needed.name)) found = &c;
    if (found == nullptr) {
      faults.push_back("returns no column '" + needed.name + "', which the report reads" +
                       (needed.need == ColumnNeed::kAny
                            ? std::string()
                            : std::string(" as ") + ColumnNeedName(needed.need)));
      continue;
    }
    switch (needed.need) {
      case ColumnNeed::kAny:
        break;
      case ColumnNeed::kNumber:
        if (found->typed_by_values || found->type == FieldType::Integer ||
            found->type == FieldType::Float || found->type == FieldType::Boolean)
          break;
        faults.push_back("returns the column '" + found->name + "' as " + TypeName(found->type) +
                         "; the report reads it as a number");
        break;
      case ColumnNeed::kDate:
        if (found->type == FieldType::DateTime && !found->typed_by_values) break;
        if (found->typed_by_values)
          faults.push_back("returns the column '" + found->name +
                           "' without a declared type; the report reads it as a date: give it "
                           "a '-- types: " + found->name + "=DATE' line");
        else
          faults.push_back("returns the column '" + found->name + "' as " +
                           TypeName(found->type) + "; the report reads it as a date" +
                           (found->type == FieldType::Text
                                ? " (a '-- types: " + found->name +
                                      "=DATE' line reads ISO text as dates)"
                                : std::string()));
        break;
    }
  }
  return faults;
}

}  // namespace nrw

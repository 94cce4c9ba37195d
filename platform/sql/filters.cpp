// Filter texts and literals of the data services: FilterInterval,
// ValorParaSQL and EmpresasGrupoCalculo. Option texts never reach SQL as
// they are: intervals are parsed into numbers (platform/sql/interval.h) and
// the SQL is written from those numbers; literals are rendered from typed
// values.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "nrw/data_services.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "platform/sql/interval.h"
#include "platform/sql/sql_text.h"

namespace nrw {
namespace {

// "name" or "alias.name", each part an identifier.
bool IsColumnReference(const std::string& column) {
  const size_t dot = column.find('.');
  if (dot == std::string::npos) return sql::IsIdentifier(column);
  return sql::IsIdentifier(std::string_view(column).substr(0, dot)) &&
         sql::IsIdentifier(std::string_view(column).substr(dot + 1));
}

}  // namespace

std::string FilterInterval(const std::vector<std::string>& columns, const std::string& interval,
                           const TnpqTypeInclusionExVs& kinds, bool with_and, int mode) {
  if (columns.size() != 1)
    throw Exception(nrw::Tr("FilterInterval: one column expected, %1 given", columns.size()));
  const std::string& column = columns[0];
  if (!IsColumnReference(column))
    throw ConvertError(
        nrw::Tr("FilterInterval: column '%1' is not a column name (letters, digits, '_', one '.')",
                sql::Shorten(column, 60)));
  if (kinds.size() != 1)
    throw Exception(nrw::Tr("FilterInterval: one inclusion kind expected, %1 given", kinds.size()));
  const TnpqTypeInclusionExV kind = kinds[0];
  if (kind != TnpqTypeInclusionExV::tieInclude && kind != TnpqTypeInclusionExV::tieExclude)
    throw Exception(nrw::Tr("FilterInterval: inclusion kind %1 is not tieExclude (0) or tieInclude (1)",
                            static_cast<int>(kind)));
  if (mode != 0) throw Exception(nrw::Tr("FilterInterval: mode %1 is not 0", mode));

  const std::vector<sql::IntervalItem> items = sql::ParseInterval(interval);
  if (items.empty()) return with_and ? std::string() : std::string("1=1");

  // Single numbers (first appearance, repeats dropped) go into one "in"
  // list, ranges into "between" conditions.
  std::vector<int64_t> singles;
  std::string condition;
  for (const sql::IntervalItem& item : items) {
    if (item.first == item.last) {
      bool seen = false;
      for (int64_t s : singles) seen = seen || s == item.first;
      if (!seen) singles.push_back(item.first);
    }
  }
  if (singles.size() == 1) {
    condition = column + " = " + std::to_string(singles[0]);
  } else if (!singles.empty()) {
    condition = column + " in (";
    for (size_t i = 0; i < singles.size(); ++i)
      condition += (i ? "," : "") + std::to_string(singles[i]);
    condition += ")";
  }
  std::vector<std::string> terms;
  if (!condition.empty()) terms.push_back(condition);
  for (const sql::IntervalItem& item : items) {
    if (item.first == item.last) continue;
    terms.push_back(column + " between " + std::to_string(item.first) + " and " +
                    std::to_string(item.last));
  }
  // A flat chain of "or" is as deep as it is long, and SQLite refuses
  // expressions deeper than 1000: long lists are joined in parenthesised
  // groups of at most kFlat terms, so any number of ranges stays shallow.
  constexpr size_t kFlat = 64;
  auto join = [](const std::vector<std::string>& parts, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) text += (i > from ? " or " : "") + parts[i];
    return text;
  };
  while (terms.size() > kFlat) {
    std::vector<std::string> groups;
    for (size_t i = 0; i < terms.size(); i += kFlat) {
      const size_t to = std::min(terms.size(), i + kFlat);
      groups.push_back(to - i > 1 ? "(" + join(terms, i, to) + ")" : terms[i]);
    }
    terms = std::move(groups);
  }
  condition = join(terms, 0, terms.size());
  condition = (kind == TnpqTypeInclusionExV::tieExclude ? "not (" : "(") + condition + ")";
  return with_and ? " and " + condition : condition;
}

std::string ValorParaSQL(const Variant& value) {
  switch (value.Type()) {
    case VarType::Null:
      return "NULL";
    case VarType::Boolean:
      return value.AsBoolean() ? "1" : "0";
    case VarType::Integer:
      return std::to_string(value.AsInt64());
    case VarType::Float: {
      const double d = value.AsFloat();
      if (!std::isfinite(d)) throw ConvertError(nrw::Tr("ValorParaSQL: the number is not finite"));
      char buf[64];
      const auto result = std::to_chars(buf, buf + sizeof buf, d);
      std::string text(buf, result.ptr);
      // Keep it a real in SQL ("15.0"), so integer arithmetic never applies.
      if (text.find_first_of(".e") == std::string::npos) text += ".0";
      return text;
    }
    case VarType::DateTime:
      return "'" + DateToISO(value.AsDateTime()) + "'";
    case VarType::Text: {
      const std::string text = value.AsString();
      if (const size_t nul = text.find('\0'); nul != std::string::npos)
        throw ConvertError(nrw::Tr("ValorParaSQL: the text '%1' holds a NUL character at position %2",
                                   sql::Shorten(text.c_str(), 60), nul + 1));
      std::string out = "'";
      for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
      }
      return out + "'";
    }
  }
  return "NULL";
}

// active_only: GRUPOCALCULOEMPRESA has no status column, so every company
// listed for the group counts as active; false gives the same list.
std::string EmpresasGrupoCalculo(int group, const std::string& companies, bool /*active_only*/) {
  if (group < 0)
    throw ConvertError(
        nrw::Tr("Invalid calculation group %1 (0: no group, groups are numbered from 1)", group));
  // The companies text is parsed before anything reaches the database.
  const std::vector<sql::IntervalItem> wanted = sql::ParseInterval(companies);
  if (group == 0) return sql::IntervalText(wanted);

  Connection* connection = DefaultConnection();
  if (connection == nullptr)
    throw DatabaseError(
        nrw::Tr("EmpresasGrupoCalculo: no database is open (calculation group %1)", group));
  auto statement = connection->Prepare(
      "SELECT DISTINCT CODIGOEMPRESA FROM GRUPOCALCULOEMPRESA"
      " WHERE CODIGOGRUPOPROC = :CodigoGrupoProc ORDER BY CODIGOEMPRESA",
      "EmpresasGrupoCalculo");
  statement->Bind({group});
  auto rows = statement->Execute(-1);
  std::string list;
  TField& code = rows->Fields(0);
  for (rows->First(); !rows->Eof(); rows->Next()) {
    if (code.IsNull()) continue;
    const int64_t company = code.AsLargeInt();
    if (!wanted.empty() && !sql::IntervalContains(wanted, company)) continue;
    if (!list.empty()) list += ',';
    list += std::to_string(company);
  }
  // No company: "0", an interval no company code matches (codes start at 1).
  return list.empty() ? "0" : list;
}

}  // namespace nrw

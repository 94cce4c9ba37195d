// CheckStoredTypes: every value stored in a typed column is of that type.
//
// SQLite keeps what it is given: the text 'lots' in a REAL column stays text,
// and SUM or ROUND then read it as 0 without a word, so a receipt would print
// 0,00 for it. Before a print reads anything, each table is scanned once for
// the first value whose storage class does not match its column's declared
// type, and that value is reported with its table, key and column.
#include <string>
#include <vector>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"

namespace nrw {
namespace {

struct Column {
  std::string name;
  std::string type;  // declared type, upper case
  bool key = false;
};

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Names from the schema are quoted as identifiers.
std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// The condition a value of the column breaks, and what the column holds, or
// an empty condition for a column that takes any value (text, untyped).
std::pair<std::string, std::string> Rule(const Column& c) {
  const std::string q = Quoted(c.name);
  if (c.type.find("INT") != std::string::npos)
    return {"typeof(" + q + ") NOT IN ('integer', 'null')", N_("a whole number")};
  if (c.type.find("REAL") != std::string::npos || c.type.find("FLOA") != std::string::npos ||
      c.type.find("DOUB") != std::string::npos || c.type.find("NUMERIC") != std::string::npos)
    return {"typeof(" + q + ") NOT IN ('integer', 'real', 'null')", N_("a number")};
  if (c.type.find("DATE") != std::string::npos || c.type.find("TIME") != std::string::npos)
    return {"NOT (typeof(" + q + ") = 'null' OR (typeof(" + q + ") = 'text' AND (" + q +
                " = '' OR date(" + q + ") IS " + q + " OR datetime(" + q + ") IS " + q + ")))",
            N_("a date (yyyy-mm-dd)")};
  return {"", ""};
}

// The value as the message shows it: a text (sent as "x" and its hex) in
// quotes with a NUL byte as \0, anything else as quote() gave it.
std::string Shown(const std::string& value) {
  if (value.empty() || value[0] != 'x') return value;
  auto nibble = [](char h) { return h <= '9' ? h - '0' : h - 'A' + 10; };
  std::string text = "'";
  for (size_t i = 1; i + 1 < value.size(); i += 2) {
    const char c = static_cast<char>(nibble(value[i]) * 16 + nibble(value[i + 1]));
    if (c == '\0')
      text += "\\0";
    else
      text += c;
  }
  return text + "'";
}

}  // namespace

void CheckStoredTypes(Connection& connection) {
  const std::vector<std::string> faults = StoredTypeFaults(connection, /*every_table=*/false);
  if (!faults.empty()) throw DatabaseError(faults.front());
}

std::vector<std::string> StoredTypeFaults(Connection& connection, bool every_table) {
  std::vector<std::string> faults;
  auto tables = connection.Prepare(
      "SELECT m.name AS T, p.name AS C, p.type AS D, p.pk AS K FROM sqlite_master m,"
      " pragma_table_info(m.name) p WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite%'"
      " ORDER BY m.name, p.cid",
      "stored types");
  tables->Bind({});
  auto rows = tables->Execute(-1);
  std::vector<std::pair<std::string, std::vector<Column>>> schema;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    const std::string table = rows->FieldByName("T").AsString();
    if (schema.empty() || schema.back().first != table) schema.push_back({table, {}});
    schema.back().second.push_back({rows->FieldByName("C").AsString(),
                                    Upper(rows->FieldByName("D").AsString()),
                                    rows->FieldByName("K").AsInteger() > 0});
  }

  for (const auto& [table, columns] : schema) {
    std::string which = "CASE", value = "CASE", any, key;
    for (const Column& c : columns) {
      if (c.key) {
        key += std::string(key.empty() ? "" : " || ', ' || ") + "'" + c.name + "=' || quote(" +
               Quoted(c.name) + ")";
      }
      const auto [bad, holds] = Rule(c);
      if (bad.empty()) continue;
      which += " WHEN " + bad + " THEN '" + c.name + "|" + holds + "'";
      // A text comes as hex: SQLite's text functions stop at a NUL byte.
      value += " WHEN " + bad + " THEN CASE typeof(" + Quoted(c.name) +
               ") WHEN 'text' THEN 'x' || hex(" + Quoted(c.name) + ") ELSE quote(" +
               Quoted(c.name) + ") END";
      any += std::string(any.empty() ? "" : " OR ") + bad;
    }
    if (any.empty()) continue;
    if (key.empty()) key = "'rowid=' || rowid";
    auto check = connection.Prepare("SELECT " + which + " END AS W, " + value + " END AS V, " +
                                        key + " AS K FROM " + Quoted(table) + " WHERE " + any +
                                        " LIMIT 1",
                                    "stored types of " + table);
    check->Bind({});
    auto found = check->Execute(1);
    if (found->IsEmpty()) continue;
    const std::string w = found->FieldByName("W").AsString();
    const size_t bar = w.find('|');
    std::string shown = Shown(found->FieldByName("V").AsString());
    if (shown.size() > 60) shown = shown.substr(0, 57) + "...";
    // TRANSLATORS: %3 is the row's key (CODIGO=1, or rowid=5); %6 "a number", "a date (...)".
    faults.push_back(nrw::Tr("Database '%1', table %2, row %3: column %4 holds %5, which is not %6",
                             connection.Name(), table, found->FieldByName("K").AsString(),
                             w.substr(0, bar), shown, nrw::Tr(w.substr(bar + 1).c_str())));
    if (!every_table) break;
  }
  return faults;
}

}  // namespace nrw

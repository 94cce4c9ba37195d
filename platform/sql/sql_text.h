// Reading SQL texts without a database: parameter placeholders, the
// directive comment lines ("-- name:", "-- index:", "-- types:") and the
// label a statement carries in messages. Shared by every connection backend,
// the catalogue and the data services.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nrw/data_set.h"
#include "nrw/export.h"
#include "platform/core/blanks.h"

namespace nrw::sql {

// One placeholder occurrence in a text.
struct Placeholder {
  size_t offset = 0;  // of ':' or '?'
  size_t length = 0;  // ":NAME" or "?"
  int parameter = 0;  // index into ScannedSql::names
};

struct ScannedSql {
  // One entry per value to bind, in order of first appearance: the name of
  // a named parameter (without ':', first spelling), "?" for each positional
  // placeholder. A repeated name (compared without regard to case) is listed
  // once.
  std::vector<std::string> names;
  std::vector<Placeholder> placeholders;  // every occurrence, in text order
};

// Finds the placeholders of sql: ":NAME" (NAME a letter or '_' followed by
// letters, digits or '_') and "?". Text inside '...', "...", `...`, [...],
// "--" comments and "/* */" comments is skipped; "::NAME" (a type cast) is
// not a parameter. Raises DatabaseError naming the statement (label) for a
// placeholder form no backend binds portably ("?1", "@NAME", "$NAME").
ScannedSql ScanParameters(std::string_view sql, const std::string& label);

// sql with every placeholder replaced by marker followed by its parameter's
// 1-based number ("?1", "$1"), so a repeated name binds one value.
std::string NumberPlaceholders(std::string_view sql, const ScannedSql& scanned,
                                          char marker);

// Directive comment lines of a statement text.
struct Directives {
  std::string name;                // "-- name: X"; empty when none
  std::vector<std::string> index;  // "-- index: A;B;C"
  std::vector<std::pair<std::string, FieldType>> types;  // "-- types: A=DATE;B=FLOAT"
};

// The directives of a statement text. Raises DatabaseError naming the
// statement (label) for a malformed directive or a repeated one.
Directives ParseDirectives(std::string_view sql, const std::string& label);

// The parts of single directive values; nullopt and an error text when
// malformed. Used by the catalogue to report file:line.
std::optional<std::vector<std::string>> ParseIndexValue(std::string_view value,
                                                                   std::string& error);
std::optional<std::vector<std::pair<std::string, FieldType>>> ParseTypesValue(
    std::string_view value, std::string& error);

// When line is a directive comment "-- KEY: VALUE" (KEY name, index or
// types, any case), the key in lower case and the value, trimmed.
NRW_EXPORT std::optional<std::pair<std::string, std::string_view>> DirectiveOf(
    std::string_view line);

// The label of a statement text in messages: its "-- name:" value, else its
// first 60 characters of SQL (comment lines skipped, blanks collapsed, "..."
// when cut).
std::string StatementLabel(std::string_view sql);

// A letter or '_' followed by letters, digits or '_'.
bool IsIdentifier(std::string_view text);
// ASCII lower case (names are compared without regard to case).
std::string LowerAscii(std::string_view text);
// text without blanks (space, tab, CR, LF) at both ends.
using text::TrimBlanks;
// At most max_chars characters of text (UTF-8 kept whole), "..." when cut.
std::string Shorten(std::string_view text, size_t max_chars);

}  // namespace nrw::sql

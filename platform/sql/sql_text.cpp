/*
 * Walks SQL texts byte by byte and by line, keeping no state between calls. ScanParameters and
 * ParseDirectives step over quoted runs and block comments through the same SkipLiteral, so they
 * agree on what is plain SQL. The offsets ScanParameters records are what NumberPlaceholders later
 * cuts at, so both must be given the same text. DirectiveOf splits one comment line into key and
 * value; ParseIndexValue and ParseTypesValue check the value and hand back an error text, which
 * ParseDirectives raises as a DatabaseError with the statement's label. StatementLabel goes line
 * by line instead and raises nothing itself for a malformed directive.
 */
#include "platform/sql/sql_text.h"

#include <algorithm>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/utf8.h"

namespace nrw::sql {
namespace {

// Plain ASCII ranges, so the answer does not depend on the locale; a byte of a multi-byte UTF-8
// character is not part of a name and ends it.
bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
using text::IsBlank;

// End of a quoted run that starts at i (the opening character); a doubled
// closing character inside is simply a close and a reopen. An unterminated
// quote runs to the end (the database reports it).
size_t SkipQuoted(std::string_view sql, size_t i, char close) {
  // The search starts after the opening character, which would otherwise match as its own close.
  // For 'a''b' at 0 the first call returns 3, and the caller's next call, at 3, returns 6.
  const size_t end = sql.find(close, i + 1);
  return end == std::string_view::npos ? sql.size() : end + 1;
}

size_t SkipLineComment(std::string_view sql, size_t i) {
  const size_t end = sql.find('\n', i);
  // Stops on the newline, not after it, so that ParseDirectives can cut out the comment without
  // its line end.
  return end == std::string_view::npos ? sql.size() : end;
}

size_t SkipBlockComment(std::string_view sql, size_t i) {
  const size_t end = sql.find("*/", i + 2);
  return end == std::string_view::npos ? sql.size() : end + 2;
}

// Where the quoted text, bracketed name or block comment that starts at i
// ends; i when none starts there. Line comments are left to the callers,
// which each read them their own way.
size_t SkipLiteral(std::string_view sql, size_t i) {
  // Needs i < sql.size(). A literal is at least one byte long, so callers can take "end != i" as
  // the sign that one was skipped.
  const char c = sql[i];
  if (c == '\'' || c == '"' || c == '`') return SkipQuoted(sql, i, c);
  if (c == '[') return SkipQuoted(sql, i, ']');
  if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') return SkipBlockComment(sql, i);
  return i;
}

[[noreturn]] void Unsupported(const std::string& label, std::string_view form) {
  throw DatabaseError(
      nrw::Tr("Statement '%1': placeholder '%2' is not supported (use :NAME or ?)", label, form));
}

std::optional<FieldType> KindOf(std::string_view kind) {
  const std::string k = LowerAscii(kind);
  if (k == "date" || k == "timestamp") return FieldType::DateTime;
  if (k == "integer") return FieldType::Integer;
  if (k == "float") return FieldType::Float;
  if (k == "text") return FieldType::Text;
  return std::nullopt;
}

// Empty parts are kept: "A;;B" gives three parts and an empty text gives one, so the value parsers
// see a stray or trailing separator as an empty entry and refuse it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool IsIdentifier(std::string_view text) {
  if (text.empty() || !IsIdentStart(text[0])) return false;
  return std::all_of(text.begin(), text.end(), IsIdentChar);
}

// Messages carry the text: a malformed byte counts as one character and is
// shown as U+FFFD (platform/core/utf8.h).
std::string Shorten(std::string_view text, size_t max_chars) {
  // kept is a length in bytes, though the limit counts characters. The "..." comes on top of
  // max_chars.
  const size_t kept = utf8::PrefixOfCharacters(text, max_chars);
  std::string out = utf8::Valid(text.substr(0, kept));
  if (kept < text.size()) out += "...";
  return out;
}

ScannedSql ScanParameters(std::string_view sql, const std::string& label) {
  ScannedSql out;
  // Runs parallel to out.names, so a position in one is the parameter index in the other. A named
  // key has at least one character and cannot match the "" of a positional one: "a = :x OR b = ?
  // OR c = :X" gives names x and ?, with parameters 0, 1, 0.
  std::vector<std::string> keys;  // lower-case names, "" for positional
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (const size_t end = SkipLiteral(sql, i); end != i) {
      i = end;
    } else if (c == '-' && next == '-') {
      i = SkipLineComment(sql, i);
    } else if (IsIdentChar(c)) {
      // A word (identifier, keyword or number): '$' and ':' inside it are
      // part of it, not placeholders.
      while (i < sql.size() && (IsIdentChar(sql[i]) || sql[i] == '$' || sql[i] == '.')) ++i;
    } else if (c == ':' && next == ':') {
      // Both colons are passed at once; stepping over just one would leave ":date" of "x::date" to
      // be read as a parameter.
      i += 2;
      while (i < sql.size() && IsIdentChar(sql[i])) ++i;
    } else if (c == ':' && IsIdentStart(next)) {
      size_t end = i + 1;
      while (end < sql.size() && IsIdentChar(sql[end])) ++end;
      const std::string_view name = sql.substr(i + 1, end - i - 1);
      const std::string key = LowerAscii(name);
      auto found = std::find(keys.begin(), keys.end(), key);
      int index;
      if (found == keys.end()) {
        index = static_cast<int>(keys.size());
        keys.push_back(key);
        out.names.emplace_back(name);
      } else {
        index = static_cast<int>(found - keys.begin());
      }
      out.placeholders.push_back({i, end - i, index});
      i = end;
    } else if (c == '?') {
      if (IsDigit(next)) {
        size_t end = i + 1;
        while (end < sql.size() && IsDigit(sql[end])) ++end;
        Unsupported(label, sql.substr(i, end - i));
      }
      // The index is taken before keys grows, so each '?' gets a number of its own.
      out.placeholders.push_back({i, 1, static_cast<int>(keys.size())});
      keys.emplace_back();
      out.names.emplace_back("?");
      ++i;
    } else if ((c == '@' || c == '$') && IsIdentStart(next)) {
      size_t end = i + 1;
      while (end < sql.size() && IsIdentChar(sql[end])) ++end;
      Unsupported(label, sql.substr(i, end - i));
    } else {
      ++i;
    }
  }
  return out;
}

std::string NumberPlaceholders(std::string_view sql, const ScannedSql& scanned, char marker) {
  std::string out;
  out.reserve(sql.size() + scanned.placeholders.size() * 3);
  // Bytes of sql before at are already copied. This relies on the placeholders being in text order
  // without overlap. With marker '$', "a=:x OR b=:x" becomes "a=$1 OR b=$1".
  size_t at = 0;
  for (const Placeholder& p : scanned.placeholders) {
    out.append(sql.substr(at, p.offset - at));
    out += marker;
    out += std::to_string(p.parameter + 1);
    at = p.offset + p.length;
  }
  out.append(sql.substr(at));
  return out;
}

// The returned value is a view into the caller's line and is valid only as long as that text; the
// key is a copy.
std::optional<std::pair<std::string, std::string_view>> DirectiveOf(std::string_view line) {
  line = TrimBlanks(line);
  if (line.substr(0, 2) != "--") return std::nullopt;
  line = TrimBlanks(line.substr(2));
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string key = LowerAscii(TrimBlanks(line.substr(0, colon)));
  // Ordinary comments may hold a colon too ("-- note: x"), so an unknown key is no directive
  // rather than an error.
  if (key != "name" && key != "index" && key != "types") return std::nullopt;
  return std::make_pair(std::move(key), TrimBlanks(line.substr(colon + 1)));
}

std::optional<std::vector<std::string>> ParseIndexValue(std::string_view value,
                                                        std::string& error) {
  std::vector<std::string> columns;
  for (std::string_view part : Split(value, ';')) {
    part = TrimBlanks(part);
    if (!IsIdentifier(part)) {
      error = part.empty() ? nrw::Tr("'-- index:' has an empty column name")
                           : nrw::Tr("'-- index:' column '%1' is not a name", part);
      return std::nullopt;
    }
    columns.emplace_back(part);
  }
  return columns;
}

std::optional<std::vector<std::pair<std::string, FieldType>>> ParseTypesValue(
    std::string_view value, std::string& error) {
  std::vector<std::pair<std::string, FieldType>> types;
  for (std::string_view part : Split(value, ';')) {
    part = TrimBlanks(part);
    const size_t eq = part.find('=');
    // Without '=' eq is npos and this takes the whole part; the test below refuses that entry
    // before eq + 1 is used.
    const std::string_view column = TrimBlanks(part.substr(0, eq));
    if (eq == std::string_view::npos || !IsIdentifier(column)) {
      error = nrw::Tr("'-- types:' entry '%1' is not COLUMN=KIND", part);
      return std::nullopt;
    }
    const std::string_view kind = TrimBlanks(part.substr(eq + 1));
    const std::optional<FieldType> type = KindOf(kind);
    if (!type) {
      error = nrw::Tr(
          "'-- types:' kind '%1' of column '%2' is not DATE, TIMESTAMP, INTEGER, FLOAT or TEXT",
          kind, column);
      return std::nullopt;
    }
    // Names are compared in lower case, so "A=DATE;a=TEXT" is refused instead of one kind silently
    // winning.
    for (const auto& [name, t] : types) {
      if (LowerAscii(name) == LowerAscii(column)) {
        error = nrw::Tr("'-- types:' gives column '%1' twice", column);
        return std::nullopt;
      }
    }
    types.emplace_back(std::string(column), *type);
  }
  return types;
}

Directives ParseDirectives(std::string_view sql, const std::string& label) {
  Directives out;
  // The name needs no such flag: an empty one is refused, so a non-empty out.name already means
  // that a line was seen.
  bool have_index = false, have_types = false;
  // Always throws, although its type does not say so; the dereferences of columns and types after
  // a failed parse rely on it.
  auto fail = [&](const std::string& what) -> void {
    throw DatabaseError(nrw::Tr("Statement '%1': %2", label, what));
  };
  // Directives are line comments; walk the text as the parameter scanner
  // does so that "--" inside quotes is not taken for one.
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (const size_t end = SkipLiteral(sql, i); end != i) {
      i = end;
    } else if (c == '-' && next == '-') {
      const size_t end = SkipLineComment(sql, i);
      // A comment that follows SQL on the same line is read as well, not only one that has the
      // line to itself.
      if (auto d = DirectiveOf(sql.substr(i, end - i))) {
        std::string error;
        if (d->first == "name") {
          if (!out.name.empty()) fail(nrw::Tr("more than one '-- name:' line"));
          if (!IsIdentifier(d->second))
            fail(nrw::Tr("'-- name:' value '%1' is not a name", d->second));
          out.name = std::string(d->second);
        } else if (d->first == "index") {
          if (have_index) fail(nrw::Tr("more than one '-- index:' line"));
          auto columns = ParseIndexValue(d->second, error);
          if (!columns) fail(error);
          out.index = std::move(*columns);
          have_index = true;
        } else {
          if (have_types) fail(nrw::Tr("more than one '-- types:' line"));
          auto types = ParseTypesValue(d->second, error);
          if (!types) fail(error);
          out.types = std::move(*types);
          have_types = true;
        }
      }
      i = end;
    } else {
      ++i;
    }
  }
  return out;
}

std::string StatementLabel(std::string_view sql) {
  std::string text;
  size_t start = 0;
  // With end at sql.size() the next start is one past it, which ends the loop; an empty text makes
  // one pass with an empty line.
  while (start <= sql.size()) {
    size_t end = sql.find('\n', start);
    if (end == std::string_view::npos) end = sql.size();
    const std::string_view line = TrimBlanks(sql.substr(start, end - start));
    // A valid name wins even when SQL lines came before it. An invalid one is passed over here, as
    // a label is needed to report it.
    if (auto d = DirectiveOf(line); d && d->first == "name" && IsIdentifier(d->second))
      return std::string(d->second);
    if (!line.empty() && line.substr(0, 2) != "--") {
      if (!text.empty()) text += ' ';
      text.append(line);
    }
    start = end + 1;
  }
  // Collapse runs of blanks inside lines too.
  std::string collapsed;
  // A blank is dropped at the front or after another blank, and a tab becomes a space: "a,\t  b"
  // gives "a, b".
  for (char c : text) {
    const bool blank = IsBlank(c);
    if (blank && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += blank ? ' ' : c;
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  // A text with nothing but comment lines or blanks still gets a label to show in messages.
  if (collapsed.empty()) return "SQL";
  return Shorten(collapsed, 60);
}

}  // namespace nrw::sql

/*
 * Splits a catalogue text into statement blocks and looks them up by name and dialect. Parse walks
 * the text once, gathering lines into one open block that is checked and stored when the next name
 * line or the end of the text closes it. Stored blocks sit in entries_ in file order, while two
 * maps, one for plain blocks and one for dialect variants, hold indexes into it. The free
 * functions at the end use no catalogue of their own but go through the current SQL session.
 */
#include "platform/sql/catalogue.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "nrw/data_services.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/sql/database.h"
#include "platform/sql/session.h"
#include "platform/sql/sql_text.h"

namespace nrw {
namespace sql {
namespace {

// Judges one line by its start, so SQL followed by a trailing "--" comment still counts as SQL.
bool IsCommentOrBlank(std::string_view line) {
  line = TrimBlanks(line);
  return line.empty() || line.substr(0, 2) == "--";
}

// The block being gathered. Its lines are views into the text given to Parse, so they are joined
// into an owned string before Parse returns.
struct Block {
  std::string name;
  int line = 0;
  std::vector<std::string_view> lines;
  bool has_sql = false;
  bool has_index = false;
  bool has_types = false;
  std::string dialect;  // empty: the text of every backend without its own
  int dialect_line = 0;
};

// The value of a "-- dialect: NAME" line (any case of the key), or nullopt.
std::optional<std::string_view> DialectLine(std::string_view line) {
  line = TrimBlanks(line);
  if (line.substr(0, 2) != "--") return std::nullopt;
  line = TrimBlanks(line.substr(2));
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || LowerAscii(TrimBlanks(line.substr(0, colon))) != "dialect")
    return std::nullopt;
  // "--  Dialect : PostgreSQL" gives "PostgreSQL". A missing value gives an empty view, not
  // nullopt, so Parse reports it as a bad dialect instead of taking the line for a plain comment.
  return TrimBlanks(line.substr(colon + 1));
}

std::optional<Dialect> DialectNamed(std::string_view name) {
  for (Dialect d : {Dialect::kSqlite, Dialect::kPostgresql})
    if (LowerAscii(name) == DialectName(d)) return d;
  return std::nullopt;
}

// Only the name is lowered, so callers pass the dialect as DialectName spells it. "Convencao01"
// gives "convencao01/postgresql" for a variant and "convencao01/" for the plain block.
std::string VariantKey(std::string_view name, std::string_view dialect) {
  return LowerAscii(name) + "/" + std::string(dialect);
}

}  // namespace

Catalogue Catalogue::Parse(std::string_view text, const std::string& file) {
  Catalogue out;
  // "lower-case name/dialect" -> line of its block ("name/" without dialect)
  std::unordered_map<std::string, int> lines_of;
  std::vector<std::pair<std::string, int>> variants;  // name, line of its dialect
  std::optional<Block> block;
  // Always throws, so the code after each call can rely on the condition it checked.
  auto fail = [&](int line, const std::string& what) {
    throw DatabaseError(file + ":" + std::to_string(line) + ": " + what);
  };
  // Does nothing while no block is open, which lets the first name line and an empty text go
  // through the same call.
  auto close = [&]() {
    if (!block) return;
    if (!block->has_sql) fail(block->line, nrw::Tr("statement '%1' has no SQL", block->name));
    size_t last = block->lines.size();
    while (last > 0 && TrimBlanks(block->lines[last - 1]).empty()) --last;
    std::string body;
    for (size_t i = 0; i < last; ++i) {
      if (i > 0) body += '\n';
      body.append(block->lines[i]);
    }
    const std::string key = VariantKey(block->name, block->dialect);
    // emplace leaves an existing entry alone, so on a repeat it->second is still the line of the
    // first definition, which the message quotes.
    const auto [it, added] = lines_of.emplace(key, block->line);
    if (!added)
      fail(block->line,
           block->dialect.empty()
               ? nrw::Tr("statement '%1' is already defined at line %2", block->name, it->second)
               : nrw::Tr("statement '%1' is already defined for dialect %2 at line %3",
                         block->name, block->dialect, it->second));
    if (block->dialect.empty()) {
      // The index is the size before the push_back below, so the maps must be filled first.
      out.by_key_.emplace(LowerAscii(block->name), out.entries_.size());
    } else {
      out.variants_.emplace(key, out.entries_.size());
      variants.emplace_back(block->name, block->dialect_line);
    }
    out.entries_.push_back(Entry{block->name, block->dialect, block->line, std::move(body)});
    block.reset();
  };

  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Steps past the newline. A last line without one puts start beyond the size, which ends the
    // loop.
    start = end + 1;
    ++number;

    const auto directive = DirectiveOf(line);
    if (directive && directive->first == "name") {
      close();
      const std::string name(directive->second);
      if (!IsIdentifier(name)) fail(number, nrw::Tr("'-- name:' value '%1' is not a name", name));
      // The name line is the block's first line, so it becomes part of the stored text.
      block = Block{name, number, {line}, false, false, false, {}, 0};
      continue;
    }
    if (const auto dialect = DialectLine(line)) {
      if (!block) fail(number, nrw::Tr("'-- dialect:' outside a statement block"));
      // A non-empty dialect doubles as the "already seen" mark, since DialectNamed accepts no
      // empty value.
      if (!block->dialect.empty())
        fail(number, nrw::Tr("more than one '-- dialect:' line in statement '%1'", block->name));
      const std::optional<Dialect> named = DialectNamed(*dialect);
      if (!named)
        fail(number, nrw::Tr("'-- dialect:' value '%1' is not sqlite or postgresql", *dialect));
      // Stores the standard spelling, not the one in the file, so that the key matches the one
      // Find builds.
      block->dialect = DialectName(*named);
      block->dialect_line = number;
      block->lines.push_back(line);
      continue;
    }
    if (!block) {
      if (directive)
        fail(number, nrw::Tr("'-- %1:' outside a statement block", directive->first));
      if (!IsCommentOrBlank(line))
        fail(number, nrw::Tr("SQL outside a statement block (a block begins with '-- name: NAME')"));
      continue;
    }
    if (directive) {
      std::string error;
      if (directive->first == "index") {
        if (block->has_index) fail(number, nrw::Tr("more than one '-- index:' line in statement '%1'", block->name));
        if (!ParseIndexValue(directive->second, error)) fail(number, error);
        block->has_index = true;
      } else {
        // Every directive other than name and index lands here, so a new kind needs its own branch
        // before this one.
        if (block->has_types) fail(number, nrw::Tr("more than one '-- types:' line in statement '%1'", block->name));
        if (!ParseTypesValue(directive->second, error)) fail(number, error);
        block->has_types = true;
      }
    } else if (!IsCommentOrBlank(line)) {
      block->has_sql = true;
    }
    block->lines.push_back(line);
  }
  close();
  // Checked only after the whole text is read, because a variant may come before its plain block.
  for (const auto& [name, line] : variants) {
    if (out.by_key_.count(LowerAscii(name)) == 0)
      fail(line, nrw::Tr("statement '%1' has a dialect variant but no block without "
                         "'-- dialect:' (the text of every other backend)",
                         name));
  }
  return out;
}

// The pointer leads into entries_, so it must not be used after the catalogue is gone.
const std::string* Catalogue::Find(std::string_view name) const {
  const auto it = by_key_.find(LowerAscii(name));
  return it == by_key_.end() ? nullptr : &entries_[it->second].text;
}

const std::string* Catalogue::Find(std::string_view name, Dialect dialect) const {
  const auto it = variants_.find(VariantKey(name, DialectName(dialect)));
  return it == variants_.end() ? Find(name) : &entries_[it->second].text;
}

const Catalogue::Entry* Catalogue::FindEntry(std::string_view name, Dialect dialect) const {
  auto it = variants_.find(VariantKey(name, DialectName(dialect)));
  if (it != variants_.end()) return &entries_[it->second];
  it = by_key_.find(LowerAscii(name));
  return it == by_key_.end() ? nullptr : &entries_[it->second];
}

std::vector<std::string> Catalogue::Names() const {
  std::vector<std::string> names;
  for (const Entry& e : entries_) {
    const auto it = by_key_.find(LowerAscii(e.name));
    // Comparing addresses keeps the plain block and drops its variants, which share the name, so
    // each name comes out once.
    if (it != by_key_.end() && &entries_[it->second] == &e) names.push_back(e.name);
  }
  return names;
}

std::optional<std::string> FindCatalogueStatement(std::string_view name, Dialect dialect) {
  return CurrentSqlSession().FindStatement(name, dialect);
}

std::optional<std::string> FindCatalogueStatement(std::string_view name) {
  const Connection* connection = DefaultConnection();
  return FindCatalogueStatement(name,
                                connection != nullptr ? DialectOf(*connection) : Dialect::kSqlite);
}

}  // namespace sql

void LoadCatalogueText(const std::string& text, const std::string& file) {
  CurrentSqlSession().LoadCatalogue(text, file);
}

void LoadCatalogue(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DatabaseError(nrw::Tr("Catalogue file '%1' not found or not readable", path));
  std::ostringstream text;
  // An empty file sets the fail bit on text, but str() still gives an empty string.
  text << in.rdbuf();
  LoadCatalogueText(text.str(), path);
}

std::string PegarSQL(const std::string& name) {
  std::optional<std::string> text = sql::FindCatalogueStatement(name);
  if (!text) throw DatabaseError(nrw::Tr("SQL statement '%1' not found in the catalogue", name));
  return std::move(*text);
}

}  // namespace nrw

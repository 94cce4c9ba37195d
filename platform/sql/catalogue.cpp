#include "platform/sql/catalogue.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "nrw/data_services.h"
#include "nrw/exception.h"
#include "platform/sql/database.h"
#include "platform/sql/embedded_sql.h"
#include "platform/sql/sql_text.h"

namespace nrw {
namespace sql {
namespace {

bool IsCommentOrBlank(std::string_view line) {
  line = TrimBlanks(line);
  return line.empty() || line.substr(0, 2) == "--";
}

struct Block {
  std::string name;
  int line = 0;
  std::vector<std::string_view> lines;
  bool has_sql = false;
  bool has_index = false;
  bool has_types = false;
};

// The run's catalogue; parsed from the built-in text on first use.
struct CatalogueState {
  std::mutex mutex;
  std::optional<Catalogue> catalogue;

  const Catalogue& Get() {
    if (!catalogue) catalogue = Catalogue::Parse(embedded::k_catalogue_sql, "db/catalogue.sql");
    return *catalogue;
  }
};

CatalogueState& State() {
  static CatalogueState state;
  return state;
}

}  // namespace

Catalogue Catalogue::Parse(std::string_view text, const std::string& file) {
  Catalogue out;
  std::unordered_map<std::string, int> lines_of;  // lower-case name -> line
  std::optional<Block> block;
  auto fail = [&](int line, const std::string& what) {
    throw DatabaseError(file + ":" + std::to_string(line) + ": " + what);
  };
  auto close = [&]() {
    if (!block) return;
    if (!block->has_sql) fail(block->line, "statement '" + block->name + "' has no SQL");
    size_t last = block->lines.size();
    while (last > 0 && TrimBlanks(block->lines[last - 1]).empty()) --last;
    std::string body;
    for (size_t i = 0; i < last; ++i) {
      if (i > 0) body += '\n';
      body.append(block->lines[i]);
    }
    out.by_key_.emplace(LowerAscii(block->name), out.entries_.size());
    out.entries_.push_back(Entry{block->name, std::move(body)});
    block.reset();
  };

  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    ++number;

    const auto directive = DirectiveOf(line);
    if (directive && directive->first == "name") {
      close();
      const std::string name(directive->second);
      if (!IsIdentifier(name)) fail(number, "'-- name:' value '" + name + "' is not a name");
      const auto [it, added] = lines_of.emplace(LowerAscii(name), number);
      if (!added)
        fail(number, "statement '" + name + "' is already defined at line " + std::to_string(it->second));
      block = Block{name, number, {line}};
      continue;
    }
    if (!block) {
      if (directive)
        fail(number, "'-- " + directive->first + ":' outside a statement block");
      if (!IsCommentOrBlank(line))
        fail(number, "SQL outside a statement block (a block begins with '-- name: NAME')");
      continue;
    }
    if (directive) {
      std::string error;
      if (directive->first == "index") {
        if (block->has_index) fail(number, "more than one '-- index:' line in statement '" + block->name + "'");
        if (!ParseIndexValue(directive->second, error)) fail(number, error);
        block->has_index = true;
      } else {
        if (block->has_types) fail(number, "more than one '-- types:' line in statement '" + block->name + "'");
        if (!ParseTypesValue(directive->second, error)) fail(number, error);
        block->has_types = true;
      }
    } else if (!IsCommentOrBlank(line)) {
      block->has_sql = true;
    }
    block->lines.push_back(line);
  }
  close();
  return out;
}

const std::string* Catalogue::Find(std::string_view name) const {
  const auto it = by_key_.find(LowerAscii(name));
  return it == by_key_.end() ? nullptr : &entries_[it->second].text;
}

std::vector<std::string> Catalogue::Names() const {
  std::vector<std::string> names;
  for (const Entry& e : entries_) names.push_back(e.name);
  return names;
}

std::optional<std::string> FindCatalogueStatement(std::string_view name) {
  CatalogueState& state = State();
  std::lock_guard lock(state.mutex);
  const std::string* text = state.Get().Find(name);
  if (text == nullptr) return std::nullopt;
  return *text;
}

}  // namespace sql

void LoadCatalogueText(const std::string& text, const std::string& file) {
  sql::Catalogue parsed = sql::Catalogue::Parse(text, file);
  sql::CatalogueState& state = sql::State();
  std::lock_guard lock(state.mutex);
  state.catalogue = std::move(parsed);
}

void LoadCatalogue(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DatabaseError("Catalogue file '" + path + "' not found or not readable");
  std::ostringstream text;
  text << in.rdbuf();
  LoadCatalogueText(text.str(), path);
}

std::string PegarSQL(const std::string& name) {
  std::optional<std::string> text = sql::FindCatalogueStatement(name);
  if (!text) throw DatabaseError("SQL statement '" + name + "' not found in the catalogue");
  return std::move(*text);
}

}  // namespace nrw

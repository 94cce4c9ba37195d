// The statement catalogue: named SQL statements, one block each.
//
//   -- name: Convencao01
//   -- dialect: postgresql     (optional: the variant for one backend)
//   -- index: COL1;COL2        (optional: the index the result arrives with)
//   -- types: COL=DATE;...     (optional: result column types)
//   -- any other comment
//   SELECT ...
//
// One text serves every backend where it can. Where a dialect needs its own
// (date arithmetic, TOTAL, INSERT OR ...), the statement is defined a
// second time under the same name with a "-- dialect: NAME" line (NAME
// "sqlite" or "postgresql"): a connection of that backend gets that block,
// every other one the block without a dialect line, which each name must
// have. A variant returns the same columns (names and types) as the
// statement it stands in for. The data services get the variant of the
// default connection's backend (platform/sql/database.h).
//
// A block runs from its "-- name:" line to the next one. Its text, as
// PegarSQL returns it, is the block itself from the "-- name:" line on, with
// its directive and comment lines (trailing blank lines dropped), so a
// template filled in by its caller keeps its index and its name for
// messages. Names are compared without regard to case.
//
// The built-in catalogue is db/catalogue.sql, compiled into the platform
// (nrw::embedded::k_catalogue_sql); LoadCatalogue / LoadCatalogueText
// (platform/sql/database.h) replace it for the rest of the run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nrw/export.h"
#include "platform/sql/database.h"

namespace nrw::sql {

class NRW_EXPORT Catalogue {
 public:
  // Parses a catalogue text. Raises DatabaseError "FILE:LINE: ..." for SQL
  // before the first block, a malformed or repeated name (a name given twice
  // for the same dialect, or twice without one), a block without SQL, a
  // malformed or repeated "-- index:" / "-- types:" / "-- dialect:" line,
  // and a dialect variant of a name that has no block without a dialect.
  static Catalogue Parse(std::string_view text, const std::string& file);

  // The block of name without a dialect line, or nullptr.
  const std::string* Find(std::string_view name) const;
  // The variant of name for dialect, else its block without a dialect line,
  // or nullptr.
  const std::string* Find(std::string_view name, Dialect dialect) const;
  // The names in the order of the file, each once.
  std::vector<std::string> Names() const;

  // One block of the file: a statement's text for every backend (dialect
  // empty) or its variant for one ("sqlite", "postgresql").
  struct Entry {
    std::string name;
    std::string dialect;
    int line = 0;  // of its "-- name:" line
    std::string text;
  };
  // Every block, in the order of the file.
  const std::vector<Entry>& Entries() const { return entries_; }
  // The block Find(name, dialect) gives, or nullptr.
  const Entry* FindEntry(std::string_view name, Dialect dialect) const;

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> by_key_;  // lower-case name -> entry
  // "lower-case name/dialect" -> entry of a variant
  std::unordered_map<std::string, size_t> variants_;
};

// The text of a statement of the run's catalogue (the built-in one until a
// Load replaces it), or nullopt when there is none of that name: the variant
// for the dialect of the default connection (SQLite's when none is set), or
// for the dialect given.
std::optional<std::string> FindCatalogueStatement(std::string_view name);
std::optional<std::string> FindCatalogueStatement(std::string_view name, Dialect dialect);

}  // namespace nrw::sql

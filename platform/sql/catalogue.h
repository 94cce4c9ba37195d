// The statement catalogue: named SQL statements, one block each.
//
//   -- name: Convencao01
//   -- index: COL1;COL2        (optional: the index the result arrives with)
//   -- types: COL=DATE;...     (optional: result column types)
//   -- any other comment
//   SELECT ...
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

namespace nrw::sql {

class Catalogue {
 public:
  // Parses a catalogue text. Raises DatabaseError "FILE:LINE: ..." for SQL
  // before the first block, a malformed or repeated name, a block without
  // SQL, and a malformed or repeated "-- index:" / "-- types:" line.
  static Catalogue Parse(std::string_view text, const std::string& file);

  // The block of name, or nullptr.
  const std::string* Find(std::string_view name) const;
  // The names in the order of the file.
  std::vector<std::string> Names() const;

 private:
  struct Entry {
    std::string name;
    std::string text;
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> by_key_;  // lower-case name -> entry
};

// The text of a statement of the run's catalogue (the built-in one until a
// Load replaces it), or nullopt when there is none of that name.
std::optional<std::string> FindCatalogueStatement(std::string_view name);

}  // namespace nrw::sql

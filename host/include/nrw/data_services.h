// SQL data services over the run's default database connection.
//
// Statements are SQL text with named parameters (":NAME") or the name of a
// catalogue statement (db/catalogue.sql). Values bind to the named
// parameters in order of first appearance ("?" placeholders positionally),
// always as bound values, never spliced into the text. Results are
// materialised data sets; the caller owns what ExecutarSQL returns and frees
// it with DestruirSQL.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nrw/data_set.h"
#include "nrw/export.h"
#include "nrw/variant.h"

namespace nrw {

class Connection;  // platform/sql/connection.h

// Runs a statement and returns an open data set on its first row.
//  statement   catalogue name or SQL text; a catalogue name is looked up
//              first (unknown names that are not SQL raise DatabaseError).
//  values      bound in order; empty: no values.
//  read_only   true: the statement must not change the database (it runs
//              on the connection's read-only path and a writing statement
//              raises); false: the statement may write (its result is still
//              materialised). The module passes false for the two salary
//              lookups, which the catalogue marks as plain selects too.
//  client      true: a plain forward result; false: the result is a client
//              data set meant for CDS (it keeps the catalogue's "-- index:"
//              when the statement has one). Both kinds support CDS.
//  max_rows    -1 for all rows, otherwise at most that many.
//  name        a name for messages; empty: the catalogue name or "SQL".
//  connection  nullptr for the run's default connection.
//  open        true: run now (false raises: the platform has no deferred open).
// Raises DatabaseError naming the statement on any failure.
NRW_EXPORT TDataSet* ExecutarSQL(const std::string& statement,
                                 const VariantArray& values, bool read_only,
                                 bool client, int max_rows,
                                 const std::string& name,
                                 Connection* connection, bool open);
// Runs the data set's statement again with new values, reusing its prepared
// form; keeps the data set's index and leaves it on its first row. first
// must be true. Raises DatabaseError for a data set ExecutarSQL did not make.
NRW_EXPORT void RefreshSQL(TDataSet* data_set, const VariantArray& values,
                           bool first);
// Text of a catalogue statement. Raises DatabaseError naming an unknown name.
NRW_EXPORT std::string PegarSQL(const std::string& name);
// Frees the data set held by field and sets field to nullptr; harmless on
// nullptr.
NRW_EXPORT void DestruirSQL(TDataSet*& field);
// SqlCursor: the one owner of a data set made by ExecutarSQL. It frees the
// data set with DestruirSQL when it is reset, replaced or destroyed, also
// when a read raises on the way out. Move-only; nothing it does throws (a
// data set ExecutarSQL made is always one DestruirSQL accepts).
class SqlCursor {
 public:
  SqlCursor() = default;
  explicit SqlCursor(TDataSet* data_set) noexcept : data_set_(data_set) {}
  SqlCursor(SqlCursor&& other) noexcept : data_set_(other.data_set_) {
    other.data_set_ = nullptr;
  }
  SqlCursor& operator=(SqlCursor&& other) noexcept {
    if (this != &other) {
      Reset();
      data_set_ = other.data_set_;
      other.data_set_ = nullptr;
    }
    return *this;
  }
  SqlCursor(const SqlCursor&) = delete;
  SqlCursor& operator=(const SqlCursor&) = delete;
  ~SqlCursor() { Reset(); }

  // Frees the data set now; harmless when there is none.
  void Reset() noexcept {
    try {
      DestruirSQL(data_set_);
    } catch (...) {
      // Unreachable for a data set of ExecutarSQL; never out of a destructor.
    }
    data_set_ = nullptr;
  }
  TDataSet* Get() const noexcept { return data_set_; }
  TDataSet& operator*() const noexcept { return *data_set_; }
  TDataSet* operator->() const noexcept { return data_set_; }
  explicit operator bool() const noexcept { return data_set_ != nullptr; }

 private:
  TDataSet* data_set_ = nullptr;
};

// The client data set view of a data set made by ExecutarSQL. Raises
// DatabaseError for any other data set.
NRW_EXPORT TnClientDataSet& CDS(TDataSet* data_set);
// Number of data sets made by ExecutarSQL and not yet freed (for tests).
NRW_EXPORT int LiveDataSetCount();

// Interval text of the run's companies. group 0: companies text itself,
// normalised ("1, 3,5-7" -> "1,3,5-7"); otherwise the companies of the
// calculation group, restricted to the companies text when not empty.
// Raises ConvertError for an invalid companies text.
NRW_EXPORT std::string EmpresasGrupoCalculo(int group,
                                            const std::string& companies,
                                            bool active_only);

// Inclusion kinds of FilterInterval (ordinal 1: include the interval).
enum class TnpqTypeInclusionExV { tieExclude = 0, tieInclude = 1 };
using TnpqTypeInclusionExVs = std::vector<TnpqTypeInclusionExV>;

// An SQL condition for an interval text ("1", "1-5", "1, 3, 7-9", blanks
// allowed) on columns[0], built only from the parsed numbers.
//  with_and false: a bare condition, "1=1" for an empty interval;
//  with_and true:  " and " + condition, empty text for an empty interval.
// Kind tieExclude negates the condition. mode must be 0.
// Raises ConvertError naming the text for any other character.
NRW_EXPORT std::string FilterInterval(const std::vector<std::string>& columns,
                                      const std::string& interval,
                                      const TnpqTypeInclusionExVs& kinds,
                                      bool with_and, int mode);
// The value as a safe SQL literal: null as NULL, numbers plain with '.',
// booleans 1/0, dates as quoted ISO text, text quoted with quotes doubled
// (a text holding a NUL character raises ConvertError).
NRW_EXPORT std::string ValorParaSQL(const Variant& value);

}  // namespace nrw

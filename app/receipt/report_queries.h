// The SQL of a vacation receipt print, in one table: every statement the
// host program, the report module and the platform's payroll services run,
// the options that make a print run it, the values it binds, the filter its
// caller adds and the columns read from its result (with the kind each is
// read as). The checks of a print and of `nrw-report check-db` both read it.
//
// A queries folder holds the texts a site may replace with its own, to map
// its schema to the columns the report reads:
//   catalogue.sql      the named statements (platform/sql/catalogue.h): each
//                      catalogue statement of ReportStatements() (a variant
//                      per backend where one needs it), no other name;
//   main_query.sql     the main query (one row per event line and the
//                      totals; the filter goes where /*FILTER*/ stands);
//   main_query_pg.sql  optional: the main query on PostgreSQL (without it,
//                      main_query.sql serves both backends).
// The other statements are the module's and the platform's own texts; a site
// that stores those tables under other names gives views of the names here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nrw/exception.h"
#include "platform/sql/catalogue.h"
#include "platform/sql/database.h"
#include "platform/sql/statement_check.h"

namespace nrw {

class Connection;

inline constexpr const char* kCatalogueFile = "catalogue.sql";
inline constexpr const char* kMainQueryFile = "main_query.sql";
inline constexpr const char* kMainQueryPgFile = "main_query_pg.sql";

// When a print runs a statement or reads a column: always, or when an
// option's value (as the report reads it) makes it.
struct PrintCondition {
  const char* option = nullptr;  // nullptr: every print
  bool (*holds)(const std::string& value) = nullptr;
  const char* shown = "every print";  // "pPlanoSaude other than 1"

  bool Always() const { return option == nullptr; }
};

// An option whose value adds a condition to a statement's filter.
struct FilterOption {
  const char* option;  // "pCodigoEmpresa"
  const char* shown;   // "pCodigoEmpresa or pCodigoGrupoProc given"
};

enum class QueryOrigin {
  kMainQuery,  // main_query.sql / main_query_pg.sql of the queries folder
  kCatalogue,  // a block of the folder's catalogue.sql
  kFixed,      // a text of the report module or of the platform
};

// How the caller puts its filter into the text.
enum class FilterKind { kNone, kMainQuery, kPensaoJudicial, kPlanoSaude, kHoursOfContracts };

struct ReportColumn {
  NeededColumn column;
  PrintCondition when;  // Always(): whenever the statement runs
  // A column the result may lack (the main query's kOptionalMainColumns):
  // checked for its kind only when the result has it.
  bool optional = false;
};

struct ReportStatement {
  std::string name;  // catalogue name, "main query", or the label of a fixed text
  QueryOrigin origin;
  std::string fixed_text;  // kFixed: the text (before its filter)
  std::string source;      // kFixed: the source file that holds it
  StatementContract contract;
  PrintCondition runs;
  std::vector<ReportColumn> columns;
  FilterKind filter = FilterKind::kNone;
  std::vector<FilterOption> filter_options = {};
};

// Every statement of a print, main query first.
const std::vector<ReportStatement>& ReportStatements();
const ReportStatement* FindReportStatement(const std::string& name);

// The text the caller runs: text with the filter that the given filter
// options (sample values) make; select_nothing adds a condition no row meets
// (a statement's shape, checked without reading its rows).
std::string WithFilter(const ReportStatement& statement, const std::string& text,
                       const std::vector<const char*>& given, bool select_nothing);

// A queries folder, read (see above). Read raises QueriesFolderError naming
// the folder and the file for a missing folder or file, and DatabaseError
// "FILE:LINE: ..." for a catalogue that does not parse.
class QueriesFolderError : public Exception {
 public:
  using Exception::Exception;
};

class QueriesFolder {
 public:
  static QueriesFolder Read(const std::string& dir);

  const std::string& Dir() const { return dir_; }
  const std::string& CataloguePath() const { return catalogue_path_; }
  const std::string& CatalogueText() const { return catalogue_text_; }
  const sql::Catalogue& Catalogue() const { return catalogue_; }

  // A statement's text for a dialect, the file it is in and the line of its
  // first line there; nullopt for a catalogue statement the folder lacks
  // and for a fixed text (which is no file's).
  struct Located {
    std::string file;
    int line = 1;
    std::string text;
  };
  std::optional<Located> Text(const ReportStatement& statement, Dialect dialect) const;

 private:
  std::string dir_;
  std::string catalogue_path_;
  std::string catalogue_text_;
  sql::Catalogue catalogue_;
  std::string main_query_path_;
  std::string main_query_;
  std::string main_query_pg_path_;  // empty: none
  std::string main_query_pg_;
};

// One fault of a statement text or of its result on a database.
struct QueryFault {
  std::string where;      // "FILE:LINE: statement 'NAME'" (or the fixed text's source)
  std::string what;       // the fault, one sentence
  std::string statement;  // its name ("" for one of the folder as a whole)
  std::string needed_by;  // the print conditions that meet it ("every print", ...)

  std::string Message() const { return where + ": " + what; }
};

// Faults of the folder's texts themselves: names the report does not run,
// statements the catalogue lacks, and every block's parameters, placeholder
// and index line (every dialect's block).
std::vector<QueryFault> FolderFaults(const QueriesFolder& folder);

// The option values of a print (the report's parameters, as texts).
class PrintOptionValues {
 public:
  virtual ~PrintOptionValues() = default;
  virtual std::string Value(const char* option) const = 0;
};

// Faults of the statements on a database: each is prepared as the caller
// will run it (its filter in place) and its result columns compared with
// those read.
//  - options given: the statements and columns a print with those values
//    runs and reads, with the filter its options make; extra_main_columns
//    are read from the main query as well (the report definition's fields).
//    Stops at the first fault (the print cannot run past it).
//  - options null: every statement under every option (check-db): each with
//    no filter option, then with each filter option on its own; each is also
//    run, selecting nothing, with null values.
std::vector<QueryFault> DatabaseFaults(const QueriesFolder& folder, Connection& connection,
                                       const PrintOptionValues* options,
                                       const std::vector<std::string>& extra_main_columns = {});

}  // namespace nrw

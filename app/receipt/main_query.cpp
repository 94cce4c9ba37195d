// OpenMainQuery: the report's main query (db/main_query.sql) with the filter
// of the print options.
//
// The filter never carries option text: intervals go through FilterInterval
// (parsed numbers only) and dates through ValorParaSQL (ISO literals). A
// malformed option raises ConvertError whose message starts with the option's
// name ("pCodigoFuncContr: ...").
#include "app/receipt/main_query.h"

#include <cstdint>

#include <string>
#include <vector>

#include "nrw/data_services.h"
#include "nrw/exception.h"
#include "nrw/format_settings.h"
#include "nrw/messages.h"
#include "platform/core/names.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "platform/sql/statement_rows.h"
#include "app/receipt/receipt_totals.h"

namespace nrw {
namespace embedded {
// db/main_query.sql and its PostgreSQL text db/main_query_pg.sql, compiled
// into the host program by cmake/embed_sql.cmake.
extern const char* const k_main_query_sql;
extern const char* const k_main_query_pg_sql;
}  // namespace embedded
namespace {

// FilterInterval on one column of alias R, errors renamed to the option.
std::string IntervalCondition(const char* option, const char* column,
                              const std::string& interval) {
  try {
    return FilterInterval({column}, Trim(interval), {TnpqTypeInclusionExV::tieInclude}, true,
                          0);
  } catch (const Exception& e) {
    throw ConvertError(std::string(option) + ": " + e.what());
  }
}

bool ParseDigits(const std::string& text, size_t pos, size_t count, int& out) {
  out = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// A date option: empty text is no bound (false); other text must be a date.
bool ParseDateOption(const char* option, const std::string& raw, TDateTime& out) {
  const std::string text = Trim(raw);
  if (text.empty()) return false;
  if (ParseDateText(text, out)) return true;
  throw ConvertError(
      Tr("%1: '%2' is not a valid date (expected dd/mm/yyyy or yyyy-mm-dd)", option, text));
}

}  // namespace

bool ParseDateText(const std::string& raw, TDateTime& out) {
  const std::string text = Trim(raw);
  int d = 0, m = 0, y = 0;
  if (text.size() == 10 && text[2] == '/' && text[5] == '/' && ParseDigits(text, 0, 2, d) &&
      ParseDigits(text, 3, 2, m) && ParseDigits(text, 6, 4, y) && IsValidDate(y, m, d)) {
    out = EncodeDate(y, m, d);
    return true;
  }
  TDateTime iso;
  if (!TryISOToDate(text, iso)) return false;
  out = DateOf(iso);
  return true;
}

std::string MainQueryConditions(const MainQueryFilter& filter) {
  // The group selects the companies: a mistyped one must not widen the print
  // to every company, so it is refused under its own name.
  int group = 0;
  const std::string group_text = Trim(filter.grupo_proc);
  if (!group_text.empty() && (!TryStrToInt(group_text, group) || group < 0)) {
    throw ConvertError(
        Tr("pCodigoGrupoProc: '%1' is not a calculation group (a whole number from 0, 0: no "
           "group)",
           group_text));
  }
  std::string companies;
  try {
    companies = EmpresasGrupoCalculo(group, Trim(filter.empresas), true);
  } catch (const ConvertError& e) {
    throw ConvertError(std::string("pCodigoEmpresa: ") + e.what());  // fixed text: the option's name
  }

  std::string conditions;
  if (group != 0 && Trim(companies).empty()) {
    conditions += " and 1 = 0";  // a group without companies selects nothing
  } else {
    conditions += IntervalCondition("pCodigoEmpresa", "R.CODIGOEMPRESA", companies);
  }
  conditions += IntervalCondition("pCodigoFuncContr", "R.CODIGOFUNCCONTR", filter.func_contr);
  conditions += IntervalCondition("pSeqRecibo", "R.SEQRECIBOFERIAS", filter.seq_recibo);
  TDateTime date;
  if (ParseDateOption("pDataInicialFerias", filter.data_inicial_ferias, date)) {
    conditions += " and R.DATAINICIALFERIAS >= " + ValorParaSQL(Variant(date));
  }
  if (ParseDateOption("pDataFinalFerias", filter.data_final_ferias, date)) {
    conditions += " and R.DATAINICIALFERIAS <= " + ValorParaSQL(Variant(date));
  }
  return conditions;
}

std::string MainQueryWithFilter(std::string text, const std::string& conditions) {
  const size_t at = text.find(kMainQueryFilterMarker);
  if (at == std::string::npos || text.find(kMainQueryFilterMarker, at + 1) != std::string::npos) {
    throw DatabaseError(Tr("Main query: the text must hold the filter marker %1 exactly once",
                           kMainQueryFilterMarker));
  }
  text.replace(at, std::char_traits<char>::length(kMainQueryFilterMarker), conditions);
  return text;
}

const char* BuiltInMainQuery(Dialect dialect) {
  return dialect == Dialect::kPostgresql ? embedded::k_main_query_pg_sql
                                         : embedded::k_main_query_sql;
}

bool IsOptionalMainColumn(const std::string& name) {
  for (const OptionalMainColumn& c : kOptionalMainColumns)
    if (names::SameName(c.name, name)) return true;
  return false;
}

std::unique_ptr<MemDataSet> WithOptionalColumns(std::unique_ptr<MemDataSet> result) {
  std::vector<ColumnDef> columns = result->Columns();
  const size_t own = columns.size();
  for (const OptionalMainColumn& c : kOptionalMainColumns)
    if (result->FindField(c.name) == nullptr) columns.push_back({c.name, c.type});
  if (columns.size() == own) return result;

  // A site's query without them: its rows copied beside null columns.
  auto copy = std::make_unique<MemDataSet>(std::move(columns));
  copy->BeginLoad(static_cast<size_t>(result->RecordCount()));
  for (result->First(); !result->Eof(); result->Next()) {
    copy->AppendRow();
    for (size_t i = 0; i < own; ++i) {
      const TField& f = result->Fields(static_cast<int>(i));
      if (!f.IsNull()) copy->SetValue(static_cast<int>(i), f.AsVariant());
    }
  }
  copy->EndLoad();
  return copy;
}

std::unique_ptr<MemDataSet> OpenMainQuery(const MainQueryFilter& filter) {
  Connection* connection = DefaultConnection();
  if (connection == nullptr) {
    throw DatabaseError(Tr("Main query: no database is open"));
  }
  return OpenMainQuery(filter, BuiltInMainQuery(DialectOf(*connection)));
}

std::unique_ptr<MemDataSet> OpenMainQuery(const MainQueryFilter& filter, const std::string& text,
                                          const std::string& part) {
  Connection* connection = DefaultConnection();
  if (connection == nullptr) {
    throw DatabaseError(Tr("Main query: no database is open"));
  }
  const std::string sql = MainQueryWithFilter(text, MainQueryConditions(filter) + part);
  std::unique_ptr<Statement> statement = connection->Prepare(sql, kMainQueryLabel);
  statement->Bind({});
  if (!MakesTotalsWhileRead(*statement)) return WithOptionalColumns(statement->Execute(-1));
  // Its lines alone: the receipts' totals are made as they are read.
  ReceiptTotalsRows rows(std::make_unique<StatementRows>(std::move(statement)));
  auto result = std::make_unique<MemDataSet>(rows.Start());
  rows.Fetch(*result, SIZE_MAX);
  return WithOptionalColumns(std::move(result));
}

}  // namespace nrw

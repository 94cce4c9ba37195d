// The receipt's main query (db/main_query.sql): one row per event line of a
// receipt, then its totals, filtered by the print options. What the host
// program knows of this receipt; the platform runs it as any statement.
#pragma once

#include <memory>
#include <string>

#include "nrw/datetime.h"
#include "platform/data/mem_data_set.h"
#include "platform/sql/database.h"

namespace nrw {

// Filters of the main query, the report options as texts (empty: all).
struct MainQueryFilter {
  std::string grupo_proc;        // "pCodigoGrupoProc", a number or empty
  std::string empresas;          // "pCodigoEmpresa", an interval text
  std::string func_contr;        // "pCodigoFuncContr", an interval text
  std::string seq_recibo;        // "pSeqRecibo", an interval text
  std::string data_inicial_ferias;  // "pDataInicialFerias", a date or empty
  std::string data_final_ferias;    // "pDataFinalFerias", a date or empty
};

// The report options the main query selects by, each with its field.
struct MainQueryOption {
  const char* name;
  std::string MainQueryFilter::*field;
};
inline constexpr MainQueryOption kMainQueryOptions[] = {
    {"pCodigoGrupoProc", &MainQueryFilter::grupo_proc},
    {"pCodigoEmpresa", &MainQueryFilter::empresas},
    {"pCodigoFuncContr", &MainQueryFilter::func_contr},
    {"pSeqRecibo", &MainQueryFilter::seq_recibo},
    {"pDataInicialFerias", &MainQueryFilter::data_inicial_ferias},
    {"pDataFinalFerias", &MainQueryFilter::data_final_ferias},
};

// Where a main query text takes the filter, and the name its statement
// carries in messages.
inline constexpr const char* kMainQueryFilterMarker = "/*FILTER*/";
inline constexpr const char* kMainQueryLabel = "main query";

// Columns of the receipt's header that a site's main query may leave out:
// a result without one gets it as a column of nulls, so it shows empty.
struct OptionalMainColumn {
  const char* name;
  FieldType type;
};
inline constexpr OptionalMainColumn kOptionalMainColumns[] = {
    {"CPF", FieldType::Text},        {"PIS", FieldType::Text},
    {"DataAdmissao", FieldType::DateTime}, {"NomeOrgan", FieldType::Text},
    {"EnderecoEmpresa", FieldType::Text},  {"NomeBanco", FieldType::Text},
};
// True for a name of kOptionalMainColumns (without regard to ASCII case).
bool IsOptionalMainColumn(const std::string& name);

// The result with every optional column it lacks added as nulls; the same
// object when it lacks none.
std::unique_ptr<MemDataSet> WithOptionalColumns(std::unique_ptr<MemDataSet> result);

// Runs a main query text on the default connection: the built-in one of the
// connection's dialect (db/main_query.sql, db/main_query_pg.sql, compiled
// in), or text (a queries folder's), with the optional columns it lacks
// (WithOptionalColumns). Raises ConvertError naming the option
// for a malformed filter. part: conditions that select a part of the run
// (receipt::PartConditions, built from numbers only), added to the filter's.
std::unique_ptr<MemDataSet> OpenMainQuery(const MainQueryFilter& filter);
std::unique_ptr<MemDataSet> OpenMainQuery(const MainQueryFilter& filter, const std::string& text,
                                          const std::string& part = {});

// The conditions the filter adds at the marker (" and R.CODIGOEMPRESA = 1",
// ...; empty for no filter). A calculation group is looked up on the default
// connection. Raises ConvertError naming the option for a malformed one.
std::string MainQueryConditions(const MainQueryFilter& filter);
// text with conditions at its marker; raises DatabaseError when the marker
// is not there exactly once.
std::string MainQueryWithFilter(std::string text, const std::string& conditions);
// The built-in text for a dialect.
const char* BuiltInMainQuery(Dialect dialect);

// A date as the print options give it: "dd/mm/yyyy" or ISO "yyyy-mm-dd"
// (blanks around allowed). False for any other text, the empty one included.
bool ParseDateText(const std::string& text, TDateTime& out);

}  // namespace nrw

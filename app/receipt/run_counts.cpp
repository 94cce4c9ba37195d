/*
 * Works out how many printed rows each company and contract contributes, using one grouped count
 * in place of the main query. The filter's conditions are put into the counting text, which runs
 * on the default connection, and the result is copied into plain values that outlive the data set.
 */
#include "app/receipt/run_counts.h"

#include <memory>
#include <string>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"

namespace nrw::receipt {
namespace {

// The same text on both backends. The total lines are four per receipt.
constexpr const char* kCountText =
    "-- types: CODIGOEMPRESA=INTEGER;CODIGOFUNCCONTR=INTEGER;LINHAS=INTEGER\n"
    "SELECT R.CODIGOEMPRESA AS CODIGOEMPRESA, R.CODIGOFUNCCONTR AS CODIGOFUNCCONTR,\n"
    "       CAST(COUNT(*) * 4 + SUM((SELECT COUNT(*) FROM RECIBOFERIASEVENTO E\n"
    "                                 WHERE E.CODIGOEMPRESA = R.CODIGOEMPRESA\n"
    "                                   AND E.CODIGOFUNCCONTR = R.CODIGOFUNCCONTR\n"
    "                                   AND E.DATAINICIALFERIAS = R.DATAINICIALFERIAS\n"
    "                                   AND E.SEQRECIBOFERIAS = R.SEQRECIBOFERIAS\n"
    "                                   AND E.CODIGOEVENTO < 5000)) AS BIGINT) AS LINHAS\n"
    "  FROM RECIBOFERIAS R\n"
    " WHERE 1 = 1 /*FILTER*/\n"
    " GROUP BY R.CODIGOEMPRESA, R.CODIGOFUNCCONTR\n"
    " ORDER BY R.CODIGOEMPRESA, R.CODIGOFUNCCONTR\n";

}  // namespace

std::vector<ContractRows> CountContractRows(const MainQueryFilter& filter) {
  Connection* connection = DefaultConnection();
  if (connection == nullptr) throw DatabaseError(Tr("Row count of the run: no database is open"));
  // The marker stands in the outer WHERE, where E is out of scope, so conditions can name only
  // columns of R and drop whole receipts, not single event lines.
  const std::string sql = MainQueryWithFilter(kCountText, MainQueryConditions(filter));
  std::unique_ptr<Statement> statement = connection->Prepare(sql, "row count of the run");
  statement->Bind({});
  std::unique_ptr<MemDataSet> result = statement->Execute(-1);
  std::vector<ContractRows> counts;
  for (result->First(); !result->Eof(); result->Next()) {
    // Fields are read by position and must follow the SELECT order. Two receipts with 5 and 3
    // event lines give 2 * 4 + 8 = 16; one without events still gives 4.
    counts.push_back({result->Fields(0).AsLargeInt(), result->Fields(1).AsLargeInt(),
                      result->Fields(2).AsLargeInt()});
  }
  return counts;
}

}  // namespace nrw::receipt

// The receipts' totals made while the lines are read, on PostgreSQL: for
// amounts with sub-cent digits and negative ones, a receipt without lines
// and one with a line of no total, the totals rows are the server's own
// NUMERIC rounding and sums, to the bit, whole and as a window.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/receipt/demo_data.h"
#include "app/receipt/main_query.h"
#include "app/receipt/main_window.h"
#include "pg/pg_test.h"
#include "platform/data/mem_data_set.h"

namespace pgtest {
namespace {

// Receipts added to the demo's company 1, contract 1001: lines of odd
// amounts, no line, and a line of type 4 (no total).
const char* const kOddReceipts =
    "INSERT INTO RECIBOFERIAS VALUES"
    " (1, 1001, '2030-01-01', '2030-12-31', '2031-07-01', '2031-07-30', 20, 10, '2031-07-21',"
    "  1, 2, '2031-06-28', 1, 3000, 2),"
    " (1, 1001, '2030-01-01', '2030-12-31', '2031-09-02', '2031-09-11', 10, 0, NULL,"
    "  2, 2, '2031-08-30', 1, 3000, 2),"
    " (1, 1001, '2031-01-01', '2031-12-31', '2032-01-06', '2032-01-15', 10, 0, NULL,"
    "  1, 1, '2032-01-03', 1, 3000, 2);"
    "INSERT INTO EVENTO (CODIGOEVENTO, DESCREVENTO, TIPOEVENTO, CODIGOESTRUT, MASCARAREFER,"
    " CODIGOPROCED, TIPOQUEBRACAIXA, HORACENT) VALUES"
    " (4901, 'Parcela a', 1, '10.09.01', 2, 1, 0, 'S'), (4902, 'Parcela b', 2, '10.09.02', 2, 1, 0, 'S'),"
    " (4903, 'Parcela c', 5, '10.09.03', 2, 1, 0, 'S'), (4904, 'Desconto a', 3, '20.09.01', 3, 2, 0, 'S'),"
    " (4905, 'Desconto b', 6, '20.09.02', 3, 2, 0, 'S'), (4906, 'Base', 4, '90.09.01', 4, 4, 0, 'S');"
    "INSERT INTO RECIBOFERIASEVENTO VALUES"
    " (1, 1001, '2031-07-01', 1, 4901, 1, NULL, 1.005),"
    " (1, 1001, '2031-07-01', 1, 4902, 1, NULL, 0.125),"
    " (1, 1001, '2031-07-01', 1, 4903, 1, NULL, 12345678.905),"
    " (1, 1001, '2031-07-01', 1, 4904, 1, NULL, -0.015),"
    " (1, 1001, '2031-07-01', 1, 4905, 1, NULL, 0.004),"
    " (1, 1001, '2031-07-01', 1, 4906, 1, NULL, 2300.255),"
    " (1, 1001, '2032-01-06', 1, 4906, 1, NULL, 50.0);";

// Each receipt's totals as the server rounds and sums them.
const char* const kServerTotals =
    "SELECT R.CODIGOEMPRESA || '|' || R.CODIGOFUNCCONTR || '|'"
    "         || TO_CHAR(R.DATAINICIALFERIAS, 'YYYY-MM-DD') || '|' || R.SEQRECIBOFERIAS AS Grupo,"
    "       CAST(S.T5020 AS DOUBLE PRECISION) AS T5020, CAST(S.T5021 AS DOUBLE PRECISION) AS T5021,"
    "       CAST(S.T5022 AS DOUBLE PRECISION) AS T5022, CAST(S.T5023 AS DOUBLE PRECISION) AS T5023"
    "  FROM RECIBOFERIAS R CROSS JOIN LATERAL ("
    "    SELECT ROUND(A + B - C, 2) AS T5020, A AS T5021, B AS T5022, C AS T5023 FROM ("
    "      SELECT ROUND(COALESCE(SUM(CASE WHEN L.TIPOEVENTO IN (1, 2)"
    "                 THEN ROUND(CAST(E.VALOREVENTO AS NUMERIC), 2) END), 0), 2) AS A,"
    "             ROUND(COALESCE(SUM(CASE WHEN L.TIPOEVENTO = 5"
    "                 THEN ROUND(CAST(E.VALOREVENTO AS NUMERIC), 2) END), 0), 2) AS B,"
    "             ROUND(COALESCE(SUM(CASE WHEN L.TIPOEVENTO IN (3, 6)"
    "                 THEN ROUND(CAST(E.VALOREVENTO AS NUMERIC), 2) END), 0), 2) AS C"
    "        FROM RECIBOFERIASEVENTO E JOIN EVENTO L ON L.CODIGOEVENTO = E.CODIGOEVENTO"
    "       WHERE E.CODIGOEMPRESA = R.CODIGOEMPRESA AND E.CODIGOFUNCCONTR = R.CODIGOFUNCCONTR"
    "         AND E.DATAINICIALFERIAS = R.DATAINICIALFERIAS"
    "         AND E.SEQRECIBOFERIAS = R.SEQRECIBOFERIAS AND E.CODIGOEVENTO < 5000) X) S"
    " WHERE R.DATAINICIALFERIAS >= DATE '2031-01-01'"
    " ORDER BY R.CODIGOEMPRESA, R.CODIGOFUNCCONTR, R.DATAINICIALFERIAS, R.SEQRECIBOFERIAS";

// Turns a field into comparable text: the number of its type, a colon and the field's own text,
// with a Float's bit pattern added. A null reads "null" without a type, so nulls of two types
// compare equal while an Integer 5 and a Float 5 differ.
std::string Cell(nrw::TField& f) {
  if (f.IsNull()) return "null";
  std::string cell = std::to_string(static_cast<int>(f.DataType())) + ":" + f.AsString();
  if (f.DataType() == nrw::FieldType::Float) {
    const double d = f.AsFloat();
    char bits[17];
    uint64_t u;
    // Copying the bytes reads the double's bits without aliasing it as another type. 64 bits make
    // 16 hex digits, and the 17th char of the buffer is the closing NUL.
    std::memcpy(&u, &d, sizeof u);
    std::snprintf(bits, sizeof bits, "%016llx", static_cast<unsigned long long>(u));
    cell += std::string("#") + bits;  // the same double, not one that prints alike
  }
  return cell;
}

// Walks the data set from its first row and leaves it past the last, whatever row it stood on
// before. One string per row keeps order and duplicates significant when two dumps are compared.
std::vector<std::string> Dump(nrw::TDataSet& ds) {
  std::vector<std::string> rows;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::string row;
    for (int i = 0; i < ds.FieldCount(); ++i) row += Cell(ds.Fields(i)) + "|";
    rows.push_back(row);
  }
  return rows;
}

class PgReceiptTotals : public PgTest {};

TEST_F(PgReceiptTotals, TheTotalsAreTheServersRoundedSums) {
  const std::string pg_db = Database();
  nrw::CreateDemoDatabase(Server().Uri(pg_db), 3, 5);
  // The demo database must exist first: these rows go into its tables and belong to a company and
  // contract it creates.
  Server().Session(pg_db)->Exec(kOddReceipts);
  // OpenMainQuery is handed no connection, so the default one has to be set before it is called.
  nrw::SetDefaultConnection(Open(pg_db));

  // Grupo, 5020, 5021, 5022, 5023 as the server makes them.
  std::vector<std::string> expected;
  {
    auto st = nrw::DefaultConnection()->Prepare(kServerTotals, "totals");
    st->Bind({});
    auto sums = st->Execute(-1);
    for (sums->First(); !sums->Eof(); sums->Next()) {
      std::string row = sums->Fields(0).AsString();
      // For the first receipt, 1.005 and 0.125 round to 1.01 and 0.13, so 5021 is 1.14 (1.13 if
      // rounded after summing). 5022 is 12345678.91, and 5023 is -0.02 from -0.015 and 0.004. 5020
      // is then 1.14 + 12345678.91 + 0.02 = 12345680.07.
      for (int i = 1; i <= 4; ++i) row += "|" + Cell(sums->Fields(i));
      expected.push_back(row);
    }
  }
  // The receipts starting on 2031-07-01, 2031-09-02 and 2032-01-06. A demo receipt reaching 2031
  // would change this count.
  ASSERT_EQ(expected.size(), 3u);

  nrw::MainQueryFilter odd;
  // The same first day as in the WHERE of kServerTotals, so both sides cover the same receipts.
  odd.data_inicial_ferias = "2031-01-01";
  auto whole = nrw::OpenMainQuery(odd);
  std::vector<std::string> totals;
  int lines = 0;
  for (whole->First(); !whole->Eof(); whole->Next()) {
    const int codigo = whole->FieldByName("CodigoEvento").AsInteger();
    if (codigo < 5000) {
      ++lines;
      continue;
    }
    // Row 5020 opens a receipt's string and 5021 to 5023 are appended to the latest one. This
    // relies on 5020 coming first among the totals of each receipt; another order would mix
    // receipts.
    if (codigo == 5020) totals.push_back(whole->FieldByName("Grupo").AsString());
    totals.back() += "|" + Cell(whole->FieldByName("ValorEvento"));
  }
  // Six lines of the first receipt and one of the last. Lines of type 4 are counted here although
  // they enter no total, and the receipt without lines still has its totals, all zero.
  EXPECT_EQ(lines, 7);
  EXPECT_EQ(totals, expected);

  const std::vector<std::string> rows = Dump(*whole);
  auto window = nrw::OpenMainWindow(odd, nrw::BuiltInMainQuery(nrw::Dialect::kPostgresql),
                                    nrw::MainWindowOptions{3, 1});
  // Asked before the window is walked, so the count has to be right without every row having been
  // visited.
  EXPECT_EQ(window->RecordCount(), static_cast<int>(rows.size()));
  EXPECT_EQ(Dump(*window), rows);
}

}  // namespace
}  // namespace pgtest

// The receipts' totals rows made while the main query's lines are read: the
// same rows, types and amounts the database's own rounding and sums give
// (sub-cent amounts, nulls, negative amounts, a receipt without lines, a
// line of an unknown event), as a whole result and as a window, read in
// chunks of any size; a text with its own totals rows reads as it is.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/receipt/main_query.h"
#include "app/receipt/main_window.h"
#include "app/receipt/receipt_totals.h"
#include "nrw/exception.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "support/gtest_extra.h"
#include "support/test_db.h"

namespace {

using nrw::MainQueryFilter;
using nrw::MainWindowOptions;
using nrw::TDataSet;

// Two companies; receipt 1 has sub-cent, negative and null amounts and a
// line of type 4 (no total), receipt 2 no line at all, receipt 3 only a line
// whose event is unknown, receipt 4 one line.
const char* const kRows =
    "INSERT INTO EMPRESA (CODIGOEMPRESA, NOMEEMPRESA, CNPJ) VALUES (1, 'Metalúrgica Horizonte', "
    "'48.273.615/0001-00'), (2, 'Boa Safra', '07.391.528/0001-00');"
    "INSERT INTO FUNCCONTR (CODIGOEMPRESA, CODIGOFUNCCONTR, NOMEFUNC, NOMECARGO, CLASSIFORGAN,"
    " CODIGOSIND, CODIGOTIPOCONTR, MODOPGTO, FOLHAHORADIA, TIPOSALARIO, HORASMES)"
    " VALUES (1, 1001, 'Márcia Simões', 'Soldador', '01.02.003', 1, 1, 3, 1, 2, 220),"
    "        (2, 1002, 'João Peçanha', 'Padeiro', '02.01.001', 2, 5, 1, 0, 1, 150);"
    "INSERT INTO EVENTO (CODIGOEVENTO, DESCREVENTO, TIPOEVENTO, CODIGOESTRUT, MASCARAREFER,"
    " CODIGOPROCED, TIPOQUEBRACAIXA, HORACENT) VALUES"
    " (101, 'Férias', 1, '10.01.01', 2, 1, 0, 'S'), (102, 'Terço', 1, '10.01.02', 2, 1, 0, 'S'),"
    " (105, 'Média', 2, '10.03.01', 1, 1, 2, 'S'), (106, 'Média 60%', 2, '10.03.02', 1, 1, 2, 'S'),"
    " (150, 'Abono', 5, '10.02.01', 2, 1, 0, 'S'), (151, 'Terço do abono', 5, '10.02.02', 2, 1, 0, 'S'),"
    " (201, 'INSS', 3, '20.01.01', 3, 2, 0, 'S'), (202, 'IRRF', 3, '20.01.02', 3, 2, 0, 'S'),"
    " (211, 'Pensão', 6, '97.02.01', 3, 2, 0, 'S'), (401, 'Base', 4, '90.01.01', 4, 4, 0, 'S');"
    "INSERT INTO RECIBOFERIAS VALUES"
    " (1, 1001, '2023-01-01', '2023-12-31', '2024-07-01', '2024-07-30', 20, 10, '2024-07-21',"
    "  1, 2, '2024-06-28', 1, 3000, 2),"
    " (1, 1001, '2023-01-01', '2023-12-31', '2024-09-02', '2024-09-11', 10, 0, NULL,"
    "  2, 2, '2024-08-30', 1, 3000, 2),"
    " (1, 1001, '2024-01-01', '2024-12-31', '2025-01-06', '2025-01-15', 10, 0, NULL,"
    "  1, 1, '2025-01-03', 1, 3000, 2),"
    " (2, 1002, '2023-03-01', '2024-02-29', '2024-08-05', '2024-08-19', 15, 0, NULL,"
    "  1, 2, '2024-08-02', 2, 1500, 0);"
    "INSERT INTO RECIBOFERIASEVENTO VALUES"
    " (1, 1001, '2024-07-01', 1, 101, 20, NULL, 1.005),"
    " (1, 1001, '2024-07-01', 1, 102, 20, NULL, 2.675),"
    " (1, 1001, '2024-07-01', 1, 105, 12.5, '12', 0.125),"
    " (1, 1001, '2024-07-01', 1, 106, 12.5, '12', 0.0),"
    " (1, 1001, '2024-07-01', 1, 150, 10, NULL, 0.004),"
    " (1, 1001, '2024-07-01', 1, 151, 10, NULL, 12345678.905),"
    " (1, 1001, '2024-07-01', 1, 201, 9, NULL, 0.015),"
    " (1, 1001, '2024-07-01', 1, 202, 9, NULL, -0.005),"
    " (1, 1001, '2024-07-01', 1, 211, 27.5, NULL, 100.1),"
    " (1, 1001, '2024-07-01', 1, 401, 0, NULL, 2300.255),"
    " (1, 1001, '2024-07-01', 1, 5002, 0, NULL, 3000.0),"
    " (1, 1001, '2025-01-06', 1, 999, 1, NULL, 50.0),"
    " (2, 1002, '2024-08-05', 1, 101, 15, NULL, 750.0);";

// Each receipt's totals as the database rounds and sums them.
const char* const kDatabaseTotals =
    "SELECT R.CODIGOEMPRESA || '|' || R.CODIGOFUNCCONTR || '|' || R.DATAINICIALFERIAS"
    "         || '|' || R.SEQRECIBOFERIAS AS Grupo,"
    "       ROUND(TOTAL(CASE WHEN V.TIPOEVENTO IN (1, 2) THEN ROUND(E.VALOREVENTO, 2) END), 2),"
    "       ROUND(TOTAL(CASE WHEN V.TIPOEVENTO = 5 THEN ROUND(E.VALOREVENTO, 2) END), 2),"
    "       ROUND(TOTAL(CASE WHEN V.TIPOEVENTO IN (3, 6) THEN ROUND(E.VALOREVENTO, 2) END), 2)"
    "  FROM RECIBOFERIAS R"
    "  LEFT JOIN (RECIBOFERIASEVENTO E JOIN EVENTO V ON V.CODIGOEVENTO = E.CODIGOEVENTO)"
    "    ON E.CODIGOEMPRESA = R.CODIGOEMPRESA AND E.CODIGOFUNCCONTR = R.CODIGOFUNCCONTR"
    "   AND E.DATAINICIALFERIAS = R.DATAINICIALFERIAS AND E.SEQRECIBOFERIAS = R.SEQRECIBOFERIAS"
    "   AND E.CODIGOEVENTO < 5000"
    " GROUP BY 1 ORDER BY R.CODIGOEMPRESA, R.CODIGOFUNCCONTR, R.DATAINICIALFERIAS,"
    "          R.SEQRECIBOFERIAS";

// Stricter than ==, which takes 0.0 and -0.0 as equal. Comparing the bytes also shows a difference
// in the last bit that printed amounts would hide.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Puts the type's number before the text, so an integer 1 and a float 1 differ although both print
// as "1". A null carries no type, so for null cells the column's type is not compared.
std::string Cell(nrw::TField& f) {
  if (f.IsNull()) return "null";
  return std::to_string(static_cast<int>(f.DataType())) + ":" + f.AsString();
}

// Every row, every column's type and text.
std::vector<std::string> Dump(TDataSet& ds) {
  // Starts with First(), so the same data set can be dumped more than once; it is left at its end
  // afterwards.
  std::vector<std::string> rows;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::string row;
    for (int i = 0; i < ds.FieldCount(); ++i) row += Cell(ds.Fields(i)) + "|";
    rows.push_back(row);
  }
  return rows;
}

class ReceiptTotalsTest : public testing::Test {
 protected:
  // GoogleTest builds the fixture anew for each test, so each one starts from its own database
  // made of kRows.
  nrw::test::TestDb db_ = nrw::test::TestDb::Payroll(kRows).Installed();
};

TEST_F(ReceiptTotalsTest, TotalsAreTheDatabasesRoundedSums) {
  // receipt -> its totals as the database makes them
  std::map<std::string, std::tuple<double, double, double>> expected;
  {
    // The oracle runs on the same connection as the main query, and its Grupo is built as
    // company|contract|start date|number, the key under which the totals read further down are
    // looked up.
    auto st = nrw::DefaultConnection()->Prepare(kDatabaseTotals, "totals");
    st->Bind({});
    auto sums = st->Execute(-1);
    for (sums->First(); !sums->Eof(); sums->Next())
      expected[sums->Fields(0).AsString()] = {sums->Fields(1).AsFloat(), sums->Fields(2).AsFloat(),
                                              sums->Fields(3).AsFloat()};
  }
  // All four receipts are present, even the one without lines: the LEFT JOIN keeps it, and
  // SQLite's TOTAL gives 0.0 over no values where SUM would give null.
  ASSERT_EQ(expected.size(), 4u);

  auto ds = nrw::OpenMainQuery({});
  // The rounded amount is needed to make the totals but must stay hidden in the finished result.
  EXPECT_EQ(ds->FindField(nrw::kRoundedAmountColumn), nullptr) << "not shown to the report";
  // Keeps the codes in reading order, so the lists below check where the totals rows stand and not
  // only that they exist.
  std::map<std::string, std::vector<int>> codes;
  std::map<std::string, std::map<int, double>> totals;
  for (ds->First(); !ds->Eof(); ds->Next()) {
    const std::string grupo = ds->FieldByName("Grupo").AsString();
    const int codigo = ds->FieldByName("CodigoEvento").AsInteger();
    codes[grupo].push_back(codigo);
    if (codigo < 5000) continue;
    totals[grupo][codigo] = ds->FieldByName("ValorEvento").AsFloat();
    EXPECT_EQ(ds->FieldByName("TipoEvento").AsInteger(), 0);
    // Null and empty text are told apart because columns differ in how a totals row fills them:
    // CodigoEstrut is empty text and ReferEvento is zero, while ReferEvento_1 and HoraCent are
    // null.
    EXPECT_FALSE(ds->FieldByName("CodigoEstrut").IsNull());
    EXPECT_EQ(ds->FieldByName("CodigoEstrut").AsString(), "");
    EXPECT_EQ(ds->FieldByName("CodigoProced").AsInteger(), 0);
    EXPECT_EQ(ds->FieldByName("TipoQuebraCaixa").AsInteger(), 0);
    EXPECT_FALSE(ds->FieldByName("ReferEvento").IsNull());
    EXPECT_EQ(ds->FieldByName("ReferEvento").AsFloat(), 0.0);
    EXPECT_TRUE(ds->FieldByName("ReferEvento_1").IsNull());
    EXPECT_TRUE(ds->FieldByName("HoraCent").IsNull());
    // Columns that belong to the receipt are carried over to its totals rows, even for the receipt
    // that has no event line to take them from. The first character of Grupo is the company's
    // code.
    EXPECT_EQ(ds->FieldByName("NomeFunc").AsString(),
              grupo[0] == '1' ? "Márcia Simões" : "João Peçanha");
  }
  // Lines come by ascending event code, followed by the four totals. Event 401 is listed although
  // its type 4 enters no total.
  EXPECT_EQ(codes["1|1001|2024-07-01|1"],
            (std::vector<int>{101, 102, 105, 106, 150, 151, 201, 202, 211, 401, 5020, 5021, 5022,
                              5023}));
  EXPECT_EQ(codes["1|1001|2024-09-02|2"], (std::vector<int>{5020, 5021, 5022, 5023}))
      << "a receipt without lines has its totals";
  EXPECT_EQ(codes["1|1001|2025-01-06|1"], (std::vector<int>{5020, 5021, 5022, 5023}))
      << "a line of an unknown event is left out";
  // 5021 sums types 1 and 2, 5022 type 5, and 5023 types 3 and 6, each amount rounded before it is
  // added. The fixture's amounts sit on or near half a cent, such as 1.005 and 2.675, so the
  // expected values are taken from the database instead of being written here.
  for (const auto& [grupo, sums] : expected) {
    const auto& [proventos, isentos, descontos] = sums;
    // The map gives 0.0 for a code that was never read, so for company 1 it is the code lists
    // above, not these comparisons, that prove a zero total has a row.
    std::map<int, double>& t = totals[grupo];
    EXPECT_TRUE(SameBits(t[5021], proventos)) << grupo << ": " << t[5021] << " " << proventos;
    EXPECT_TRUE(SameBits(t[5022], isentos)) << grupo << ": " << t[5022] << " " << isentos;
    EXPECT_TRUE(SameBits(t[5023], descontos)) << grupo << ": " << t[5023] << " " << descontos;
    // The net in cents, as the database rounds the difference of the totals.
    auto st = nrw::DefaultConnection()->Prepare("SELECT ROUND(:A + :B - :C, 2)", "net");
    // A and B are the two sums of earnings and C the deductions. For the receipt of company 2 that
    // is 750 + 0 - 0 = 750.
    st->Bind({nrw::Variant(proventos), nrw::Variant(isentos), nrw::Variant(descontos)});
    const double net = st->Execute(-1)->Fields(0).AsFloat();
    EXPECT_TRUE(SameBits(t[5020], net)) << grupo << ": " << t[5020] << " " << net;
  }
}

TEST_F(ReceiptTotalsTest, TheWindowGivesTheWholeResultInChunksOfAnySize) {
  const std::vector<std::string> whole = Dump(*nrw::OpenMainQuery({}));
  ASSERT_EQ(whole.size(), 11u + 4u * 4u);
  // Receipt 1 alone has 14 rows, more than either number in the last three options, so its lines
  // cannot all be held at once and its sums have to carry on from one chunk to the next.
  for (const MainWindowOptions& w : {MainWindowOptions{256, 4096}, MainWindowOptions{1, 0},
                                     MainWindowOptions{3, 2}, MainWindowOptions{5, 1}}) {
    auto window = nrw::OpenMainWindow({}, nrw::BuiltInMainQuery(nrw::Dialect::kSqlite), w);
    // Has to stay ahead of the first Dump: once the window has been read through, the count could
    // come from the rows seen.
    EXPECT_EQ(window->RecordCount(), static_cast<int>(whole.size()))
        << "the count, asked before the rows were read, counts the totals rows";
    EXPECT_EQ(Dump(*window), whole) << "chunks of " << w.chunk_rows;
    // The second pass goes back to the first row. Sums left over from the first pass would show
    // here as doubled totals.
    EXPECT_EQ(Dump(*window), whole) << "read again, chunks of " << w.chunk_rows;
  }
  MainQueryFilter one;
  one.empresas = "2";
  // The filter leaves company 2's single receipt with one line and four totals, so the count must
  // follow the filter for both kinds of row.
  EXPECT_EQ(nrw::OpenMainWindow(one)->RecordCount(), 1 + 4);
}

TEST_F(ReceiptTotalsTest, ANullAmountOrTypeAddsNothing) {
  // A small text that supplies ValorArredondado itself, so a null amount and a null type can be
  // set directly. The other event columns hold constants only because the totals rows have to fill
  // them.
  const std::string text =
      "WITH L(Grupo, CodigoEvento, TipoEvento, ValorEvento, ValorArredondado) AS (VALUES"
      "  ('a', 101, 1, 1.0, 1.0), ('a', 102, 1, 2.0, NULL), ('a', 103, NULL, 4.0, 4.0),"
      "  ('b', 201, 3, 0.5, 0.5))"
      "SELECT Grupo, CodigoEvento, 'x' AS DescrEvento, TipoEvento, 'e' AS CodigoEstrut,"
      "       1 AS CodigoProced, 1 AS TipoQuebraCaixa, 1.5 AS ReferEvento, 'r' AS ReferEvento_1,"
      "       'h' AS HoraCent, ValorEvento, ValorArredondado"
      "  FROM L WHERE 1 = 1 /*FILTER*/ ORDER BY Grupo, CodigoEvento";
  auto ds = nrw::OpenMainQuery({}, text);
  std::vector<std::string> rows;
  for (ds->First(); !ds->Eof(); ds->Next())
    rows.push_back(ds->FieldByName("Grupo").AsString() + " " +
                   ds->FieldByName("CodigoEvento").AsString() + " " +
                   ds->FieldByName("ValorEvento").AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"a 101 1", "a 102 2", "a 103 4", "a 5020 1",
                                            "a 5021 1", "a 5022 0", "a 5023 0", "b 201 0,5",
                                            "b 5020 -0,5", "b 5021 0", "b 5022 0", "b 5023 0,5"}));
}

TEST_F(ReceiptTotalsTest, ATextWithItsOwnTotalsReadsAsItIs) {
  // Has no ValorArredondado, the column whose presence makes the reader add totals, and its one
  // row already carries the totals code 5020.
  const std::string text =
      "SELECT 'a' AS Grupo, 5020 AS CodigoEvento, 0 AS TipoEvento, 1.5 AS ValorEvento"
      "  WHERE 1 = 1 /*FILTER*/";
  auto ds = nrw::OpenMainQuery({}, text);
  // Made totals would raise the count from 1 to 5, so the count shows that nothing was added.
  ASSERT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(ds->FieldByName("ValorEvento").AsFloat(), 1.5);
  // The window decides this separately from the whole read, so its count is checked too.
  EXPECT_EQ(nrw::OpenMainWindow({}, text)->RecordCount(), 1);
}

TEST_F(ReceiptTotalsTest, ATextWithoutAColumnTheTotalsNeedIsRefusedNamingIt) {
  // Gives ValorArredondado and so asks for totals, but without TipoEvento there is no telling
  // which total an amount belongs to.
  const std::string text =
      "SELECT 'a' AS Grupo, 101 AS CodigoEvento, 1.5 AS ValorEvento, 1.5 AS ValorArredondado"
      "  WHERE 1 = 1 /*FILTER*/";
  // Opening is enough to raise the error; no row has to be read first. A text that cannot be
  // totalled is refused instead of printing receipts without totals.
  EXPECT_THROW_MSG(nrw::OpenMainQuery({}, text), nrw::DatabaseError,
                   "Main query: it gives the column ValorArredondado, so its receipts' totals are "
                   "made as it is read, but it lacks the column TipoEvento they need");
  // The same text must fail with the same message through the window, so a bad text is reported
  // alike however it is read.
  EXPECT_THROW_MSG(nrw::OpenMainWindow({}, text), nrw::DatabaseError,
                   "Main query: it gives the column ValorArredondado, so its receipts' totals are "
                   "made as it is read, but it lacks the column TipoEvento they need");
}

}  // namespace

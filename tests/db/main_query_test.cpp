// The report's main query: columns, one row per event line, computed totals
// after the lines, receipts in order, and the filter of the print options.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/receipt/main_query.h"
#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "platform/sql/database.h"
#include "support/test_db.h"

namespace {

using nrw::EncodeDate;
using nrw::MainQueryFilter;

// Runs the main query against a small payroll database and checks the rows a report would read.
// The constructor loads companies, contracts, events and three receipts; a test may add rows, then
// calls Open with a filter and walks the returned data set, often through Groups, which reduces it
// to its sequence of receipt keys. The query is given no connection, so it depends on the default
// one that db_ installs. Expected codes, counts and totals are worked out by hand from the
// inserted rows, so changing an amount or adding a line there changes several tests at once.
class MainQueryTest : public testing::Test {
 protected:
  MainQueryTest() {
    // The event lines of the first receipt are inserted out of code order (211, 101, 5002, 150,
    // ...), so the ascending order the tests expect has to come from the query and not from
    // storage. Group 5 holds company 2 alone, and group 6 has no company, which gives the filter
    // test a valid group that selects nothing.
    db_.Exec(
        "INSERT INTO MUNICIPIO VALUES (3549904, 'São José dos Campos', 'SP');"
        "INSERT INTO MUNICIPIO VALUES (3543402, 'Ribeirão Preto', 'SP');"
        "INSERT INTO EMPRESA (CODIGOEMPRESA, NOMEEMPRESA, CNPJ, CODIGOMUNIC) VALUES (1, 'Metalúrgica Horizonte Ltda', '48.273.615/0001-00', 3549904);"
        "INSERT INTO EMPRESA (CODIGOEMPRESA, NOMEEMPRESA, CNPJ, CODIGOMUNIC) VALUES (2, 'Comércio de Alimentos Boa Safra S.A.', '07.391.528/0001-00', 3543402);"
        "INSERT INTO GRUPOCALCULO VALUES (5, 'Comércio');"
        "INSERT INTO GRUPOCALCULOEMPRESA VALUES (5, 2);"
        "INSERT INTO GRUPOCALCULO VALUES (6, 'Vazio');"
        "INSERT INTO FUNCCONTR (CODIGOEMPRESA, CODIGOFUNCCONTR, NOMEFUNC, NOMECARGO, CLASSIFORGAN,"
        " CODIGOSIND, CODIGOTIPOCONTR, MODOPGTO, CODIGOBANCO, NUMEROAGENCIA, DIGITOAGENCIA,"
        " NUMEROCONTA, DIGITOCONTA, FOLHAHORADIA, TIPOSALARIO, HORASMES)"
        " VALUES (1, 1001, 'Márcia Simões', 'Soldador', '01.02.003', 1, 1, 3, '341', '0012', '5',"
        "         '987', '0', 1, 2, 220),"
        "        (2, 1002, 'João Peçanha', 'Padeiro', '02.01.001', 2, 5, 1, NULL, NULL, NULL,"
        "         NULL, NULL, 0, 1, 150);"
        "INSERT INTO EVENTO (CODIGOEVENTO, DESCREVENTO, TIPOEVENTO, CODIGOESTRUT, MASCARAREFER,"
        " CODIGOPROCED, TIPOQUEBRACAIXA, HORACENT) VALUES"
        " (101, 'Férias', 1, '10.01.01', 2, 1, 0, 'S'),"
        " (105, 'Média de Horas Extras 50% s/ Férias', 2, '10.03.01', 1, 1, 2, 'S'),"
        " (150, 'Abono Pecuniário', 5, '10.02.01', 2, 1, 0, 'S'),"
        " (201, 'INSS s/ Férias', 3, '20.01.01', 3, 2, 0, 'S'),"
        " (211, 'Pensão Alimentícia', 6, '97.02.01', 3, 2, 0, 'S'),"
        " (401, 'Base de Cálculo do INSS', 4, '90.01.01', 4, 4, 0, 'S'),"
        " (5002, 'Salário Base de Férias', 4, '90.02.01', 4, 50, 0, 'S');"
        "INSERT INTO RECIBOFERIAS VALUES"
        " (1, 1001, '2023-01-01', '2023-12-31', '2024-07-01', '2024-07-30', 20, 10, '2024-07-21',"
        "  1, 2, '2024-06-28', 1, 3000, 2),"
        " (1, 1001, '2023-01-01', '2023-12-31', '2024-09-02', '2024-09-11', 10, 0, NULL,"
        "  2, 2, '2024-08-30', 1, 3000, 2),"
        " (2, 1002, '2023-03-01', '2024-02-29', '2024-08-05', '2024-08-19', 15, 0, NULL,"
        "  1, 2, '2024-08-02', 2, 1500, 0);"
        "INSERT INTO RECIBOFERIASEVENTO VALUES"
        " (1, 1001, '2024-07-01', 1, 211, 27.5, NULL, 100.0),"
        " (1, 1001, '2024-07-01', 1, 101, 20, NULL, 2000.0),"
        " (1, 1001, '2024-07-01', 1, 5002, 0, NULL, 3000.0),"
        " (1, 1001, '2024-07-01', 1, 150, 10, NULL, 700.0),"
        " (1, 1001, '2024-07-01', 1, 105, 12.5, '12', 300.25),"
        " (1, 1001, '2024-07-01', 1, 401, 0, NULL, 2300.25),"
        " (1, 1001, '2024-07-01', 1, 201, 9, NULL, 250.1),"
        " (1, 1001, '2024-09-02', 2, 101, 10, NULL, 1000.0),"
        " (2, 1002, '2024-08-05', 1, 101, 15, NULL, 750.0);");
  }

  static std::unique_ptr<nrw::MemDataSet> Open(const MainQueryFilter& f = {}) {
    return nrw::OpenMainQuery(f);
  }

  // A key is added only when it differs from the one just before it, not when it is new overall. A
  // receipt whose rows were split by another's would therefore show up twice, which is how the
  // tests notice rows that are not consecutive. An empty data set gives an empty list. The cursor
  // is left at the end.
  static std::vector<std::string> Groups(nrw::MemDataSet& ds) {
    std::vector<std::string> groups;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      std::string g = ds.FieldByName("Grupo").AsString();
      if (groups.empty() || groups.back() != g) groups.push_back(g);
    }
    return groups;
  }

  // The initialiser runs before the constructor body, so the database is ready when the body
  // inserts into it. GoogleTest creates a new fixture object for each test, so receipts added by
  // one test don't disturb the exact row counts of another.
  nrw::test::TestDb db_ = nrw::test::TestDb::Payroll().Installed();
};

TEST_F(MainQueryTest, HasTheAgreedColumnsInOrder) {
  static const char* const kColumns[] = {
      "Grupo", "CodigoEmpresa", "NomeEmpresa", "CNPJ", "Nomemunic", "CodigoFuncContr",
      "NomeFunc", "NomeCargo", "ClassifOrgan", "CodigoSind", "CodigoTipoContr", "ModoPgto",
      "CodigoBanco", "NumeroAgencia", "DigitoAgencia", "NumeroConta", "DigitoConta",
      "FolhaHoraDia", "TipoSalario", "DataInicial", "DataFinal", "DataInicialFerias",
      "DataFinalFerias", "DataAbono", "DataRetornoFerias", "DataPgto", "DiasFerias", "DiasAbono",
      "DiasFaltas", "SEQRECIBOFERIAS", "TOTALREGISTRO", "FormaCalculo", "CPF", "PIS",
      "DataAdmissao", "NomeOrgan", "EnderecoEmpresa", "NomeBanco", "CodigoEvento",
      "DescrEvento", "TipoEvento", "CodigoEstrut", "CodigoProced", "TipoQuebraCaixa",
      "ReferEvento", "ReferEvento_1", "HoraCent", "ValorEvento"};
  auto ds = Open();
  // Fatal on purpose: the loop below indexes kColumns by the data set's own field count and would
  // read past the array if the query gave extra columns.
  ASSERT_EQ(ds->FieldCount(), static_cast<int>(std::size(kColumns)));
  for (int i = 0; i < ds->FieldCount(); ++i) {
    EXPECT_EQ(ds->Fields(i).FieldName(), kColumns[i]) << "column " << i;
  }
  static const struct {
    const char* column;
    nrw::FieldType type;
  } kTypes[] = {{"Grupo", nrw::FieldType::Text},         {"CodigoEmpresa", nrw::FieldType::Integer},
                {"DataRetornoFerias", nrw::FieldType::DateTime},
                {"DataAbono", nrw::FieldType::DateTime}, {"DataPgto", nrw::FieldType::DateTime},
                {"DiasFerias", nrw::FieldType::Float},   {"DiasFaltas", nrw::FieldType::Integer},
                {"TOTALREGISTRO", nrw::FieldType::Integer},
                {"CodigoEvento", nrw::FieldType::Integer}, {"CodigoEstrut", nrw::FieldType::Text},
                {"ReferEvento", nrw::FieldType::Float},  {"ReferEvento_1", nrw::FieldType::Text},
                {"HoraCent", nrw::FieldType::Text},      {"ValorEvento", nrw::FieldType::Float},
                {"NumeroAgencia", nrw::FieldType::Text}, {"ClassifOrgan", nrw::FieldType::Text}};
  // Types are checked on a sample of columns. DataAbono must be a date column even though two of
  // the three receipts hold null there, and NumeroAgencia must be text or '0012' would lose its
  // zeros.
  for (const auto& t : kTypes) {
    EXPECT_EQ(ds->FieldByName(t.column).DataType(), t.type) << t.column;
  }
}

TEST_F(MainQueryTest, LinesInCodeOrderThenTheComputedTotals) {
  auto ds = Open();
  ds->First();
  std::vector<int> codes;
  std::vector<double> values;
  const std::string first_group = ds->FieldByName("Grupo").AsString();
  // Eof is tested first, so no field is read past the last row. The loop ends at the first row of
  // the next receipt, which leaves ten rows here: six lines and four totals.
  for (; !ds->Eof() && ds->FieldByName("Grupo").AsString() == first_group; ds->Next()) {
    codes.push_back(ds->FieldByName("CodigoEvento").AsInteger());
    values.push_back(ds->FieldByName("ValorEvento").AsFloat());
  }
  // 5002 is a calculation base and stays out; 401 (informative) is a line.
  EXPECT_EQ(codes, (std::vector<int>{101, 105, 150, 201, 211, 401, 5020, 5021, 5022, 5023}));
  // The check on codes doesn't stop the test when it fails, so this one must, before values is
  // indexed up to 9. Event 401 is type 4: its 2300.25 is listed as a line but enters none of the
  // totals.
  ASSERT_EQ(values.size(), 10u);
  EXPECT_DOUBLE_EQ(values[6], 2650.15);  // 2300.25 + 700 - 350.10
  EXPECT_DOUBLE_EQ(values[7], 2300.25);  // types 1 and 2
  EXPECT_DOUBLE_EQ(values[8], 700.0);    // type 5
  EXPECT_DOUBLE_EQ(values[9], 350.1);    // types 3 and 6
}

TEST_F(MainQueryTest, EveryRowCarriesItsReceipt) {
  auto ds = Open();
  ds->First();
  // The key joins company, contract, first vacation day in ISO form and receipt sequence. Contract
  // 1001 has two receipts, told apart by the last two parts.
  EXPECT_EQ(ds->FieldByName("Grupo").AsString(), "1|1001|2024-07-01|1");
  EXPECT_EQ(ds->FieldByName("NomeEmpresa").AsString(), "Metalúrgica Horizonte Ltda");
  EXPECT_EQ(ds->FieldByName("Nomemunic").AsString(), "São José dos Campos");
  EXPECT_EQ(ds->FieldByName("NomeFunc").AsString(), "Márcia Simões");
  EXPECT_EQ(ds->FieldByName("NumeroAgencia").AsString(), "0012");
  EXPECT_EQ(ds->FieldByName("ModoPgto").AsInteger(), 3);
  EXPECT_EQ(ds->FieldByName("FolhaHoraDia").AsInteger(), 1);
  EXPECT_EQ(ds->FieldByName("TipoSalario").AsInteger(), 2);
  EXPECT_EQ(ds->FieldByName("DataAbono").AsDateTime(), EncodeDate(2024, 7, 21));
  // The bonus days (from 21/07) follow the vacation days: the employee works
  // them, so the return is the bonus start, not the day after the range.
  EXPECT_EQ(ds->FieldByName("DataRetornoFerias").AsDateTime(), EncodeDate(2024, 7, 21));
  EXPECT_EQ(ds->FieldByName("DataPgto").AsDateTime(), EncodeDate(2024, 6, 28));
  EXPECT_EQ(ds->FieldByName("TOTALREGISTRO").AsInteger(), 2);
  EXPECT_EQ(ds->FieldByName("DiasFaltas").AsInteger(), 2);
  EXPECT_EQ(ds->FieldByName("DescrEvento").AsString(), "Férias");
  EXPECT_EQ(ds->FieldByName("CodigoEstrut").AsString(), "10.01.01");
  ds->SetRecNo(ds->RecordCount());  // the last total row of the last receipt
  // A total row has no stored event line behind it, yet it must still carry the key, dates and
  // city of its receipt, since the report can read them from whichever row is current.
  EXPECT_EQ(ds->FieldByName("Grupo").AsString(), "2|1002|2024-08-05|1");
  EXPECT_EQ(ds->FieldByName("CodigoEvento").AsInteger(), 5023);
  EXPECT_EQ(ds->FieldByName("DescrEvento").AsString(), "Total Descontos");
  EXPECT_EQ(ds->FieldByName("FormaCalculo").AsInteger(), 2);
  EXPECT_TRUE(ds->FieldByName("DataAbono").IsNull());
  // There are no bonus days here, so the return is the day after the stored range: it ends on
  // 19/08, which gives 20/08.
  EXPECT_EQ(ds->FieldByName("DataRetornoFerias").AsDateTime(), EncodeDate(2024, 8, 20));
  EXPECT_EQ(ds->FieldByName("Nomemunic").AsString(), "Ribeirão Preto");
}

TEST_F(MainQueryTest, ReceiptsAreConsecutiveAndInOrder) {
  auto ds = Open();
  EXPECT_EQ(Groups(*ds), (std::vector<std::string>{"1|1001|2024-07-01|1", "1|1001|2024-09-02|2",
                                                   "2|1002|2024-08-05|1"}));
  // The first receipt has six lines and four totals; each of the other two has one line and four
  // totals. The four totals appear even where a receipt has no deduction or bonus line.
  EXPECT_EQ(ds->RecordCount(), 10 + 5 + 5);
}

TEST_F(MainQueryTest, FiltersByTheOptions) {
  static const struct {
    const char* what;
    // Filled by position: calculation group, company, contract, sequence, first date, last date.
    // Each takes a string, so swapping members of the struct would still compile and only change
    // which option a case exercises.
    MainQueryFilter filter;
    std::vector<std::string> groups;
  } kCases[] = {
      {"no filter", {}, {"1|1001|2024-07-01|1", "1|1001|2024-09-02|2", "2|1002|2024-08-05|1"}},
      {"company", {"", "2", "", "", "", ""}, {"2|1002|2024-08-05|1"}},
      {"company interval", {"", " 1 - 2 ", "", "", "", ""},
       {"1|1001|2024-07-01|1", "1|1001|2024-09-02|2", "2|1002|2024-08-05|1"}},
      {"calculation group", {"5", "", "", "", "", ""}, {"2|1002|2024-08-05|1"}},
      {"blank group", {"  ", "", "", "", "", ""},
       {"1|1001|2024-07-01|1", "1|1001|2024-09-02|2", "2|1002|2024-08-05|1"}},
      {"group without companies", {"6", "", "", "", "", ""}, {}},
      {"contract", {"", "", "1001", "", "", ""}, {"1|1001|2024-07-01|1", "1|1001|2024-09-02|2"}},
      {"sequence", {"", "", "", "2", "", ""}, {"1|1001|2024-09-02|2"}},
      {"from a date", {"", "", "", "", "05/08/2024", ""},
       {"1|1001|2024-09-02|2", "2|1002|2024-08-05|1"}},
      {"up to an ISO date", {"", "", "", "", "", "2024-08-05"},
       {"1|1001|2024-07-01|1", "2|1002|2024-08-05|1"}},
      {"both dates", {"", "", "", "", "2024-07-02", " 31/08/2024 "}, {"2|1002|2024-08-05|1"}},
  };
  // Both date limits are inclusive and apply to the first vacation day, not to the whole range.
  // The receipt of 05/08/2024 passes as lower and as upper limit although it runs to 19/08, and
  // the one running from 01/07 to 30/07 is dropped by a lower limit of 02/07. Blanks around a
  // value are ignored, and an option of blanks alone filters nothing.
  for (const auto& c : kCases) {
    auto ds = Open(c.filter);
    EXPECT_EQ(Groups(*ds), c.groups) << c.what;
  }
}

// Text that can't be read as the option's kind of value must raise ConvertError instead of
// reaching the query or being ignored. The group takes a single number, so a sign, trailing text
// and a value of twenty digits are all refused.
TEST_F(MainQueryTest, MalformedOptionsNameTheOption) {
  static const struct {
    MainQueryFilter filter;
    const char* prefix;
  } kCases[] = {
      {{"", "1 or 1=1", "", "", "", ""}, "pCodigoEmpresa: "},
      {{"", "", "1001'; DROP TABLE RECIBOFERIAS; --", "", "", ""}, "pCodigoFuncContr: "},
      {{"", "", "", "1,x", "", ""}, "pSeqRecibo: "},
      // A mistyped group would otherwise mean "no group": every company.
      {{"abc", "", "", "", "", ""}, "pCodigoGrupoProc: 'abc' is not a calculation group"},
      {{"1;DROP", "", "", "", "", ""}, "pCodigoGrupoProc: '1;DROP'"},
      {{"12345678901234567890", "", "", "", "", ""}, "pCodigoGrupoProc: '1234567890"},
      {{"-1", "", "", "", "", ""}, "pCodigoGrupoProc: '-1'"},
  };
  for (const auto& c : kCases) {
    try {
      Open(c.filter);
      ADD_FAILURE() << "no error for " << c.prefix;
    } catch (const nrw::ConvertError& e) {
      // rfind with start 0 can match only at the beginning, so the result is 0 when the message
      // opens with the option's name and npos otherwise.
      EXPECT_EQ(std::string(e.what()).rfind(c.prefix, 0), 0u) << e.what();
    }
  }
  // The text has the right shape but February has no day 31, so the calendar is checked as well as
  // the format.
  EXPECT_THROW_MSG(Open({"", "", "", "", "31/02/2024", ""}), nrw::ConvertError,
                   "pDataInicialFerias: '31/02/2024' is not a valid date "
                   "(expected dd/mm/yyyy or yyyy-mm-dd)");
  EXPECT_THROW_MSG(Open({"", "", "", "", "", "amanhã"}), nrw::ConvertError,
                   "pDataFinalFerias: 'amanhã' is not a valid date "
                   "(expected dd/mm/yyyy or yyyy-mm-dd)");
  // The table is still there.
  EXPECT_EQ(Groups(*Open()).size(), 3u);
}

// The return date is the day after the last vacation day. The stored range
// runs over the cash-bonus days too, which the employee works.
TEST_F(MainQueryTest, ReturnIsTheDayAfterTheLastVacationDay) {
  // In March the 5 bonus days open the range, so vacation runs from 15 to 24 and the return is the
  // 25th. In September 12.5 vacation days reach into the 13th, where the bonus starts, so the
  // employee is back that day.
  db_.Exec(
      "INSERT INTO RECIBOFERIAS VALUES"
      " (2, 1002, '2024-03-01', '2025-02-28', '2025-03-10', '2025-03-24', 10, 5, '2025-03-10',"
      "  1, 2, '2025-03-07', 1, 1500, 0),"
      " (2, 1002, '2024-03-01', '2025-02-28', '2025-06-02', '2025-06-11', 0, 10, '2025-06-02',"
      "  2, 2, '2025-05-30', 1, 1500, 0),"
      " (2, 1002, '2024-03-01', '2025-02-28', '2025-09-01', '2025-09-15', 12.5, 2.5, '2025-09-13',"
      "  1, 1, '2025-08-29', 1, 1500, 0);"
      "INSERT INTO RECIBOFERIASEVENTO VALUES"
      " (2, 1002, '2025-03-10', 1, 101, 10, NULL, 500.0),"
      " (2, 1002, '2025-06-02', 2, 150, 10, NULL, 500.0),"
      " (2, 1002, '2025-09-01', 1, 101, 12.5, NULL, 625.0);");
  static const struct {
    const char* grupo;
    int ano, mes, dia;  // 0: no return date
  } kCases[] = {
      {"1|1001|2024-07-01|1", 2024, 7, 21},  // 20 days, then 10 of bonus from 21/07
      {"1|1001|2024-09-02|2", 2024, 9, 12},  // no bonus
      {"2|1002|2025-03-10|1", 2025, 3, 25},  // bonus first: the vacation ends the range
      {"2|1002|2025-06-02|2", 0, 0, 0},      // bonus alone: no vacation, no return
      {"2|1002|2025-09-01|1", 2025, 9, 13},  // half a bonus day takes its whole day
  };
  auto ds = Open();
  for (const auto& c : kCases) {
    // Each case searches from the first row, so the order of the table doesn't matter.
    ds->First();
    while (!ds->Eof() && ds->FieldByName("Grupo").AsString() != c.grupo) ds->Next();
    // Stops the test when the receipt is missing, since the checks below would otherwise read
    // fields past the last row.
    ASSERT_FALSE(ds->Eof()) << c.grupo;
    if (c.ano == 0) {
      EXPECT_TRUE(ds->FieldByName("DataRetornoFerias").IsNull()) << c.grupo;
    } else {
      EXPECT_EQ(ds->FieldByName("DataRetornoFerias").AsDateTime(),
                EncodeDate(c.ano, c.mes, c.dia))
          << c.grupo;
    }
  }
}

// Amounts stored with more than two decimals: every total is the sum of the
// lines as they print (to the cent) and the net is earnings less deductions.
TEST_F(MainQueryTest, TotalsAreSumsOfThePrintedAmounts) {
  std::string sql = "INSERT INTO RECIBOFERIAS VALUES (2, 1002, '2024-03-01', '2025-02-28',"
                    " '2025-03-10', '2025-03-24', 15, 0, NULL, 1, 1, '2025-03-07', 1, 1500, 0);";
  // Twelve lines of 0.005 tell the two ways of adding apart: rounding each line first gives 12 x
  // 0.01 = 0.12, while rounding only the sum would give 0.06.
  for (int i = 0; i < 12; ++i) {
    const int codigo = 300 + i;
    sql += "INSERT INTO EVENTO (CODIGOEVENTO, DESCREVENTO, TIPOEVENTO, CODIGOESTRUT,"
           " MASCARAREFER, CODIGOPROCED, TIPOQUEBRACAIXA, HORACENT) VALUES (" +
           std::to_string(codigo) + ", 'Parcela', 1, '10.09.01', 2, 1, 0, 'S');"
           "INSERT INTO RECIBOFERIASEVENTO VALUES (2, 1002, '2025-03-10', 1, " +
           std::to_string(codigo) + ", 1, NULL, 0.005);";
  }
  // The deduction of 0.015 prints as 0.02 and the bonus of 0.004 as 0.00. The net is then 0.12 +
  // 0.00 - 0.02 = 0.10, where unrounded amounts would give 0.049.
  sql += "INSERT INTO RECIBOFERIASEVENTO VALUES (2, 1002, '2025-03-10', 1, 201, 0, NULL, 0.015),"
         " (2, 1002, '2025-03-10', 1, 150, 0, NULL, 0.004);";
  db_.Exec(sql);
  MainQueryFilter f;
  f.empresas = "2";
  // Company 2 also has a receipt from August 2024. This limit leaves only the new one, so totais,
  // keyed by code alone, holds the totals of a single receipt.
  f.data_inicial_ferias = "2025-01-01";
  auto ds = Open(f);
  std::map<int, double> totais;
  double proventos = 0, descontos = 0;
  for (ds->First(); !ds->Eof(); ds->Next()) {
    const int codigo = ds->FieldByName("CodigoEvento").AsInteger();
    const double valor = ds->FieldByName("ValorEvento").AsFloat();
    // The computed totals use codes 5020 to 5023 and the lines of this receipt stay between 150
    // and 311, so the code is enough to separate them.
    if (codigo >= 5000) {
      totais[codigo] = valor;
    } else if (ds->FieldByName("TipoEvento").AsInteger() == 3) {
      descontos += std::round(valor * 100) / 100;
    } else {
      proventos += std::round(valor * 100) / 100;
    }
  }
  // Adding 0.01 twelve times in binary gathers a small error, hence a tolerance for the sum made
  // here.
  EXPECT_NEAR(proventos, 0.12, 1e-9);  // twelve lines of 0,01; 0,004 prints 0,00
  EXPECT_DOUBLE_EQ(totais[5021], 0.12);
  EXPECT_DOUBLE_EQ(totais[5022], 0.0);
  EXPECT_DOUBLE_EQ(totais[5023], 0.02);
  EXPECT_DOUBLE_EQ(totais[5020], 0.10);
}

TEST(MainQuery, WithoutADatabaseSaysSo) {
  // Cleared explicitly because the default connection is shared by the whole process and an
  // earlier test may have set it. This is a plain TEST for the same reason: the fixture would
  // install a database.
  nrw::SetDefaultConnection(nullptr);
  EXPECT_THROW_MSG(nrw::OpenMainQuery({}), nrw::DatabaseError,
                   "Main query: no database is open");
}

}  // namespace

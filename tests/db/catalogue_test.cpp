// The statement catalogue against the schema: every statement prepares, has
// the columns its caller reads, and answers what the caller asks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nrw/data_services.h"
#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "platform/sql/sql_text.h"
#include "support/test_db.h"

namespace {

using nrw::EncodeDate;
using nrw::FieldType;
using nrw::TDataSet;

// Frees what ExecutarSQL opened.
class Cursor {
 public:
  // Runs the statement, given as a catalogue name or as full SQL text, with its parameter values
  // listed in order. The Cursor owns the data set that comes back, so what get() and operator->
  // return is good only while the Cursor lives.
  Cursor(const std::string& statement, const nrw::VariantArray& values, bool client = true)
      : ds_(nrw::ExecutarSQL(statement, values, true, client, -1, "", nullptr, true)) {}
  // Each ExecutarSQL is paired with one DestruirSQL here, also when an ASSERT returns from the
  // test early.
  ~Cursor() { nrw::DestruirSQL(ds_); }
  TDataSet* operator->() const { return ds_; }
  TDataSet* get() const { return ds_; }

 private:
  TDataSet* ds_;
};

// Puts the filter text in place of the statement's only "%s"; an empty filter just removes the
// placeholder. The checks are EXPECT because an ASSERT can't be used in a function that returns a
// value. Without a placeholder the test still stops here: replace at npos throws
// std::out_of_range.
std::string Fill(const std::string& name, const std::string& filter) {
  std::string text = nrw::PegarSQL(name);
  size_t at = text.find("%s");
  EXPECT_NE(at, std::string::npos) << name;
  EXPECT_EQ(text.find("%s", at + 1), std::string::npos) << name << ": one placeholder only";
  text.replace(at, 2, filter);
  return text;
}

const nrw::TnpqTypeInclusionExVs kInclude{nrw::TnpqTypeInclusionExV::tieInclude};

class CatalogueTest : public testing::Test {
 protected:
  // gtest builds the fixture anew for each test, and db_ is ready before this body runs. Contract
  // 1001 has one vacation in two receipts, 20 days from 1 July and 10 from 2 September 2024. The
  // rows of contract 1002 are there to be filtered out. The disregarded days go in out of order,
  // the 13th before the 9th, so a sorted answer has to come from the statement. PENSAOBENEF
  // carries sequence 2 for receipt 1.
  CatalogueTest() {
    db_.Exec(
        "INSERT INTO SINDICATO VALUES (1, 'Sindicato dos Metalúrgicos');"
        "INSERT INTO CONVENCAO VALUES (1, '2022-09-01', 15, 0, 2.5);"
        "INSERT INTO CONVENCAO VALUES (1, '2023-09-01', 14, 1, 2.5);"
        "INSERT INTO TIPOCONTRATO VALUES (1, 'Prazo indeterminado', '0');"
        "INSERT INTO TIPOCONTRATO VALUES (3, 'Tempo parcial', '1');"
        "INSERT INTO FUNCSALARIO VALUES (1, 1001, '2023-01-01', 1, 2000.0);"
        "INSERT INTO FUNCSALARIO VALUES (1, 1001, '2023-09-01', 5, 2100.5);"
        "INSERT INTO RECIBOFERIAS (CODIGOEMPRESA, CODIGOFUNCCONTR, DATAINICIAL, DATAFINAL,"
        " DATAINICIALFERIAS, DATAFINALFERIAS, DIASFERIAS, DIASABONO, SEQRECIBOFERIAS,"
        " NUMPARCELAS, DATAPGTO, SALARIOBASE)"
        " VALUES (1, 1001, '2023-01-01', '2023-12-31', '2024-07-01', '2024-07-20', 20, 0, 1,"
        "         2, '2024-06-28', 2900.0),"
        "        (1, 1001, '2023-01-01', '2023-12-31', '2024-09-02', '2024-09-11', 10, 0, 2,"
        "         2, '2024-08-30', 2950.0);"
        "INSERT INTO RECIBOFERIASEVENTO VALUES (1, 1001, '2024-07-01', 1, 5002, 0, NULL, 3000.0);"
        "INSERT INTO RECIBOFERIASDIASDESCON VALUES (1, 1001, '2024-07-01', 2, '2024-07-13');"
        "INSERT INTO RECIBOFERIASDIASDESCON VALUES (1, 1001, '2024-07-01', 2, '2024-07-09');"
        "INSERT INTO RECIBOFERIASDIASDESCON VALUES (1, 1001, '2024-07-01', 1, '2024-07-10');"
        "INSERT INTO PENSAOJUDICIAL VALUES (1, 1001, 1, 'Ana Beatriz Souza', '97.02.01', 1, 15, 0);"
        "INSERT INTO PENSAOJUDICIAL VALUES (1, 1001, 2, 'Pedro Henrique Souza', '97.02.01', 1, 12.5, 0);"
        "INSERT INTO PENSAOJUDICIAL VALUES (1, 1002, 1, 'Maria Luíza Lopes', '97.02.02', 2, 0, 480);"
        "INSERT INTO PENSAOBENEF VALUES (1, 1001, '2024-07-01', 2, 1, 300.0);"
        "INSERT INTO PENSAOBENEF VALUES (1, 1001, '2024-07-01', 2, 2, 250.0);"
        "INSERT INTO PENSAOBENEF VALUES (1, 1002, '2024-07-01', 2, 1, 480.0);"
        "INSERT INTO OPERADORAPLANO VALUES (101, 'Saúde Vale');"
        "INSERT INTO OPERADORAPLANO VALUES (102, 'OdontoMais');"
        "INSERT INTO PLANOSAUDECOBRANCA VALUES (1, 1001, '2024-07-01', '2024-07-20', 1, 101, 1, 1,"
        " '00', 'Márcia Simões', 20, 126.6);"
        "INSERT INTO PLANOSAUDECOBRANCA VALUES (1, 1001, '2024-07-01', '2024-07-20', 1, 102, 1, 2,"
        " '01', 'Caio Simões', 20, 21.67);"
        "INSERT INTO PLANOSAUDECOBRANCA VALUES (1, 1001, '2024-09-02', '2024-09-11', 2, 101, 1, 1,"
        " '00', 'Márcia Simões', 10, 63.3);"
        "INSERT INTO PLANOSAUDECOBRANCA VALUES (1, 1002, '2024-07-01', '2024-07-20', 1, 101, 1, 1,"
        " '00', 'João Peçanha', 20, 126.6);");
  }

  // Installed while the members are initialised, since the Cursors of the tests are never told
  // which database to use.
  nrw::test::TestDb db_ = nrw::test::TestDb::Payroll().Installed();
};

// A column the caller reads and the type it must arrive with.
struct Expected {
  const char* column;
  FieldType type;
};

// Checks only the columns listed: extra columns and a different column order pass. The ASSERT
// guards the dereference below it and leaves just this helper, so the calling test goes on with
// its next statement.
void ExpectColumns(TDataSet* ds, const char* statement, std::initializer_list<Expected> columns) {
  for (const Expected& c : columns) {
    nrw::TField* f = ds->FindField(c.column);
    ASSERT_NE(f, nullptr) << statement << " lacks " << c.column;
    EXPECT_EQ(f->DataType(), c.type) << statement << "." << c.column;
  }
}

// Each block closes its cursor before the next statement opens. A column is looked up by name and
// its declared type compared, with no value read, so these checks do not depend on what the rows
// hold.
TEST_F(CatalogueTest, EveryStatementHasTheColumnsItsCallerReads) {
  {
    Cursor c("Convencao01", {1, EncodeDate(2024, 7, 1)});
    ExpectColumns(c.get(), "Convencao01",
                  {{"DiasAvoFerias", FieldType::Integer}, {"ContrPerAquis", FieldType::Integer}});
  }
  {
    Cursor c("TipoContrato03", {3});
    ExpectColumns(c.get(), "TipoContrato03", {{"ProporcCalculoFeriasDia", FieldType::Text}});
  }
  {
    Cursor c("FeriasEvento05", {1, 1001, EncodeDate(2023, 1, 1), EncodeDate(2024, 7, 1), 5002});
    ExpectColumns(c.get(), "FeriasEvento05", {{"SalarioBase", FieldType::Float}});
  }
  {
    Cursor c("FuncSalario03", {1, 1001, EncodeDate(2024, 7, 20)});
    ExpectColumns(c.get(), "FuncSalario03",
                  {{"TipoSalario", FieldType::Integer}, {"ValorSal", FieldType::Float}});
  }
  {
    // The restriction goes in as SQL text through Fill, so the list of parameter values is empty.
    Cursor c(Fill("PensaoJud05", nrw::FilterInterval({"C.CodigoEmpresa"}, "", kInclude, false, 0)),
             {}, false);
    ExpectColumns(c.get(), "PensaoJud05",
                  {{"CodigoEmpresa", FieldType::Integer}, {"CodigoFuncContr", FieldType::Integer},
                   {"CodigoEstrut", FieldType::Text}, {"DataInicialFerias", FieldType::DateTime},
                   {"SeqReciboFerias", FieldType::Integer}, {"NomeBenef", FieldType::Text},
                   {"TIPOPGTO", FieldType::Integer}, {"PERCVALOR", FieldType::Float},
                   {"Valor", FieldType::Float}});
  }
  {
    // This statement takes both kinds of input: text in its placeholder, here none, and two date
    // parameters for the vacation range.
    Cursor c(Fill("PlanoSaude", ""), {EncodeDate(2024, 7, 1), EncodeDate(2024, 7, 20)}, false);
    ExpectColumns(c.get(), "PlanoSaude",
                  {{"CODIGOEMPRESA", FieldType::Integer}, {"CodigoFuncContr", FieldType::Integer},
                   {"TIPODESPESA", FieldType::Integer}, {"DataInicialFerias", FieldType::DateTime},
                   {"DataFinalFerias", FieldType::DateTime}, {"CODIGOOUTEMP", FieldType::Integer},
                   {"TipoBeneficiario", FieldType::Integer}, {"SEQ", FieldType::Text},
                   {"NomeOutEmp", FieldType::Text}, {"NomeBenef", FieldType::Text},
                   {"DiasFerias", FieldType::Integer}, {"Valor", FieldType::Float}});
  }
}

TEST_F(CatalogueTest, Convencao01GivesTheAgreementInForce) {
  // The dates sit on both sides of each change. The agreements start on 2022-09-01 and 2023-09-01,
  // so 31 August 2022 finds none, 1 September 2022 already gives 15 and 0, 31 August 2023 still
  // does, and the next day gives 14 and 1. The last agreement stays in force with no end, as 2025
  // shows.
  static const struct {
    int date[3];
    int dias_avo, contr_per_aquis;  // -1: no agreement
  } kCases[] = {{{2022, 8, 31}, -1, -1},
                {{2022, 9, 1}, 15, 0},
                {{2023, 8, 31}, 15, 0},
                {{2023, 9, 1}, 14, 1},
                {{2025, 1, 1}, 14, 1}};
  for (const auto& k : kCases) {
    Cursor c("Convencao01", {1, EncodeDate(k.date[0], k.date[1], k.date[2])});
    if (k.dias_avo < 0) {
      EXPECT_TRUE(c->IsEmpty()) << k.date[0] << "-" << k.date[1] << "-" << k.date[2];
      continue;
    }
    ASSERT_FALSE(c->IsEmpty()) << k.date[0] << "-" << k.date[1] << "-" << k.date[2];
    // From 2023-09-01 on, both agreements have started, yet only the later one may come back.
    EXPECT_EQ(c->RecordCount(), 1);
    EXPECT_EQ(c->FieldByName("DiasAvoFerias").AsInteger(), k.dias_avo);
    EXPECT_EQ(c->FieldByName("ContrPerAquis").AsInteger(), k.contr_per_aquis);
  }
}

// The flag is compared as the text "1" or "0", the type the column is declared with. Code 9 is in
// no row of TIPOCONTRATO and gives an empty data set, not an error.
TEST_F(CatalogueTest, TipoContrato03GivesTheProportionalFlagAsText) {
  Cursor partial("TipoContrato03", {3});
  EXPECT_EQ(partial->FieldByName("ProporcCalculoFeriasDia").AsString(), "1");
  Cursor full("TipoContrato03", {1});
  EXPECT_EQ(full->FieldByName("ProporcCalculoFeriasDia").AsString(), "0");
  Cursor none("TipoContrato03", {9});
  EXPECT_TRUE(none->IsEmpty());
}

// The salary records start on 2023-01-01 and 2023-09-01. The day before the second still gives
// 2000.0, its own day gives 2100.5, and a date ahead of the first record gives no row.
TEST_F(CatalogueTest, FuncSalario03GivesTheLatestRecordOnOrBeforeTheDate) {
  Cursor before("FuncSalario03", {1, 1001, EncodeDate(2023, 8, 31)});
  EXPECT_EQ(before->FieldByName("TipoSalario").AsInteger(), 1);
  EXPECT_DOUBLE_EQ(before->FieldByName("ValorSal").AsFloat(), 2000.0);
  Cursor on("FuncSalario03", {1, 1001, EncodeDate(2023, 9, 1)});
  EXPECT_EQ(on->FieldByName("TipoSalario").AsInteger(), 5);
  EXPECT_DOUBLE_EQ(on->FieldByName("ValorSal").AsFloat(), 2100.5);
  Cursor earlier("FuncSalario03", {1, 1001, EncodeDate(2022, 12, 31)});
  EXPECT_TRUE(earlier->IsEmpty());
}

// The July receipt has its own salary of 2900.0 and a line of event 5002 with 3000.0, and the line
// wins. The September receipt has no such line, so its own 2950.0 is the answer.
TEST_F(CatalogueTest, FeriasEvento05PrefersTheBaseEventOverTheReceiptsSalary) {
  Cursor with_line("FeriasEvento05",
                   {1, 1001, EncodeDate(2023, 1, 1), EncodeDate(2024, 7, 1), 5002});
  EXPECT_DOUBLE_EQ(with_line->FieldByName("SalarioBase").AsFloat(), 3000.0);
  Cursor without_line("FeriasEvento05",
                      {1, 1001, EncodeDate(2023, 1, 1), EncodeDate(2024, 9, 2), 5002});
  EXPECT_DOUBLE_EQ(without_line->FieldByName("SalarioBase").AsFloat(), 2950.0);
  // The vacation start and the event exist, but no receipt belongs to the accrual period starting
  // in 2022, so the period has to match as well.
  Cursor other_period("FeriasEvento05",
                      {1, 1001, EncodeDate(2022, 1, 1), EncodeDate(2024, 7, 1), 5002});
  EXPECT_TRUE(other_period->IsEmpty());
}

TEST_F(CatalogueTest, PensaoJud05ArrivesIndexedForTheReceiptKey) {
  std::string filter = nrw::FilterInterval({"C.CodigoEmpresa"}, "1", kInclude, false, 0) +
                       nrw::FilterInterval({"C.CodigoFuncContr"}, "1001", kInclude, true, 0) +
                       " and C.DataInicialFerias >= " +
                       nrw::ValorParaSQL(nrw::Variant(EncodeDate(2024, 7, 1)));
  Cursor c(Fill("PensaoJud05", filter), {}, false);
  nrw::TnClientDataSet& cds = nrw::CDS(c.get());
  // Lowered before comparing, so the letter case of the index names doesn't matter; their order
  // does, since the range values below are given in that order.
  EXPECT_EQ(nrw::sql::LowerAscii(cds.GetIndexFieldNames()),
            "codigoempresa;codigofunccontr;codigoestrut;datainicialferias;seqreciboferias");
  // The report keys its range with the receipt's sequence plus one and the
  // vacation start as its short-date text.
  cds.SetRange({1, 1001, "97.02.01", "01/07/2024", 2}, {1, 1001, "97.02.01", "01/07/2024", 2});
  // Name, percentage and payment type of each record in the range. The lower and upper bounds are
  // the same key, which both beneficiaries of the receipt share. The percentage 12.5 reads "12,5"
  // because AsString writes a decimal comma.
  std::vector<std::string> names;
  for (c->First(); !c->Eof(); c->Next()) {
    names.push_back(c->FieldByName("NomeBenef").AsString() + " " +
                    c->FieldByName("PERCVALOR").AsString() + " " +
                    c->FieldByName("TIPOPGTO").AsString());
  }
  // The range is lifted before the count below, which is about what the filter let through, not
  // about the range.
  cds.CancelRange();
  EXPECT_EQ(names, (std::vector<std::string>{"Ana Beatriz Souza 15 1", "Pedro Henrique Souza 12,5 1"}));
  EXPECT_EQ(c->RecordCount(), 2);  // contract 1002 filtered out
}

// Of the four charges in the fixture two remain: the dates drop the September one, and the filter
// drops that of contract 1002.
TEST_F(CatalogueTest, PlanoSaudeTakesTheVacationRangeAndTheFilter) {
  std::string filter = nrw::FilterInterval({"C.CodigoEmpresa"}, "1", kInclude, true, 0) +
                       nrw::FilterInterval({"C.CodigoFuncContr"}, "1001", kInclude, true, 0);
  Cursor c(Fill("PlanoSaude", filter), {EncodeDate(2024, 7, 1), EncodeDate(2024, 7, 20)}, false);
  // An ASSERT, because the steps below read a first and a second record.
  ASSERT_EQ(c->RecordCount(), 2);
  c->First();
  EXPECT_EQ(c->FieldByName("NomeOutEmp").AsString(), "Saúde Vale");
  EXPECT_EQ(c->FieldByName("TipoBeneficiario").AsInteger(), 1);
  EXPECT_EQ(c->FieldByName("DiasFerias").AsString(), "20");
  c->Next();
  EXPECT_EQ(c->FieldByName("NomeOutEmp").AsString(), "OdontoMais");
  EXPECT_EQ(c->FieldByName("SEQ").AsString(), "01");
  EXPECT_DOUBLE_EQ(c->FieldByName("Valor").AsFloat(), 21.67);
}

// These statements are passed as full SQL text instead of a catalogue name. The values stand in
// the order in which the parameters appear in the text.
TEST_F(CatalogueTest, TheReportsOwnTextsRunOnTheSchema) {
  const char* kDiasPagos =
      "SELECT SUM(DIASFERIAS + DIASABONO) DIASPAGOS   FROM RECIBOFERIAS  WHERE CODIGOEMPRESA = "
      ":CodigoEmpresa    AND CODIGOFUNCCONTR = :CodigoFuncContr    AND DATAINICIAL = "
      ":DataInicial    AND DATAINICIALFERIAS < :DataInicialFerias ";
  // The comparison with the vacation start is strict: asked for 2 September, the sum takes the
  // July receipt, 20 + 0 = 20, and leaves out the 10 days of the September receipt itself.
  Cursor paid(kDiasPagos, {1, 1001, EncodeDate(2023, 1, 1), EncodeDate(2024, 9, 2)});
  EXPECT_DOUBLE_EQ(paid->FieldByName("DiasPagos").AsFloat(), 20.0);
  const char* kDescon =
      "SELECT DATA   FROM RECIBOFERIASDIASDESCON  WHERE CODIGOEMPRESA = :CODIGOEMPRESA    AND "
      "CODIGOFUNCCONTR = :CODIGOFUNCCONTR    AND DATAINICIALFERIAS = :DATAINICIALFERIAS    AND "
      "SEQRECIBOFERIAS = 2  ORDER BY 1";
  // The sequence 2 is fixed in the text, so the day stored under sequence 1, 10 July, must not
  // appear. The 9th comes before the 13th through ORDER BY 1.
  Cursor days(kDescon, {1, 1001, EncodeDate(2024, 7, 1)});
  ASSERT_EQ(days->RecordCount(), 2);
  EXPECT_EQ(days->FieldByName("DATA").DataType(), FieldType::DateTime);
  days->First();
  // The day went in as '2024-07-09'; as a DateTime field its text is day, month, year.
  EXPECT_EQ(days->FieldByName("DATA").AsString(), "09/07/2024");
  days->Next();
  EXPECT_EQ(days->FieldByName("DATA").AsString(), "13/07/2024");
}

}  // namespace

// Vacation entitlement: days of right from the twelfths, absences and days
// already paid, the rounding at the fifth decimal, the day balance, the base
// salary, and the lookups run again (not reopened) by later receipts.
#include <gtest/gtest.h>

#include "support/module_harness.h"
#include "support/gtest_extra.h"

namespace module_test {
namespace {

// One event row and one total row, both with the same contract, so the lookups do not change
// halfway through the receipt. The day and date columns keep the harness values; expected figures
// such as 30,00 rest on them.
MainData Recibo(const std::string& grupo = kGrupo, int contrato = kContrato) {
  MainData data;
  data.Add(Evento(grupo, 1001, 1, 1000.0).Set("CodigoFuncContr", contrato))
      .Add(Total(grupo, 5020, 1000.0).Set("CodigoFuncContr", contrato));
  return data;
}

// Throws when the band is missing, so a print that stopped early is reported with its trail
// instead of indexing past the end. The vector holds pointers, so the reference outlives it; use
// it while c is alive.
const Printed& Cabecalho(const ModuleCase& c, size_t n = 0) {
  auto bands = c.sink().Bands(8);
  if (bands.size() <= n) throw std::runtime_error("no header band: " + c.Trail());
  return *bands[n];
}

TEST(Entitlement, WithoutAbsencesTheTwelfthsTimesDaysPerTwelfthReplaceTheRatio) {
  ModuleCase c(Recibo());
  ForcedPayroll& p = c.payroll();
  p.afastamento[1] = 7;  // leave days (o2) of both counts
  p.avos = 12;
  p.dias_por_avo = 2.5;
  p.dias_direito = 24;  // with absences: 12 * 24 * 2.5 / 30 = 24
  c.Print();
  EXPECT_EQ(Cabecalho(c).Var("RDiasDireito"), "30,00");
  EXPECT_EQ(Cabecalho(c).Var("pDiasFaltas"), "0");
  // Without absences the twelfths are asked for twice, both times with the same leave days. With
  // absences one call is expected, as the next test shows.
  ASSERT_EQ(p.avos_calls.size(), 2u);
  EXPECT_EQ(p.avos_calls[0].absences, 0);
  EXPECT_EQ(p.avos_calls[0].leave_days, 7);
  EXPECT_EQ(p.avos_calls[1].absences, 0);
  EXPECT_EQ(p.avos_calls[1].leave_days, 7);
}

// An absence count above zero keeps the ratio: 12 * 24 * 2.5 / 30 = 24, where the path without
// absences would show 12 * 2.5 = 30. The leave days (3) and the absences (6) differ so that a swap
// of the two arguments shows.
TEST(Entitlement, WithAbsencesTheRatioOfTheDaysOfRightApplies) {
  ModuleCase c(Recibo());
  ForcedPayroll& p = c.payroll();
  p.afastamento[1] = 3;
  p.afastamento[4] = 6;  // absence count (o5)
  p.dias_direito = 24;
  c.Print();
  EXPECT_EQ(Cabecalho(c).Var("RDiasDireito"), "24,00");
  EXPECT_EQ(Cabecalho(c).Var("pDiasFaltas"), "6");
  ASSERT_EQ(p.avos_calls.size(), 1u);
  EXPECT_EQ(p.avos_calls[0].absences, 6);
  EXPECT_EQ(p.avos_calls[0].leave_days, 3);
}

TEST(Entitlement, TwelfthsTimesDaysOfRightIsA32BitProduct) {
  // 4 * 1073741827 wraps to 12 in 32 bits: 12 * 2.5 / 30 = 1 day.
  ModuleCase c(Recibo());
  ForcedPayroll& p = c.payroll();
  // One absence is needed to reach the ratio; without it dias_direito would not enter the result.
  // A 64-bit product would be 4294967308 and give about 357913942 days.
  p.afastamento[4] = 1;
  p.avos = 4;
  p.dias_direito = 1073741827;
  c.Print();
  EXPECT_EQ(Cabecalho(c).Var("RDiasDireito"), " 1,00");
}

TEST(Entitlement, RoundingAtTheFifthDecimal) {
  // Without absences D is twelfths (1) times the days per twelfth.
  struct Case {
    double d;
    const char* esperado;
  } cases[] = {
      {13.999999999, "14,00"},  // hundredths round to 100: up at the fifth decimal
      {7.500000001, " 7,50"},   // hundredths 50: cut at the fifth decimal
      {12.0, "12,00"},
      {5.9899999, " 5,99"},  // hundredths round to 99: up
      {5.984999, " 5,98"},   // hundredths round to 98: cut
      {5.999994, " 6,00"},
  };
  for (const Case& k : cases) {
    ModuleCase c(Recibo());
    ForcedPayroll& p = c.payroll();
    p.avos = 1;
    p.dias_por_avo = k.d;
    c.Print();
    EXPECT_EQ(Cabecalho(c).Var("RDiasDireito"), k.esperado) << "D = " << k.d;
  }
}

// Every earlier installment of the accrual period counts, whatever its
// sequence number: a third installment's right is what the first two left.
TEST(Entitlement, DaysAlreadyPaidOnEveryEarlierInstallmentOfThePeriod) {
  // The full right is 30 days and this receipt takes 15. With 10 days paid the right is 30 - 10 =
  // 20 and the balance 20 - 15 = 5; with 4 more in a second installment, 16 and 1. In the last
  // case 20 + 15 = 35 exceeds the right, and both figures stop at zero.
  struct Case {
    const char* nome;
    double pagos_ferias, pagos_abono, segunda_parcela;
    const char* direito;
    const char* saldo;
  } cases[] = {
      {"ten days paid", 10, 0, 0, "20,00", "5"},
      {"first and second installments", 10, 0, 4, "16,00", "1"},
      {"paid above the right", 20, 15, 0, " 0,00", "0"},
  };
  for (const Case& k : cases) {
    MainData data;
    data.Add(Evento(kGrupo, 1001, 1, 1000.0).Set("DiasFerias", 15.0))
        .Add(Total(kGrupo, 5020, 1000.0).Set("DiasFerias", 15.0));
    ModuleCase c(data);
    TestDb& db = c.db();
    SeedRecibo(db, Date(2024, 1, 10), 1, k.pagos_ferias, k.pagos_abono);
    if (k.segunda_parcela > 0) SeedRecibo(db, Date(2024, 3, 4), 2, k.segunda_parcela, 0);
    // None of these count: a later vacation (the next installment), another
    // accrual period, another contract.
    SeedRecibo(db, Date(2024, 9, 1), 3, 7, 0);
    // The rows that must not count have days of their own (7, 8 and 9), so in the first case a
    // broken filter shows as 13,00, 12,00 or 11,00 and names itself. The contract 11 row repeats
    // the date and sequence of a counted one, leaving the contract as the difference.
    SeedRecibo(db, Date(2023, 8, 1), 1, 8, 0, 0, kContrato, Date(2022, 7, 1));
    SeedRecibo(db, Date(2024, 1, 10), 1, 9, 0, 0, 11);
    c.Print();
    EXPECT_EQ(Cabecalho(c).Var("RDiasDireito"), k.direito) << k.nome;
    EXPECT_EQ(Cabecalho(c).Var("pDiasSaldo"), k.saldo) << k.nome;
  }
}

TEST(Entitlement, DayBalanceIsNeverNegative) {
  // Right less vacation less bonus: 8 * 2.5 - 15 - 10 = -5 is shown as 0, and 30 - 12.5 as 17,5.
  // The balance has no padding and no trailing zeros, unlike RDiasDireito.
  struct Case {
    int avos;
    double dias_ferias, dias_abono;
    const char* saldo;
  } cases[] = {{8, 15, 10, "0"}, {12, 20, 0, "10"}, {12, 12.5, 0, "17,5"}, {12, 20, 10, "0"}};
  for (const Case& k : cases) {
    MainData data;
    // The elements of a braced list are const, so the loop copies each row before changing it.
    // Event and total rows get the same days.
    for (Row r : {Evento(kGrupo, 1001, 1, 1000.0), Total(kGrupo, 5020, 1000.0)})
      data.Add(r.Set("DiasFerias", k.dias_ferias).Set("DiasAbono", k.dias_abono)
                   .Set("DataAbono", Date(2024, 7, 21)));
    ModuleCase c(data);
    c.payroll().avos = k.avos;  // days of right: avos * 2.5
    c.Print();
    EXPECT_EQ(Cabecalho(c).Var("pDiasSaldo"), k.saldo)
        << k.avos * 2.5 << " - " << k.dias_ferias << " - " << k.dias_abono;
  }
}

TEST(Entitlement, ProportionalFlagFromTheContractType) {
  // The text "1" alone turns the flag on; "S" does not, and a missing contract type row counts as
  // off, not as an error.
  struct Case {
    const char* proporc;  // nullptr: no contract type row
    bool esperado;
  } cases[] = {{"1", true}, {"0", false}, {"S", false}, {nullptr, false}};
  for (const Case& k : cases) {
    ModuleCase c(Recibo());
    if (k.proporc != nullptr)
      c.db().Insert("TIPOCONTRATO", {{"CODIGOTIPOCONTR", 1},
                                     {"DESCRTIPOCONTR", "CLT"},
                                     {"PROPORCCALCULOFERIASDIA", k.proporc}});
    ForcedPayroll& p = c.payroll();
    c.Print();
    // A std::string must not be built from a null pointer, so the label for the missing row is
    // chosen first.
    const std::string nome = k.proporc ? k.proporc : "no row";
    ASSERT_EQ(p.avos_calls.size(), 2u) << nome;
    EXPECT_EQ(p.avos_calls[0].proportional, k.esperado) << nome;
    EXPECT_EQ(p.avos_calls[1].proportional, k.esperado) << nome;
  }
}

TEST(Entitlement, CollectiveAgreementInForceAtTheVacationStart) {
  ModuleCase c(Recibo());
  // The vacation starts on 1 July 2024, so the 2024 agreement is the latest one in force. The 2020
  // row catches a lookup that takes the oldest, the 2025 row one that takes the newest.
  for (auto [vigencia, dias_avo, contr] :
       {std::tuple{Date(2020, 1, 1), 10, 1}, {Date(2024, 1, 1), 15, 2}, {Date(2025, 1, 1), 99, 9}})
    c.db().Insert("CONVENCAO", {{"CODIGOSIND", 1},
                                {"DATAVIGENCIA", vigencia},
                                {"DIASAVOFERIAS", dias_avo},
                                {"CONTRPERAQUIS", contr}});
  ForcedPayroll& p = c.payroll();
  c.Print();
  ASSERT_FALSE(p.avos_calls.empty());
  EXPECT_EQ(p.avos_calls[0].dias_avo_ferias, 15);
  EXPECT_EQ(p.avos_calls[0].contr_per_aquis, 2);
}

TEST(Entitlement, NoCollectiveAgreementPassesZeros) {
  ModuleCase c(Recibo());
  ForcedPayroll& p = c.payroll();
  c.Print();
  ASSERT_FALSE(p.avos_calls.empty());
  EXPECT_EQ(p.avos_calls[0].dias_avo_ferias, 0);
  EXPECT_EQ(p.avos_calls[0].contr_per_aquis, 0);
}

// With absences a full right of zero stops the print, and the message carries the contract,
// company and absence count needed to find the rule.
TEST(Entitlement, ZeroFullRightWithAbsencesEndsThePrint) {
  ModuleCase c(Recibo());
  c.payroll().afastamento[4] = 2;
  c.payroll().direito_pleno = 0;
  EXPECT_THROW_MSG(c.Print(), nrw::Exception,
                   "Days of right of employee contract 10 of company 1: the payroll rules "
                   "give a full right of 0 days for 2 absences");
  // The error comes before the header band, and the data sets are already released while the case
  // still exists, so the failing print itself must close them.
  EXPECT_EQ(c.sink().Count(8), 0);
  EXPECT_EQ(nrw::LiveDataSetCount(), 0);
}

// The same zero does no harm here: without absences the right is 12 * 2.5 = 30 and the ratio is
// not used.
TEST(Entitlement, ZeroFullRightWithoutAbsencesIsNotUsed) {
  ModuleCase c(Recibo());
  c.payroll().direito_pleno = 0;
  c.Print();
  EXPECT_EQ(Cabecalho(c).Var("RDiasDireito"), "30,00");
}

// The header shows the base salary as the amount mask gives it: right
// justified in the mask's 17 places.
TEST(BaseSalary, SalaryRecordOfKind5WithOption2) {
  // The salary record replaces the receipt's 2.500,00 when the option is "2" and the kind is 5;
  // failing either, or with no record, the receipt's own value stays.
  struct Case {
    const char* opcao;
    int tipo_salario;  // 0: no salary record
    const char* esperado;
  } cases[] = {{"2", 5, "         3.100,00"},
               {"2", 1, "         2.500,00"},
               {"1", 5, "         2.500,00"},
               {"2", 0, "         2.500,00"}};
  for (const Case& k : cases) {
    ModuleCase c(Recibo());
    SeedRecibo(c.db(), Date(2024, 7, 1), 1, 30, 0, 2500.0);
    // Kind 0 inserts nothing, so the last case tests a missing record and not a record of another
    // kind.
    if (k.tipo_salario != 0) {
      c.db().Insert("FUNCSALARIO", {{"CODIGOEMPRESA", kEmpresa},
                                    {"CODIGOFUNCCONTR", kContrato},
                                    {"DATASALARIO", Date(2024, 3, 1)},
                                    {"TIPOSALARIO", k.tipo_salario},
                                    {"VALORSAL", 3100.0}});
      // A later record, after the vacation, is not in force.
      c.db().Insert("FUNCSALARIO", {{"CODIGOEMPRESA", kEmpresa},
                                    {"CODIGOFUNCCONTR", kContrato},
                                    {"DATASALARIO", Date(2024, 9, 1)},
                                    {"TIPOSALARIO", 5},
                                    {"VALORSAL", 9999.0}});
    }
    c.Set("pTipoSalarioBase", k.opcao);
    c.Print();
    EXPECT_EQ(Cabecalho(c).Var("pSalarioBase"), k.esperado)
        << "option " << k.opcao << ", kind " << k.tipo_salario;
  }
}

TEST(BaseSalary, NoReceiptRowGivesZero) {
  ModuleCase c(Recibo());
  c.Print();
  EXPECT_EQ(Cabecalho(c).Var("pSalarioBase"), "             0,00");
}

TEST(Entitlement, LaterReceiptsRunTheLookupsAgainWithTheirOwnValues) {
  MainData data = Recibo("A", kContrato);
  // Contract 11 belongs to another union code, so its agreement, salary and paid days all differ
  // from those of receipt A. A value left over from A would show in the second header.
  for (Row r : {Evento("B", 1001, 1, 900.0), Total("B", 5020, 900.0)})
    data.Add(r.Set("CodigoFuncContr", 11).Set("CodigoSind", 2));
  ModuleCase c(data);
  TestDb& db = c.db();
  SeedRecibo(db, Date(2024, 7, 1), 1, 30, 0, 2500.0);
  SeedRecibo(db, Date(2024, 7, 1), 1, 30, 0, 1800.0, 11);
  SeedRecibo(db, Date(2024, 2, 1), 1, 10, 0, 0, 11);  // paid before: 10 days
  db.Insert("CONVENCAO", {{"CODIGOSIND", 2}, {"DATAVIGENCIA", Date(2024, 1, 1)},
                          {"DIASAVOFERIAS", 15}, {"CONTRPERAQUIS", 3}});
  // Kind 1 records give the salary lookup a row to find for both contracts, yet must not replace
  // the receipts' salaries; 100,00 in a header would mean they did.
  for (int contrato : {kContrato, 11})
    db.Insert("FUNCSALARIO", {{"CODIGOEMPRESA", kEmpresa}, {"CODIGOFUNCCONTR", contrato},
                              {"DATASALARIO", Date(2024, 1, 1)}, {"TIPOSALARIO", 1},
                              {"VALORSAL", 100.0}});
  c.Set("pTipoSalarioBase", "2");
  ForcedPayroll& p = c.payroll();
  // The probe has to be attached before Print, as it samples the cursors while the bands go out.
  CursorProbe probe(c.report());
  c.Print();

  ASSERT_EQ(c.sink().Count(8), 2) << c.Trail();
  EXPECT_EQ(Cabecalho(c, 0).Var("pSalarioBase"), "         2.500,00");
  EXPECT_EQ(Cabecalho(c, 1).Var("pSalarioBase"), "         1.800,00");
  EXPECT_EQ(Cabecalho(c, 0).Var("RDiasDireito"), "30,00");
  EXPECT_EQ(Cabecalho(c, 1).Var("RDiasDireito"), "20,00");
  // Two calls per receipt without absences, so index 2 is the first call for receipt B. A's union
  // has no agreement and passes 0; B's passes 3.
  ASSERT_EQ(p.avos_calls.size(), 4u);
  EXPECT_EQ(p.avos_calls[0].contr_per_aquis, 0);
  EXPECT_EQ(p.avos_calls[2].contr_per_aquis, 3);

  // The second header prepares no statement and opens no data set.
  auto headers = probe.At(8);
  ASSERT_EQ(headers.size(), 2u);
  // Equal counts at both headers mean that the second receipt reused the statements with new
  // values.
  EXPECT_EQ(headers[1].prepared, headers[0].prepared);
  EXPECT_EQ(headers[1].live, headers[0].live);
  EXPECT_EQ(nrw::LiveDataSetCount(), 0);
}

}  // namespace
}  // namespace module_test

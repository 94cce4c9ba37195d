// Health-plan breakdown: block lines by operator, by holder and dependants,
// or by beneficiary under a heading per operator, from the range of the
// health-plan cursor that belongs to the event.
#include <gtest/gtest.h>

#include "support/module_harness.h"
#include "support/gtest_extra.h"

namespace module_test {
namespace {

// Builds a health-plan row, event code 1501, whose structure code decides which expense type the
// block reads. The default 280.00 is the sum of the default vacation's type 1 charges in
// SeedCobrancas: 100 + 30 + 20 + 10 for operator 1 and 80 + 40 for operator 2.
Row Plano(const std::string& estrutura, int tipo_evento, double valor = 280.0) {
  return Evento(kGrupo, 1501, tipo_evento, valor).Set("CodigoEstrut", estrutura);
}

// Charges of the default employee's July vacation, expense type 1: operator 1
// with the holder and dependants of two kinds, operator 2 with the holder
// and one dependant; one charge of type 2; and charges that are not this
// receipt's (another contract, another vacation).
void SeedCobrancas(TestDb& db) {
  SeedOperadora(db, 1, "Unimed Sul");
  SeedOperadora(db, 2, "Vida Plena");
  // The first three numbers are operator, expense type and kind of person, 1 being the holder.
  // Rows that leave out contract and dates belong to the default receipt. The 500.00 and 600.00
  // charges share operator, type and person code with the first row, so a range that ignored the
  // contract or the vacation dates would raise operator 1's total above 160.00.
  for (const Cobranca& c : {
           Cobranca{1, 1, 1, "01", "Maria José", 100.0},
           Cobranca{1, 1, 2, "02", "Pedro", 30.0},
           Cobranca{1, 1, 2, "03", "Lia", 20.0},
           Cobranca{1, 1, 3, "04", "Rui", 10.0},
           Cobranca{2, 1, 1, "01", "Maria José", 80.0},
           Cobranca{2, 1, 2, "02", "Pedro", 40.0},
           Cobranca{1, 2, 1, "01", "Maria José", 25.0},
           Cobranca{1, 1, 1, "01", "Outro", 500.0, 11},
           Cobranca{1, 1, 1, "01", "Maria José", 600.0, kContrato, Date(2024, 8, 1),
                    Date(2024, 8, 30)},
       })
    SeedCobranca(db, c);
}

// Option 2 adds up each operator: 100 + 30 + 20 + 10 = 160 and 80 + 40 = 120. Option 3 adds up by
// kind of person within the operator, so the two dependants of kind 2 share a line (30 + 20 = 50)
// while the one of kind 3 gets a second "Dependentes" line of 10. Option 4 prints a heading
// without amounts, then one line per person.
TEST(HealthPlanBlock, BreakdownByOption) {
  struct Case {
    const char* opcao;
    // Decides the amount's column: types 1 and 5 fill the third field of the expected text
    // (earnings), type 3 the fourth (deductions).
    int tipo_evento;
    std::vector<std::string> esperado;
  } cases[] = {
      {"2", 3, {"Unimed Sul|30 Dias||160,00", "Vida Plena|30 Dias||120,00"}},
      {"2", 1, {"Unimed Sul|30 Dias|160,00|", "Vida Plena|30 Dias|120,00|"}},
      {"3", 3,
       {"Titular / Unimed Sul|30 Dias||100,00", "Dependentes / Unimed Sul|30 Dias||50,00",
        "Dependentes / Unimed Sul|30 Dias||10,00", "Titular / Vida Plena|30 Dias||80,00",
        "Dependentes / Vida Plena|30 Dias||40,00"}},
      {"4", 3,
       {"Unimed Sul|||", "  01 Maria José|30 Dias||100,00", "  02 Pedro|30 Dias||30,00",
        "  03 Lia|30 Dias||20,00", "  04 Rui|30 Dias||10,00", "Vida Plena|||",
        "  01 Maria José|30 Dias||80,00", "  02 Pedro|30 Dias||40,00"}},
      {"4", 5,
       {"Unimed Sul|||", "  01 Maria José|30 Dias|100,00|", "  02 Pedro|30 Dias|30,00|",
        "  03 Lia|30 Dias|20,00|", "  04 Rui|30 Dias|10,00|", "Vida Plena|||",
        "  01 Maria José|30 Dias|80,00|", "  02 Pedro|30 Dias|40,00|"}},
      {"1", 3, {}},
      {"7", 3, {}},
      {"0", 3, {}},
      // Neither an earning nor a deduction.
      {"2", 4, {}},
  };
  for (const Case& k : cases) {
    MainData data;
    data.Add(Plano("97.09.01", k.tipo_evento)).Add(Total(kGrupo, 5020, 280.0));
    ModuleCase c(data);
    SeedCobrancas(c.db());
    c.Set("pPlanoSaude", k.opcao);
    c.Print();
    // Comparing the joined lists checks order, missing lines and extra lines at once; an empty
    // expectation demands that no block line is printed.
    EXPECT_EQ(Join(BlockLines(c)), Join(k.esperado))
        << "option " << k.opcao << ", event type " << k.tipo_evento;
  }
}

// Each expense type has one charge of ten times its number, so the printed amount tells which type
// was read: 97.09.08 gives 20,00, hence type 2. Codes 97.09.01 and 97.09.04 both read type 1.
// Without the type filter the operator's total would be 10 + 20 + 30 + 40 + 50 = 150.
TEST(HealthPlanBlock, StructureCodeSelectsTheExpenseType) {
  struct Case {
    const char* codigo;
    const char* valor;
  } cases[] = {{"97.09.01", "10,00"}, {"97.09.04", "10,00"}, {"97.09.08", "20,00"},
               {"97.09.12", "30,00"}, {"97.09.13", "40,00"}, {"97.09.14", "50,00"}};
  for (const Case& k : cases) {
    MainData data;
    data.Add(Plano(k.codigo, 3));
    ModuleCase c(data);
    SeedOperadora(c.db(), 1, "Unimed Sul");
    for (int tipo = 1; tipo <= 5; ++tipo)
      SeedCobranca(c.db(), {1, tipo, 1, "01", "Maria José", 10.0 * tipo});
    c.Set("pPlanoSaude", "2");
    c.Print();
    EXPECT_EQ(Join(BlockLines(c)), std::string("Unimed Sul|30 Dias||") + k.valor) << k.codigo;
  }
}

TEST(HealthPlanBlock, SecondEventOfAReceiptStartsFromAFreshIndexAndRange) {
  // Option 3 adds a seventh index column; a second event must see the whole
  // cursor again, with its own expense type.
  MainData data;
  // Code 97.09.02 reads expense type 2, for which the receipt has a single charge, the holder's
  // 25.00. One line therefore follows the five of type 1.
  data.Add(Plano("97.09.01", 3)).Add(Plano("97.09.02", 3).Set("CodigoEvento", 1502));
  ModuleCase c(data);
  SeedCobrancas(c.db());
  c.Set("pPlanoSaude", "3");
  c.Print();
  EXPECT_EQ(Join(BlockLines(c)),
            Join({"Titular / Unimed Sul|30 Dias||100,00", "Dependentes / Unimed Sul|30 Dias||50,00",
                  "Dependentes / Unimed Sul|30 Dias||10,00", "Titular / Vida Plena|30 Dias||80,00",
                  "Dependentes / Vida Plena|30 Dias||40,00",
                  "Titular / Unimed Sul|30 Dias||25,00"}));
}

TEST(HealthPlanBlock, CursorRunsAgainForTheNextReceiptsVacation) {
  MainData data;
  data.Add(Plano("97.09.01", 3).Set("Grupo", "A")).Add(Total("A", 5020, 280.0));
  // Both rows of receipt B need the August dates: they are what ties the receipt to the 600.00
  // charge, which receipt A must not see.
  for (Row r : {Plano("97.09.01", 3), Total("B", 5020, 600.0)})
    data.Add(r.Set("Grupo", "B").Set("DataInicialFerias", Date(2024, 8, 1))
                 .Set("DataFinalFerias", Date(2024, 8, 30)));
  ModuleCase c(data);
  SeedCobrancas(c.db());
  c.Set("pPlanoSaude", "2");
  // Attached before Print, because it takes its readings while the lines are being printed.
  CursorProbe probe(c.report());
  c.Print();
  EXPECT_EQ(Join(BlockLines(c)),
            Join({"Unimed Sul|30 Dias||160,00", "Vida Plena|30 Dias||120,00",
                  "Unimed Sul|30 Dias||600,00"}));
  // One reading per block line: 0 and 1 belong to the first receipt, 2 to the second. Equal counts
  // at 0 and 2 mean that the second receipt ran the cursor again with the statement and data set
  // already there.
  auto linhas = probe.At(13);
  ASSERT_EQ(linhas.size(), 3u);
  EXPECT_EQ(linhas[2].prepared, linhas[0].prepared) << "the second receipt prepared a statement";
  EXPECT_EQ(linhas[2].live, linhas[0].live) << "the second receipt opened a data set";
  EXPECT_EQ(nrw::LiveDataSetCount(), 0);
}

TEST(HealthPlanBlock, CursorIsOpenedOnlyWhenAnEventNeedsIt) {
  // Without the charges table, opening the cursor fails: a print that
  // succeeds never opened it.
  struct Case {
    const char* nome;
    const char* opcao;
    Row linha;
    bool abre;
  } cases[] = {
      {"no health-plan event", "2", Evento(kGrupo, 1001, 1, 100.0), false},
      {"option 1", "1", Plano("97.09.01", 3), false},
      {"neither earning nor deduction", "2", Plano("97.09.01", 4), false},
      {"a deduction", "2", Plano("97.09.01", 3), true},
  };
  for (const Case& k : cases) {
    MainData data;
    data.Add(k.linha);
    ModuleCase c(data);
    // Dropped before Print and in every case, so that the cases differ only in their row and
    // option.
    c.db().Exec("DROP TABLE PLANOSAUDECOBRANCA");
    c.Set("pPlanoSaude", k.opcao);
    if (k.abre) {
      EXPECT_THROW(c.Print(), nrw::DatabaseError) << k.nome;
    } else {
      EXPECT_NO_THROW(c.Print()) << k.nome;
      // Band 11 is the receipt's footer; finding one shows that the receipt was printed to its
      // end, not merely that nothing was thrown.
      EXPECT_EQ(c.sink().Count(11), 1) << k.nome;
    }
    // Checked on both paths: a cursor that fails to open must not leave a data set alive either.
    EXPECT_EQ(nrw::LiveDataSetCount(), 0) << k.nome;
  }
}

TEST(HealthPlanBlock, FailureInTheWalkLeavesNothingBehind) {
  MainData data;
  data.Add(Plano("97.09.01", 3));
  ModuleCase c(data);
  SeedCobrancas(c.db());
  c.Set("pPlanoSaude", "2");
  // The seeded charges give two lines under option 2, one per operator, so a failure at the second
  // band 13 comes while the block is still walking the cursor.
  FailingSink falha(c.report(), 13, 2, "page store full");
  EXPECT_THROW_MSG(c.Print(), nrw::ReportError, "page store full");
  // The case object is still in scope here, so the data sets have to be released by the failed
  // print itself, not by the object's destruction.
  EXPECT_EQ(nrw::LiveDataSetCount(), 0);
}

}  // namespace
}  // namespace module_test

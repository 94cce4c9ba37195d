// Alimony beneficiaries block: one block line per beneficiary of the event on
// this receipt, numbered from 1 for every event, with the share and amount.
#include <gtest/gtest.h>

#include "support/module_harness.h"

namespace module_test {
namespace {

Row Pensao(const std::string& estrutura, int tipo_evento, double valor = 450.0) {
  return Evento(kGrupo, 1601, tipo_evento, valor).Set("CodigoEstrut", estrutura);
}

// Beneficiaries of the default employee: two on 97.02.01 (a percentage and
// a fixed amount), one on 97.02.03 and one on 97.02.06, all stored under
// sequence 2 (the receipt of sequence 1); a stray amount under sequence 1
// and one of another contract.
void SeedBeneficiarios(TestDb& db) {
  SeedPensao(db, 1, "Ana Souza", "97.02.01", 1, 30.0);
  SeedPensao(db, 2, "Bruno Lima", "97.02.01", 2, 15.0);
  SeedPensao(db, 3, "Carla Dias", "97.02.03", 1, 12.5);
  SeedPensao(db, 4, "Davi Rocha", "97.02.06", 1, 10.0);
  SeedPensao(db, 1, "Edu Neves", "97.02.01", 1, 50.0, 11);
  SeedBeneficio(db, 1, 2, 300.0);
  SeedBeneficio(db, 2, 2, 150.0);
  SeedBeneficio(db, 3, 2, 1234.5);
  SeedBeneficio(db, 4, 2, 80.0);
  SeedBeneficio(db, 1, 1, 999.0);
  SeedBeneficio(db, 1, 2, 777.0, 11);
}

TEST(AlimonyBlock, LinesByEventAndOption) {
  struct Case {
    const char* nome;
    const char* opcao;
    std::vector<Row> linhas;
    std::vector<std::string> esperado;
  } cases[] = {
      {"deduction", "1", {Pensao("97.02.01", 3)},
       {"1 - Ana Souza|30%||300,00", "2 - Bruno Lima|Vlr fixo||150,00"}},
      {"earning", "1", {Pensao("97.02.01", 1)},
       {"1 - Ana Souza|30%|300,00|", "2 - Bruno Lima|Vlr fixo|150,00|"}},
      {"numbering restarts per event", "1", {Pensao("97.02.01", 3), Pensao("97.02.03", 6)},
       {"1 - Ana Souza|30%||300,00", "2 - Bruno Lima|Vlr fixo||150,00",
        "1 - Carla Dias|12,5%||1.234,50"}},
      {"option off", "0", {Pensao("97.02.01", 3)}, {}},
      {"code outside the five", "1", {Pensao("97.02.06", 3)}, {}},
      {"shorter code", "1", {Pensao("97.02", 3)}, {}},
      {"no beneficiary for the event", "1", {Pensao("97.02.02", 3)}, {}},
  };
  for (const Case& k : cases) {
    MainData data;
    for (const Row& r : k.linhas) data.Add(r);
    ModuleCase c(data);
    SeedBeneficiarios(c.db());
    c.Set("pPensaoJudicial", k.opcao);
    c.Print();
    EXPECT_EQ(Join(BlockLines(c)), Join(k.esperado)) << k.nome;
  }
}

TEST(AlimonyBlock, ReceiptOfSequenceTwoListsTheAmountsStoredUnderThree) {
  MainData data;
  data.Add(Pensao("97.02.01", 3).Set("SEQRECIBOFERIAS", 2));
  ModuleCase c(data);
  SeedBeneficiarios(c.db());
  SeedBeneficio(c.db(), 1, 3, 45.0);
  c.Set("pPensaoJudicial", "1");
  c.Print();
  EXPECT_EQ(Join(BlockLines(c)), "1 - Ana Souza|30%||45,00");
}

TEST(AlimonyBlock, EventLineOfAnAlimonyEventStillPrints) {
  MainData data;
  data.Add(Pensao("97.02.01", 1));
  ModuleCase c(data);
  SeedBeneficiarios(c.db());
  c.Set("pPensaoJudicial", "1");
  c.Print();
  EXPECT_EQ(c.Trail(), "8 9 10 13*2 12*20 11 |");
  const Printed& linha = *c.sink().Bands(10)[0];
  EXPECT_EQ(linha.Var("RCodigoEvento"), "1601");
  EXPECT_FALSE(linha.Enabled("Proventos"));
  EXPECT_FALSE(linha.Enabled("Referencia"));
}

}  // namespace
}  // namespace module_test

// Lookup cursors: the alimony filter from the run's parameters (companies,
// contracts, installments, and both date bounds on the vacation start), and
// a parameter that is no interval never reaching the database.
#include <gtest/gtest.h>

#include "support/module_harness.h"
#include "support/gtest_extra.h"

namespace module_test {
namespace {

// A receipt with one alimony deduction. Its structure code must equal the one SeedAna gives the
// beneficiary, or no block line would match.
MainData ReciboComPensao() {
  MainData data;
  data.Add(Evento(kGrupo, 1601, 3, 300.0).Set("CodigoEstrut", "97.02.01"));
  return data;
}

void SeedAna(TestDb& db) {
  SeedPensao(db, 1, "Ana Souza", "97.02.01", 1, 30.0);
  SeedBeneficio(db, 1, 2, 300.0);
}

// Each case prints the same receipt and counts band 13: one line if the filter keeps Ana's row,
// none if it shuts it out. The case without parameters is the baseline that gives the zero counts
// their meaning, since it shows the seed alone yields a line. Intervals accept blanks, lists and
// ranges: "5, 10" holds contract 10, "2-5" leaves out company 1.
TEST(AlimonyCursor, FilterFromTheRunsParameters) {
  // The receipt's vacation starts on 01/07/2024 and ends on 30/07/2024.
  struct Case {
    const char* nome;
    std::vector<std::pair<const char*, const char*>> parametros;
    int linhas;
  } cases[] = {
      {"no date parameters", {}, 1},
      {"both dates around the start", {{"pDataInicialFerias", "01/07/2024"},
                                       {"pDataFinalFerias", "01/07/2024"}}, 1},
      {"start after the vacation start", {{"pDataInicialFerias", "02/07/2024"}}, 0},
      {"start alone, before", {{"pDataInicialFerias", "30/06/2024"}}, 1},
      // The end parameter bounds the vacation start, not its end.
      {"end alone, within the vacation", {{"pDataFinalFerias", "15/07/2024"}}, 1},
      {"end alone, before the start", {{"pDataFinalFerias", "30/06/2024"}}, 0},
      {"dates that are no dates", {{"pDataInicialFerias", "logo"},
                                   {"pDataFinalFerias", "31/02/2024"}}, 1},
      {"company of the run", {{"pCodigoEmpresa", " 1 "}}, 1},
      {"another company", {{"pCodigoEmpresa", "2-5"}}, 0},
      {"contract of the run", {{"pCodigoFuncContr", "5, 10"}}, 1},
      {"another contract", {{"pCodigoFuncContr", "11"}}, 0},
      // The receipt is installment 1; its amounts are stored under sequence
      // 2. Choosing installments selects the receipts, never the raw keys.
      {"installment of the receipt", {{"pSeqRecibo", "1"}}, 1},
      {"installments around it", {{"pSeqRecibo", " 1-3 "}}, 1},
      {"installment list with it", {{"pSeqRecibo", "4, 1"}}, 1},
      {"the next installment", {{"pSeqRecibo", "2"}}, 0},
      {"installment whose number carries", {{"pSeqRecibo", "9,99"}}, 0},
  };
  for (const Case& k : cases) {
    ModuleCase c(ReciboComPensao());
    SeedAna(c.db());
    c.Set("pPensaoJudicial", "1");
    for (const auto& [nome, valor] : k.parametros) c.Set(nome, valor);
    c.Print();
    EXPECT_EQ(c.sink().Count(13), k.linhas) << k.nome;
  }
}

// Group 7 contains the receipt's company 1, group 8 only company 2. A group that is no number,
// "x", does not end the print but leaves the companies unfiltered, so the line stays.
TEST(AlimonyCursor, CompaniesOfTheCalculationGroup) {
  struct Case {
    const char* grupo;
    int linhas;
  } cases[] = {{"7", 1}, {"8", 0}, {"x", 1}};
  for (const Case& k : cases) {
    ModuleCase c(ReciboComPensao());
    SeedAna(c.db());
    c.db().Exec(
        "INSERT INTO GRUPOCALCULO VALUES (7, 'Sul'), (8, 'Norte');"
        "INSERT INTO GRUPOCALCULOEMPRESA VALUES (7, 1), (8, 2);");
    c.Set("pPensaoJudicial", "1").Set("pCodigoGrupoProc", k.grupo);
    c.Print();
    EXPECT_EQ(c.sink().Count(13), k.linhas) << "group " << k.grupo;
  }
}

// The text begins with a valid number, so a check that stopped at the first digits would let it
// through; the whole text has to be an interval. Each of the three parameters is tried alone, and
// the alimony option is not set here, so the error may not depend on the test turning the block
// on.
TEST(AlimonyCursor, ParameterThatIsNoIntervalEndsThePrintBeforeAnything) {
  for (const char* parametro : {"pCodigoFuncContr", "pCodigoEmpresa", "pSeqRecibo"}) {
    ModuleCase c(ReciboComPensao());
    SeedAna(c.db());
    c.Set(parametro, "1) or (1=1");
    // Caught by hand rather than with a macro because two parts of the message matter: the
    // parameter's name and the rejected text.
    try {
      c.Print();
      FAIL() << parametro << ": printed " << c.Trail();
    } catch (const nrw::ConvertError& e) {
      const std::string mensagem = e.what();
      // With a start position of 0, rfind can match only at the beginning, so the message must
      // open with this prefix.
      EXPECT_EQ(mensagem.rfind("Parameter '" + std::string(parametro) + "': ", 0), 0u)
          << mensagem;
      EXPECT_NE(mensagem.find("1) or (1=1"), std::string::npos) << mensagem;
    }
    // An empty trail means no band at all was printed, not even the header.
    EXPECT_EQ(c.Trail(), "") << parametro;
    EXPECT_EQ(nrw::LiveDataSetCount(), 0) << parametro;
  }
}

TEST(AlimonyBlock, FailureInTheWalkLeavesNothingBehind) {
  MainData data;
  data.Add(Evento(kGrupo, 1601, 3, 450.0).Set("CodigoEstrut", "97.02.01"));
  ModuleCase c(data);
  SeedPensao(c.db(), 1, "Ana Souza", "97.02.01", 1, 30.0);
  // The second beneficiary supplies the second block line, at which the sink fails; the amounts
  // 300 + 150 make up the event's 450.
  SeedPensao(c.db(), 2, "Bruno Lima", "97.02.01", 2, 0.0);
  SeedBeneficio(c.db(), 1, 2, 300.0);
  SeedBeneficio(c.db(), 2, 2, 150.0);
  c.Set("pPensaoJudicial", "1");
  FailingSink falha(c.report(), 13, 2, "page store full");
  EXPECT_THROW_MSG(c.Print(), nrw::ReportError, "page store full");
  // Read while the case object still exists, so the print must have released its data sets on the
  // way out.
  EXPECT_EQ(nrw::LiveDataSetCount(), 0);
}

}  // namespace
}  // namespace module_test

// The lookups of a report that prints one part of a run (the host sets the
// part, "1,2,3[..120]", in the report variable nrwParteDaImpressao): the
// alimony and health-plan cursors read only the part's companies and
// contracts, every receipt of the part keeping its lines, a bound on the
// receipt's own contract included; a part text that is none ends the print
// before anything, naming the variable.
#include <gtest/gtest.h>

#include "support/module_harness.h"
#include "support/gtest_extra.h"

namespace module_test {
namespace {

constexpr const char* kParte = "nrwParteDaImpressao";

// The default receipt (company 1, contract 10) under an alimony event and
// a health-plan event, with one beneficiary and one charge.
MainData ReciboComPensaoEPlano() {
  MainData data;
  data.Add(Evento(kGrupo, 1601, 3, 300.0).Set("CodigoEstrut", "97.02.01"));
  data.Add(Evento(kGrupo, 1501, 3, 280.0).Set("CodigoEstrut", "97.09.01"));
  return data;
}

ModuleCase& Semear(ModuleCase& c) {
  SeedPensao(c.db(), 1, "Ana Souza", "97.02.01", 1, 30.0);
  SeedBeneficio(c.db(), 1, 2, 300.0);
  SeedOperadora(c.db(), 1, "Unimed Sul");
  SeedCobranca(c.db(), Cobranca{1, 1, 1, "01", "Maria José", 100.0});
  return c.Set("pPensaoJudicial", "1").Set("pPlanoSaude", "2");
}

TEST(PartLookups, APartsCursorsKeepTheRowsOfItsContracts) {
  struct Case {
    const char* parte;
    int linhas;  // block lines: the beneficiary and the operator
  } cases[] = {
      {nullptr, 2},        {"1", 2},          {"1[..10]", 2},      {"1[10..]", 2},
      {"1[10..10]", 2},    {"1[3..12]", 2},   {"2,1[9..11]", 2},   {"0,1,2", 2},
      {"1[..9]", 0},       {"1[11..]", 0},    {"2", 0},            {"2[10..10]", 0},
      {"-", 0},            {"1[..4294967296]", 2}, {"1[4294967296..]", 0},  // past 32 bits
  };
  for (const Case& k : cases) {
    ModuleCase c(ReciboComPensaoEPlano());
    Semear(c);
    if (k.parte != nullptr) c.Set(kParte, k.parte);
    c.Print();
    EXPECT_EQ(c.sink().Count(13), k.linhas) << (k.parte ? k.parte : "(no part)");
  }
}

TEST(PartLookups, APartTextThatIsNoneEndsThePrintBeforeAnything) {
  for (const char* parte : {"1[..x]", "1[3]", "1[2..3", "1..3]", "1) or (1=1", ",1", "1,",
                            "1[2..3]]", "[2..3]"}) {
    ModuleCase c(ReciboComPensaoEPlano());
    Semear(c);
    c.Set(kParte, parte);
    try {
      c.Print();
      FAIL() << parte << ": printed " << c.Trail();
    } catch (const nrw::ConvertError& e) {
      const std::string mensagem = e.what();
      EXPECT_EQ(mensagem.rfind("Parameter '" + std::string(kParte) + "': ", 0), 0u) << mensagem;
    }
    EXPECT_EQ(c.Trail(), "") << parte;
    EXPECT_EQ(nrw::LiveDataSetCount(), 0) << parte;
  }
}

}  // namespace
}  // namespace module_test

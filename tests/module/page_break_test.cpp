// A block line that opens a new page: the footer of the full page shows the
// bank-data text (empty with bank data off), never a beneficiary's text, and
// the line prints as line 1 of the new page with its own text.
#include <gtest/gtest.h>

#include "support/module_harness.h"

namespace module_test {
namespace {

constexpr const char* kBanco = "Banco: 341 Agência: 12-5 Conta: 987-0";

struct Quebra {
  const char* nome;
  const char* opcao_plano;     // "pPlanoSaude"
  const char* opcao_pensao;    // "pPensaoJudicial"
  int linhas_antes;            // earning lines before the special event
  const char* estrutura;       // structure code of the special event
  const char* trail;           // with a page capacity of 3 lines
  const char* primeira_linha;  // R0 of the first block line of page 2
};

const Quebra kQuebras[] = {
    {"health-plan heading", "4", "0", 2, "97.09.01", "8 9 10*3 11 | 8 9 13*2 12 11 |",
     "Unimed Sul"},
    {"health-plan beneficiary", "4", "0", 1, "97.09.01", "8 9 10*2 13 11 | 8 9 13 12*2 11 |",
     "  01 Maria José"},
    {"health-plan operator total", "2", "0", 2, "97.09.01", "8 9 10*3 11 | 8 9 13 12*2 11 |",
     "Unimed Sul"},
    {"alimony beneficiary", "1", "1", 2, "97.02.01", "8 9 10*3 11 | 8 9 13 12*2 11 |",
     "1 - Ana Souza"},
};

// Earning lines, the special event (a deduction) and the net total; the
// employee is paid by bank credit.
MainData Recibo(const Quebra& q) {
  MainData data;
  for (int i = 0; i < q.linhas_antes; ++i)
    data.Add(Evento(kGrupo, 1001 + i, 1, 100.0).Set("ModoPgto", 3));
  data.Add(Evento(kGrupo, 1600, 3, 100.0).Set("CodigoEstrut", q.estrutura).Set("ModoPgto", 3));
  data.Add(Total(kGrupo, 5020, 100.0).Set("ModoPgto", 3));
  return data;
}

void Seed(TestDb& db) {
  SeedOperadora(db, 1, "Unimed Sul");
  SeedCobranca(db, {1, 1, 1, "01", "Maria José", 100.0});
  SeedPensao(db, 1, "Ana Souza", "97.02.01", 1, 100.0);
  SeedBeneficio(db, 1, 2, 100.0);
}

TEST(BlockLinePageBreak, FooterShowsBankDataAndTheLineItsOwnText) {
  for (const Quebra& q : kQuebras) {
    for (const char* bancarios : {"0", "1"}) {
      ModuleCase c(Recibo(q));
      Seed(c.db());
      c.Set("pNItens", "3")
          .Set("pPlanoSaude", q.opcao_plano)
          .Set("pPensaoJudicial", q.opcao_pensao)
          .Set("pDadosBancarios", bancarios);
      c.Print();
      const std::string caso = std::string(q.nome) + ", bank data " + bancarios;
      ASSERT_EQ(c.Trail(), q.trail) << caso;

      const std::string banco = std::string(bancarios) == "1" ? kBanco : "";
      auto rodapes = c.sink().Bands(11);
      EXPECT_EQ(rodapes[0]->Var("R0"), banco) << caso << ": footer of the full page";
      EXPECT_EQ(rodapes[1]->Var("R0"), banco) << caso << ": footer of the receipt";

      const Printed* primeira = nullptr;
      for (const Printed* p : c.sink().Bands(13))
        if (p->page == 2) {
          primeira = p;
          break;
        }
      ASSERT_NE(primeira, nullptr) << caso;
      EXPECT_EQ(primeira->Var("R0"), q.primeira_linha) << caso << ": first line of page 2";
    }
  }
}

}  // namespace
}  // namespace module_test

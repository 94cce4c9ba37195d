// The report's state across rows and receipts: one count of the page's lines
// that every line printer and the disregarded-days list share, and footer
// texts that always follow the receipt and totals of the row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/module_harness.h"

namespace module_test {
namespace {

// n disregarded dates of the default receipt, 01/07/2024 on.
void SeedDias(TestDb& db, int n) {
  for (int d = 1; d <= n; ++d)
    db.Insert("RECIBOFERIASDIASDESCON", {{"CODIGOEMPRESA", kEmpresa},
                                         {"CODIGOFUNCCONTR", kContrato},
                                         {"DATAINICIALFERIAS", Date(2024, 7, 1)},
                                         {"SEQRECIBOFERIAS", 2},
                                         {"DATA", Date(2024, 7, d)}});
}

// Eight dates make a heading and two lines: three counted lines on the
// header's page before the first event row.
TEST(PageCount, DisregardedDaysAndEventRowsShareThePage) {
  static const struct {
    const char* name;
    const char* linhas_por_pagina;
    std::vector<int> tipos;  // event types of the rows; 4 takes no line
    const char* trail;
  } kCases[] = {
      {"room for the line", "4", {1}, "8 14 15*2 9 10 11 |"},
      {"page full with the list", "3", {1}, "8 14 15*2 9 11 | 8 9 10 12*2 11 |"},
      {"list past the capacity", "2", {1}, "8 14 15*2 9 11 | 8 9 10 12 11 |"},
      // A row without a line still checks the page: it breaks the over-full
      // page and stands as its first line.
      {"row without a line, page over-full", "2", {4, 1}, "8 14 15*2 9 11 | 8 9 10 11 |"},
      {"row without a line, page full", "3", {4}, "8 14 15*2 9 11 |"},
      {"deductions count as earnings do", "3", {3, 6}, "8 14 15*2 9 11 | 8 9 10*2 12 11 |"},
  };
  for (const auto& c : kCases) {
    MainData rows;
    for (size_t i = 0; i < c.tipos.size(); ++i)
      rows.Add(Evento(kGrupo, 1001 + static_cast<int>(i), c.tipos[i], 100.0));
    ModuleCase caso(rows);
    SeedDias(caso.db(), 8);
    caso.Set("pDiaDesconsiderar", "1").Set("pNItens", c.linhas_por_pagina);
    caso.Print();
    EXPECT_EQ(caso.Trail(), c.trail) << c.name;
  }
}

// Two receipts in one print that differ in a single value the footer shows,
// with the same totals (none): each receipt's footer shows its own value.
TEST(FooterState, EachReceiptsFooterShowsItsOwnTexts) {
  static const struct {
    const char* name;
    const char* coluna;
    nrw::Variant valor_b;
    const char* objeto;
    const char* texto_a;
    const char* texto_b;
  } kCases[] = {
      {"company", "NomeEmpresa", nrw::Variant("Outra Empresa SA"), "Memorando1",
       "Recebi da empresa Comércio Andrade Ltda, ", "Recebi da empresa Outra Empresa SA, "},
      {"installment", "SEQRECIBOFERIAS", nrw::Variant(2), "Memorando1", " parcela 001/001 ",
       " parcela 002/001 "},
      {"installments in all", "TOTALREGISTRO", nrw::Variant(3), "Memorando1",
       " parcela 001/001 ", " parcela 001/003 "},
      {"payment date", "DataPgto", Date(2024, 7, 5), "EtqDataPgto", ", 28 de junho de 2024",
       ", 5 de julho de 2024"},
  };
  for (const auto& c : kCases) {
    for (const char* copias : {"1", "2"}) {
      ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0),
                               Evento("B", 1001, 1, 10.0).Set(c.coluna, c.valor_b)});
      caso.Set("pImpLocalData", "1").Set("pQuantCopia", copias);
      caso.Print();
      const auto rodapes = caso.sink().Bands(11);
      const size_t n = std::string(copias) == "1" ? 1 : 2;
      ASSERT_EQ(rodapes.size(), 2 * n) << c.name << ": " << caso.Trail();
      for (size_t i = 0; i < rodapes.size(); ++i) {
        const std::string esperado = i < n ? c.texto_a : c.texto_b;
        const std::string texto = rodapes[i]->Caption(c.objeto);
        EXPECT_NE(texto.find(esperado), std::string::npos)
            << c.name << ", " << copias << " copies, footer " << i + 1 << ": " << texto;
      }
    }
  }
}

// The same net amount on both receipts, from other earnings and deductions;
// the net arrives first, as the main query gives the total rows.
TEST(FooterState, EveryTotalOfTheReceiptReachesItsFooter) {
  MainData rows;
  rows.Add(Evento("A", 1001, 1, 1000.0)).AddTotais("A", 1000.0, 0.0);
  rows.Add(Evento("B", 1001, 1, 1200.0)).AddTotais("B", 1200.0, 200.0);
  ModuleCase caso(rows);
  caso.Print();
  const auto rodapes = caso.sink().Bands(11);
  ASSERT_EQ(rodapes.size(), 2u) << caso.Trail();
  static const struct {
    const char* proventos;
    const char* desconto;
  } kEsperado[] = {{"1.000,00", "0,00"}, {"1.200,00", "200,00"}};
  for (size_t i = 0; i < 2; ++i) {
    const Printed& r = *rodapes[i];
    EXPECT_EQ(r.Caption("TotProventos"), kEsperado[i].proventos) << "receipt " << i + 1;
    EXPECT_EQ(r.Var("pTotProventos"), kEsperado[i].proventos) << "receipt " << i + 1;
    EXPECT_EQ(r.Caption("TotDesconto"), kEsperado[i].desconto) << "receipt " << i + 1;
    EXPECT_EQ(r.Var("pTotDesconto"), kEsperado[i].desconto) << "receipt " << i + 1;
    EXPECT_EQ(r.Caption("TotLiquido"), "1.000,00") << "receipt " << i + 1;
    EXPECT_EQ(r.Var("pTotLiquidoExtenso"), "mil reais") << "receipt " << i + 1;
    EXPECT_NE(r.Caption("Memorando1").find("R$ 1.000,00, (mil reais)"), std::string::npos)
        << "receipt " << i + 1;
  }
}

}  // namespace
}  // namespace module_test

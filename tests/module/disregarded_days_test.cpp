// Disregarded days list: a heading and lines of up to seven dates between the
// header band and the band that opens the event list, counted on the page.
#include <gtest/gtest.h>

#include "support/module_harness.h"
#include "support/gtest_extra.h"

namespace module_test {
namespace {

void SeedDia(TestDb& db, nrw::Variant data, int seq = 2, int contrato = kContrato,
             nrw::Variant inicio_ferias = Date(2024, 7, 1)) {
  db.Insert("RECIBOFERIASDIASDESCON", {{"CODIGOEMPRESA", kEmpresa},
                                       {"CODIGOFUNCCONTR", contrato},
                                       {"DATAINICIALFERIAS", inicio_ferias},
                                       {"SEQRECIBOFERIAS", seq},
                                       {"DATA", data}});
}

// The dates of the cases below as the list shows them, 01/07/2024 on.
const char* const kJulho[] = {"01/07/2024", "02/07/2024", "03/07/2024", "04/07/2024",
                              "05/07/2024", "06/07/2024", "07/07/2024", "08/07/2024",
                              "09/07/2024", "10/07/2024", "11/07/2024", "12/07/2024",
                              "13/07/2024", "14/07/2024", "15/07/2024"};

std::vector<std::string> Slots(const Printed& linha) {
  std::vector<std::string> out;
  for (int i = 1; i <= 7; ++i) out.push_back(linha.Var("DiaDesconsiderar" + std::to_string(i)));
  return out;
}

TEST(DisregardedDays, HeadingAndLinesOfSevenDatesCountedOnThePage) {
  struct Case {
    const char* opcao;
    int dias;
    const char* trail;  // one event line, then filler up to 23 counted lines
  } cases[] = {
      {"0", 3, "8 9 10 12*22 11 |"},
      {"1", 0, "8 9 10 12*22 11 |"},
      {"1", 3, "8 14 15 9 10 12*20 11 |"},
      {"1", 7, "8 14 15 9 10 12*20 11 |"},
      {"1", 8, "8 14 15*2 9 10 12*19 11 |"},
      {"1", 15, "8 14 15*3 9 10 12*18 11 |"},
  };
  for (const Case& k : cases) {
    MainData data;
    data.Add(Evento(kGrupo, 1001, 1, 1000.0));
    ModuleCase c(data);
    // Stored out of order; the list is in ascending order of date.
    for (int d = k.dias; d >= 1; --d) SeedDia(c.db(), Date(2024, 7, d));
    // Not listed: another sequence, another vacation, another contract.
    SeedDia(c.db(), Date(2024, 7, 28), 1);
    SeedDia(c.db(), Date(2024, 8, 28), 2, kContrato, Date(2024, 8, 1));
    SeedDia(c.db(), Date(2024, 7, 29), 2, 11);
    c.Set("pDiaDesconsiderar", k.opcao);
    c.Print();
    EXPECT_EQ(c.Trail(), k.trail) << "option " << k.opcao << ", " << k.dias << " dates";

    auto linhas = c.sink().Bands(15);
    std::vector<std::string> esperado;
    for (size_t l = 0; l < linhas.size(); ++l) {
      esperado.clear();
      for (int i = 1; i <= 7; ++i) {
        const int dia = static_cast<int>(l) * 7 + i;
        esperado.push_back(dia <= k.dias ? kJulho[dia - 1] : "");
      }
      EXPECT_EQ(Slots(*linhas[l]), esperado) << k.dias << " dates, line " << l + 1;
    }
  }
}

TEST(DisregardedDays, ThreeDatesFillThreeSlots) {
  ModuleCase c(MainData{Evento(kGrupo, 1001, 1, 1000.0)});
  for (int d : {9, 3, 17}) SeedDia(c.db(), Date(2024, 7, d));
  c.Set("pDiaDesconsiderar", "1");
  c.Print();
  auto linhas = c.sink().Bands(15);
  ASSERT_EQ(linhas.size(), 1u) << c.Trail();
  EXPECT_EQ(Slots(*linhas[0]),
            (std::vector<std::string>{"03/07/2024", "09/07/2024", "17/07/2024", "", "", "", ""}));
}

TEST(DisregardedDays, EveryReceiptListsItsOwnDates) {
  MainData data;
  data.Add(Evento("A", 1001, 1, 1000.0)).Add(Evento("B", 1001, 1, 1000.0).Set("CodigoFuncContr", 11));
  ModuleCase c(data);
  for (int d = 1; d <= 9; ++d) SeedDia(c.db(), Date(2024, 7, d));
  SeedDia(c.db(), Date(2024, 7, 20), 2, 11);
  c.Set("pDiaDesconsiderar", "1");
  c.Print();
  EXPECT_EQ(c.Trail(), "8 14 15*2 9 10 12*19 11 | 8 14 15 9 10 12*20 11 |");
  auto linhas = c.sink().Bands(15);
  ASSERT_EQ(linhas.size(), 3u);
  // The second receipt's slots 2 to 7 are emptied, not left from the first.
  EXPECT_EQ(Slots(*linhas[2]),
            (std::vector<std::string>{"20/07/2024", "", "", "", "", "", ""}));
  EXPECT_EQ(nrw::LiveDataSetCount(), 0);
}

TEST(DisregardedDays, CursorIsFreedWhenALinePrintFails) {
  ModuleCase c(MainData{Evento(kGrupo, 1001, 1, 1000.0)});
  for (int d = 1; d <= 9; ++d) SeedDia(c.db(), Date(2024, 7, d));
  c.Set("pDiaDesconsiderar", "1");
  FailingSink falha(c.report(), 15, 1, "page store full");
  EXPECT_THROW_MSG(c.Print(), nrw::ReportError, "page store full");
  EXPECT_EQ(nrw::LiveDataSetCount(), 0);
}

}  // namespace
}  // namespace module_test

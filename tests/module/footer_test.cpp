// The foot of the receipt: totals, amount in words, declaration, place and
// date, and the page-overflow step.
#include <gtest/gtest.h>

#include <string>

#include "nrw/format_settings.h"
#include "support/module_harness.h"

namespace {

using module_test::Evento;
using module_test::MainData;
using module_test::ModuleCase;
using module_test::Printed;
using module_test::Total;

// The last footer carries the real totals; footers of earlier, full pages show masks. An empty
// list throws with the trail, because back() on it would be undefined.
const Printed& UltimoRodape(const ModuleCase& caso) {
  const auto rodapes = caso.sink().Bands(11);
  if (rodapes.empty()) throw std::runtime_error("no footer: " + caso.Trail());
  return *rodapes.back();
}

TEST(Footer, TotalsComeFromTheTotalRowsAndAreReplaced) {
  struct Totais {
    int codigo;
    double valor;
  };
  // Code 5021 sets the earnings and 5022 adds to them, so order matters: 1000 then 250 gives
  // 1.250,00, but 250 then 1000 leaves 1.000,00. Code 5020 is the net and 5023 the deductions; a
  // repeated 5020 replaces the first. The net is not worked out from the others: with earnings of
  // 1.250,00 and no 5020 row it stays at 0,00.
  static const struct {
    const char* name;
    std::vector<Totais> rows;
    const char* proventos;
    const char* desconto;
    const char* liquido;
  } kCases[] = {
      {"both earnings totals", {{5021, 1000.0}, {5022, 250.0}}, "1.250,00", "0,00", "0,00"},
      {"5022 before 5021", {{5022, 250.0}, {5021, 1000.0}}, "1.000,00", "0,00", "0,00"},
      {"deductions and net", {{5020, 1234.56}, {5021, 1500.0}, {5023, 265.44}},
       "1.500,00", "265,44", "1.234,56"},
      {"second row replaces", {{5020, 10.0}, {5020, 20.0}}, "0,00", "0,00", "20,00"},
      {"no total rows", {}, "0,00", "0,00", "0,00"},
      {"unknown total code", {{5030, 99.0}}, "0,00", "0,00", "0,00"},
  };
  for (const auto& c : kCases) {
    // The 77,00 of this line appears in no expected total, which shows that the footer does not
    // add up the event lines.
    MainData rows{Evento("A", 1001, 3, 77.0)};  // a deduction without 5023
    for (const Totais& t : c.rows) rows.Add(Total("A", t.codigo, t.valor));
    ModuleCase caso(rows);
    caso.Print();
    const Printed& rodape = UltimoRodape(caso);
    // A total goes out twice, as the caption of a label and as a report variable; the two must
    // agree.
    EXPECT_EQ(rodape.Caption("TotProventos"), c.proventos) << c.name;
    EXPECT_EQ(rodape.Var("pTotProventos"), c.proventos) << c.name;
    EXPECT_EQ(rodape.Caption("TotDesconto"), c.desconto) << c.name;
    EXPECT_EQ(rodape.Var("pTotDesconto"), c.desconto) << c.name;
    EXPECT_EQ(rodape.Caption("TotLiquido"), c.liquido) << c.name;
    EXPECT_EQ(rodape.Var("pTotLiquido"), c.liquido) << c.name;
    EXPECT_EQ(rodape.Var("pValorLiquido"), c.liquido) << c.name;
  }
}

TEST(Footer, NetAmountParameterIsSetOnlyWhenTheReportHasIt) {
  auto def = module_test::FixtureDefinitionJson();
  module_test::DropParameter(def, "pValorLiquido");
  ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0), Total("A", 5020, 10.0)}, def);
  caso.Print();
  EXPECT_EQ(UltimoRodape(caso).Var("pTotLiquido"), "10,00");
  EXPECT_EQ(UltimoRodape(caso).Var("pValorLiquido"), "<none>");
}

TEST(Footer, DeclarationNamesCompanyAmountWordsAndInstallment) {
  // The installment gets a fixed "00" in front and is not padded to a width: 2 of 3 becomes
  // 002/003, but 12 of 12 becomes 0012/0012.
  static const struct {
    int seq, total;
    const char* parcela;
  } kCases[] = {{2, 3, "002/003"}, {1, 2, "001/002"}, {12, 12, "0012/0012"}};
  for (const auto& c : kCases) {
    MainData rows;
    // Both rows carry the installment numbers, so the declaration is the same whichever row is
    // current when the footer prints.
    for (auto row : {Evento("A", 1001, 1, 2000.0), Total("A", 5020, 1234.56)})
      rows.Add(row.Set("SEQRECIBOFERIAS", c.seq).Set("TOTALREGISTRO", c.total));
    ModuleCase caso(rows);
    caso.Print();
    const std::string palavras =
        "mil duzentos e trinta e quatro reais e cinquenta e seis centavos";
    const std::string esperado =
        "Recebi da empresa Comércio Andrade Ltda, a importância líquida de R$ "
        "1.234,56, (" + palavras + "), correspondente ao pagamento líquido da parcela " +
        c.parcela +
        " das Férias, acima detalhada, gozadas de acordo com a descrição acima e "
        "correspondente aviso de férias. Para clareza e documento, firmo o presente "
        "recibo dando plena e geral quitação desta parcela.";
    EXPECT_EQ(UltimoRodape(caso).Caption("Memorando1"), esperado) << c.parcela;
    EXPECT_EQ(UltimoRodape(caso).Var("pTotLiquidoExtenso"), palavras) << c.parcela;
  }
}

TEST(Footer, AmountInWordsIsLowerCase) {
  // The cases cover the singular "real", the "de" that a round million takes before "reais", and
  // cents, which are left out when they are zero.
  static const struct {
    double valor;
    const char* extenso;
  } kCases[] = {
      {1.0, "um real"},
      {1000000.0, "um milhão de reais"},
      {2623.5, "dois mil seiscentos e vinte e três reais e cinquenta centavos"},
  };
  for (const auto& c : kCases) {
    ModuleCase caso(MainData{Evento("A", 1001, 1, c.valor), Total("A", 5020, c.valor)});
    caso.Print();
    EXPECT_EQ(UltimoRodape(caso).Var("pTotLiquidoExtenso"), c.extenso) << c.valor;
  }
}

TEST(Footer, PlaceAndDateFollowTheOption) {
  // Option "0" leaves blanks for both place and date, "1" fills in both, "2" fills in the city but
  // leaves the date to be written by hand, and "3" touches neither label.
  static const struct {
    const char* option;
    const char* cidade;
    const char* data;
  } kCases[] = {
      {"0", "____________________________", " ,____/____/_______. "},
      {"1", "Campinas", ", 5 de julho de 2024"},
      {"2", "Campinas", " ,____/____/_______."},
      {"3", "cidade da definição", "data da definição"},
  };
  auto def = module_test::FixtureDefinitionJson();
  // Distinct captions in the definition make option "3" testable, as untouched labels show these
  // texts. The loop must take references, or the edits would be lost with the copies.
  for (auto& o : def.at("objects")) {
    if (o.at("name") == "EtqNomeCidade") o["caption"] = "cidade da definição";
    if (o.at("name") == "EtqDataPgto") o["caption"] = "data da definição";
  }
  for (const auto& c : kCases) {
    ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0).Set("DataPgto", module_test::Date(2024, 7, 5))},
                    def);
    caso.Set("pImpLocalData", c.option);
    caso.Print();
    EXPECT_EQ(UltimoRodape(caso).Caption("EtqNomeCidade"), c.cidade) << c.option;
    EXPECT_EQ(UltimoRodape(caso).Caption("EtqDataPgto"), c.data) << c.option;
  }
  // The two blank dates differ by one trailing space, which is easy to lose in an edit of the
  // table. The lengths pin them: 21 with the space, 20 without.
  EXPECT_EQ(std::string(kCases[0].cidade).size(), 28u);
  EXPECT_EQ(std::string(kCases[0].data).size(), 21u);
  EXPECT_EQ(std::string(kCases[2].data).size(), 20u);
}

TEST(Footer, PaymentDateIsWrittenOutInTheLocale) {
  // The day has no leading zero, and the month name is in lower case with its accent.
  static const struct {
    int y, m, d;
    const char* data;
  } kCases[] = {
      {2024, 7, 5, ", 5 de julho de 2024"},
      {2023, 3, 15, ", 15 de março de 2023"},
      {2025, 12, 31, ", 31 de dezembro de 2025"},
  };
  for (const auto& c : kCases) {
    ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0).Set("DataPgto", module_test::Date(c.y, c.m, c.d))});
    caso.Set("pImpLocalData", "1");
    caso.Print();
    EXPECT_EQ(UltimoRodape(caso).Caption("EtqDataPgto"), c.data);
  }
}

// The same payment date printed again after the run's locale changed takes
// the new month names (the footer keeps the last date text it wrote).
TEST(Footer, PaymentDateFollowsALocaleChangedBetweenPrints) {
  // Going to en_US and back prints the same date three times. A kept text compared by date alone
  // would still say "julho" in the second case or "July" in the third. The "de" words are fixed;
  // the month name alone follows the locale.
  static const struct {
    const char* locale;
    const char* data;
  } kCases[] = {
      {"pt_BR", ", 5 de julho de 2024"},
      {"en_US", ", 5 de July de 2024"},
      {"pt_BR", ", 5 de julho de 2024"},
  };
  for (const auto& c : kCases) {
    nrw::SetFormatSettings(nrw::FormatSettings::ForLocale(c.locale));
    ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0).Set("DataPgto", module_test::Date(2024, 7, 5))});
    caso.Set("pImpLocalData", "1");
    caso.Print();
    EXPECT_EQ(UltimoRodape(caso).Caption("EtqDataPgto"), c.data) << c.locale;
  }
  // The format settings outlast the case, and other tests expect Portuguese months, so they are
  // put back. The EXPECT above does not end the test on failure, so this line is still reached.
  nrw::SetFormatSettings(nrw::FormatSettings::PtBR());
}

// A receipt of 30 counted lines on pages of 23.
TEST(Footer, FullPageShowsMaskedTotalsAndTheNextPageTheRealOnes) {
  MainData rows;
  rows.AddEventos("A", 30).AddTotais("A", 3000.0, 120.0);
  ModuleCase caso(rows);
  caso.Set("pNItens", "23");
  caso.Print();
  // 23 lines fill page 1; the remaining 7 and 16 blank lines make up the 23 of page 2.
  EXPECT_EQ(caso.Trail(), "8 9 10*23 11 | 8 9 10*7 12*16 11 |");
  const auto rodapes = caso.sink().Bands(11);
  ASSERT_EQ(rodapes.size(), 2u);
  const Printed& cheio = *rodapes[0];
  // A page that the receipt runs past must not show amounts that could be taken for its totals.
  for (const char* nome : {"TotProventos", "TotDesconto", "TotLiquido"})
    EXPECT_EQ(cheio.Caption(nome), "********") << nome;
  for (const char* nome : {"pTotLiquido", "pTotProventos", "pTotDesconto"})
    EXPECT_EQ(cheio.Var(nome), "********") << nome;
  EXPECT_TRUE(cheio.Enabled("Etiqueta38"));
  EXPECT_FALSE(cheio.Enabled("Memorando1"));
  EXPECT_FALSE(cheio.Enabled("etqSimulacao"));
  EXPECT_EQ(cheio.page, 1);

  const Printed& final = *rodapes[1];
  EXPECT_EQ(final.page, 2);
  EXPECT_EQ(final.Caption("TotProventos"), "3.000,00");
  EXPECT_EQ(final.Caption("TotDesconto"), "120,00");
  // The net total is 3000 - 120 = 2880, and it appears on the page where the receipt ends.
  EXPECT_EQ(final.Caption("TotLiquido"), "2.880,00");
  EXPECT_EQ(final.Var("pTotLiquido"), "2.880,00");
  // The switches set for the full page have to be turned back, or the last page would keep the
  // continuation label and lose the declaration.
  EXPECT_FALSE(final.Enabled("Etiqueta38"));
  EXPECT_TRUE(final.Enabled("Memorando1"));
}

// A simulation run closes a full page as a normal run does: the footer with
// masked totals and the continuation label, the simulation label in place of
// the declaration; never the disregarded-days heading.
TEST(Footer, SimulationPageBreakEndsWithTheFooterAndTheSimulationLabel) {
  static const struct {
    const char* simulacao;
    const char* trail;
    int secao;          // the band that closes the full page
    const char* r0;     // "R0" in that band
  } kCases[] = {
      {"1", "8 9 10*23 11 | 8 9 10 12*22 11 |", 11, ""},
      {"0", "8 9 10*23 11 | 8 9 10 12*22 11 |", 11, ""},
  };
  for (const auto& c : kCases) {
    MainData rows;
    // 24 lines are one more than a page holds, the smallest receipt that breaks.
    rows.AddEventos("A", 24);
    ModuleCase caso(rows);
    // A malformed bank-data option leaves "R0" as it was: no bank data.
    caso.Set("pSimulacao", c.simulacao).Set("pDadosBancarios", "-").Set("R0", "antes");
    caso.Print();
    EXPECT_EQ(caso.Trail(), c.trail) << c.simulacao;
    EXPECT_EQ(caso.sink().Count(14), 0) << c.simulacao;
    const auto bandas = caso.sink().Bands(c.secao);
    ASSERT_FALSE(bandas.empty()) << c.simulacao;
    // The first band of that section is the one that closes page 1; the later one belongs to the
    // last page.
    const Printed& cheio = *bandas[0];
    EXPECT_EQ(cheio.page, 1) << c.simulacao;
    EXPECT_EQ(cheio.Var("R0"), c.r0) << c.simulacao;
    // The simulation label follows the option, while the declaration is off in both cases because
    // the page is full.
    EXPECT_EQ(cheio.Enabled("etqSimulacao"), std::string(c.simulacao) == "1");
    EXPECT_FALSE(cheio.Enabled("Memorando1")) << c.simulacao;
    EXPECT_TRUE(cheio.Enabled("Etiqueta38")) << c.simulacao;
    EXPECT_EQ(cheio.Var("pTotLiquido"), "********") << c.simulacao;
  }
}

}  // namespace

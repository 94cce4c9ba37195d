// Receipt header: bank-data text, when the header prints, the periods and
// labels, the return-date switches and the base-salary text.
#include <gtest/gtest.h>

#include "support/module_harness.h"

namespace module_test {
namespace {

// Applies column values to every row of a one-receipt data set.
MainData ReciboCom(const std::vector<std::pair<std::string, nrw::Variant>>& colunas) {
  // Both rows get the same values, so a result read at the header does not change when the total
  // row is reached. The columns are set before the rows are added to the data set.
  Row evento = Evento(kGrupo, 1001, 1, 1000.0);
  Row total = Total(kGrupo, 5020, 1000.0);
  for (const auto& [nome, valor] : colunas) {
    evento.Set(nome, valor);
    total.Set(nome, valor);
  }
  MainData data;
  data.Add(evento).Add(total);
  return data;
}

// Returns the first header band; with several receipts or copies, read the list of bands directly.
// A missing band throws with the trail.
const Printed& Cabecalho(const ModuleCase& c) {
  auto bands = c.sink().Bands(8);
  if (bands.empty()) throw std::runtime_error("no header band: " + c.Trail());
  return *bands.front();
}

TEST(ReceiptHeader, BankDataTextFollowsOptionAndPaymentMode) {
  // The text needs the option on and payment mode 3. Mode 1 clears it, and an empty check digit
  // leaves the dash in place: "12-".
  struct Case {
    const char* opcao;
    int modo;
    const char* digito_agencia;
    const char* esperado;
  } cases[] = {
      {"1", 3, "5", "Banco: 341 Agência: 12-5 Conta: 987-0"},
      {"1", 3, "", "Banco: 341 Agência: 12- Conta: 987-0"},
      {"1", 1, "5", ""},
      // Off through a text that is no number: the driver leaves "R0" alone too.
      {"não", 3, "5", "texto anterior"},
  };
  for (const Case& k : cases) {
    ModuleCase c(ReciboCom({{"ModoPgto", k.modo}, {"DigitoAgencia", k.digito_agencia}}));
    // The earlier text in R0 separates two outcomes that would otherwise look alike: cleared to
    // empty, and left alone.
    c.Set("pDadosBancarios", k.opcao).Set("R0", "texto anterior");
    c.Print();
    EXPECT_EQ(Cabecalho(c).Var("R0"), k.esperado)
        << "option " << k.opcao << ", mode " << k.modo << ", digit '" << k.digito_agencia << "'";
  }
}

TEST(ReceiptHeader, BankDataTextIsSetOnEveryRow) {
  // The second row of the receipt pays by another mode: its text replaces
  // the first row's before the footer prints.
  MainData data;
  // Mode 3 on the event row and mode 1 on the total row: the header shows the bank text, and by
  // the time the footer prints the second row has emptied it.
  data.Add(Evento(kGrupo, 1001, 1, 1000.0).Set("ModoPgto", 3))
      .Add(Total(kGrupo, 5020, 1000.0).Set("ModoPgto", 1));
  ModuleCase c(data);
  c.Set("pDadosBancarios", "1");
  c.Print();
  EXPECT_EQ(Cabecalho(c).Var("R0"), "Banco: 341 Agência: 12-5 Conta: 987-0");
  ASSERT_EQ(c.sink().Count(11), 1);
  EXPECT_EQ(c.sink().Bands(11)[0]->Var("R0"), "");
}

TEST(ReceiptHeader, PrintsOncePerReceiptAndPerCopy) {
  // Headers equal receipts times copies, so 2 receipts in 2 copies give 4.
  struct Case {
    int recibos;
    const char* copias;
    int cabecalhos;
  } cases[] = {{1, "1", 1}, {1, "2", 2}, {2, "2", 4}};
  for (const Case& k : cases) {
    MainData data;
    for (int r = 0; r < k.recibos; ++r) {
      // A group of its own makes each pass a separate receipt. Each receipt has two event rows and
      // a total row, so a header printed per row would push the count too high.
      const std::string grupo = "G" + std::to_string(r);
      data.AddEventos(grupo, 2).Add(Total(grupo, 5020, 200.0));
    }
    ModuleCase c(data);
    c.Set("pQuantCopia", k.copias);
    c.Print();
    EXPECT_EQ(c.sink().Count(8), k.cabecalhos) << k.recibos << " receipts, " << k.copias
                                               << " copies: " << c.Trail();
    EXPECT_EQ(c.sink().Count(9), k.cabecalhos) << c.Trail();
  }
}

// Contract type 5 gets the recess label whatever the bonus option says; type 1 runs through the
// same options as the control.
TEST(ReceiptHeader, VacationLabelOfAnIntern) {
  for (const char* opcao : {"1", "0"}) {
    ModuleCase intern(ReciboCom({{"CodigoTipoContr", 5}}));
    intern.Set("pImprimeAbono", opcao);
    intern.Print();
    EXPECT_EQ(Cabecalho(intern).Var("pDiasFerias"), "Dias Recesso") << "option " << opcao;

    ModuleCase other(ReciboCom({{"CodigoTipoContr", 1}}));
    other.Set("pImprimeAbono", opcao);
    other.Print();
    EXPECT_EQ(Cabecalho(other).Var("pDiasFerias"), "Dias Férias") << "option " << opcao;
  }
}

// The period variables and switches of the header band, for the bonus
// option and the row's days and dates.
struct Periodo {
  const char* nome;
  const char* opcao;
  double dias_ferias, dias_abono_linha;
  // An empty Variant stands for a row without a bonus date.
  nrw::Variant data_abono;
  // Expected.
  const char* data_inicial;
  const char* inicio_ferias;
  const char* fim_ferias;
  const char* periodo_abono;
  // Day counts have two decimals when above zero, but zero is shown as a bare "0".
  const char* r_dias_ferias;
  const char* dias_abono;
  const char* abono1;
  // In order: the label of the start, the label of the vacation, the label of the bonus period,
  // and the return date, whose label and field go together.
  bool etiqueta18, etiqueta16, etiqueta50, retorno;
};

TEST(ReceiptHeader, PeriodsAndBonus) {
  // With the option on, the bonus is cut out of the 30 days: 10 days from 1 July cover 1 to 10,
  // and the 20 vacation days run from 11 to 30; a bonus from the 21st leaves 1 to 20. With the
  // option off, both are shown as one period, 1 to 30. For 10.5 bonus days, 11 are taken: 1 to 11,
  // then 19 vacation days from 12 to 30. Without vacation days the start reads "Abono Pecuniário",
  // except when the option is off and there is no bonus either.
  const Periodo cases[] = {
      {"bonus only, option on", "1", 0, 10, Date(2024, 7, 1), "Abono Pecuniário", "", "",
       "01/07/2024 à 10/07/2024", "0", "10,00", "Dias Abono", true, false, true, false},
      {"bonus first, option on", "1", 20, 10, Date(2024, 7, 1), "11/07/2024", "11/07/2024",
       "30/07/2024", "01/07/2024 à 10/07/2024", "20,00", "10,00", "Dias Abono", true, true,
       true, true},
      {"bonus last, option on", "1", 20, 10, Date(2024, 7, 21), "01/07/2024", "01/07/2024",
       "20/07/2024", "21/07/2024 à 30/07/2024", "20,00", "10,00", "Dias Abono", true, true,
       true, true},
      {"bonus first, option off", "0", 20, 10, Date(2024, 7, 1), "01/07/2024", "01/07/2024",
       "30/07/2024", "", "20,00", "10,00", "Dias Abono", true, true, false, true},
      {"bonus last, option off", "0", 20, 10, Date(2024, 7, 21), "01/07/2024", "01/07/2024",
       "30/07/2024", "", "20,00", "10,00", "Dias Abono", true, true, false, true},
      {"bonus only, option off", "0", 0, 10, Date(2024, 7, 1), "Abono Pecuniário", "", "", "",
       "0", "10,00", "Dias Abono", true, false, false, false},
      {"neither, option off", "0", 0, 0, nrw::Variant(), "", "", "", "", "0", "0",
       "Dias Abono", false, false, false, false},
      {"neither, option on", "1", 0, 0, nrw::Variant(), "Abono Pecuniário", "", "", "", "0",
       "0", "Dias Abono", true, false, false, false},
      {"vacation only, option on", "1", 30, 0, nrw::Variant(), "01/07/2024", "01/07/2024",
       "30/07/2024", "", "30,00", "0", "Dias Abono", true, true, false, true},
      // Half a bonus day counts as a whole one: the bonus covers 11 days.
      {"10.5 bonus days last", "1", 19, 10.5, Date(2024, 7, 20), "01/07/2024", "01/07/2024",
       "19/07/2024", "20/07/2024 à 30/07/2024", "19,00", "10,50", "Dias Abono", true, true,
       true, true},
      {"10.5 bonus days first", "1", 19, 10.5, Date(2024, 7, 1), "12/07/2024", "12/07/2024",
       "30/07/2024", "01/07/2024 à 11/07/2024", "19,00", "10,50", "Dias Abono", true, true,
       true, true},
  };
  for (const Periodo& k : cases) {
    ModuleCase c(ReciboCom({{"DiasFerias", k.dias_ferias},
                            {"DiasAbono", k.dias_abono_linha},
                            {"DataAbono", k.data_abono}}));
    c.Set("pImprimeAbono", k.opcao);
    c.Print();
    const Printed& h = Cabecalho(c);
    EXPECT_EQ(h.Var("pDataInicial"), k.data_inicial) << k.nome;
    EXPECT_EQ(h.Var("pDataInicialFerias"), k.inicio_ferias) << k.nome;
    EXPECT_EQ(h.Var("pDataFinalFerias"), k.fim_ferias) << k.nome;
    EXPECT_EQ(h.Var("pDataAbono"), k.periodo_abono) << k.nome;
    EXPECT_EQ(h.Var("RDiasFerias"), k.r_dias_ferias) << k.nome;
    EXPECT_EQ(h.Var("pDiasAbono"), k.dias_abono) << k.nome;
    EXPECT_EQ(h.Var("pAbono1"), k.abono1) << k.nome;
    EXPECT_EQ(h.Enabled("Etiqueta18"), k.etiqueta18) << k.nome;
    EXPECT_EQ(h.Enabled("Etiqueta16"), k.etiqueta16) << k.nome;
    EXPECT_EQ(h.Enabled("Etiqueta50"), k.etiqueta50) << k.nome;
    EXPECT_EQ(h.Enabled("Etiqueta22"), k.retorno) << k.nome;
    EXPECT_EQ(h.Enabled("Step_1.DataRetornoFerias"), k.retorno) << k.nome;
  }
}

TEST(ReceiptHeader, SwitchesOfOneReceiptDoNotCarryOverToTheNext) {
  // A bonus-only receipt hides the vacation label; the next receipt, with
  // vacation days, shows it again.
  MainData data;
  // The order matters: the bonus-only receipt comes first, so that its hidden label and its text
  // in place of a start date are there to be carried over.
  data.Add(Evento("A", 1001, 1, 100.0).Set("DiasFerias", 0.0).Set("DiasAbono", 10.0)
               .Set("DataAbono", Date(2024, 7, 1)))
      .Add(Evento("B", 1001, 1, 100.0));
  ModuleCase c(data);
  c.Print();
  auto h = c.sink().Bands(8);
  ASSERT_EQ(h.size(), 2u) << c.Trail();
  EXPECT_FALSE(h[0]->Enabled("Etiqueta16"));
  EXPECT_TRUE(h[1]->Enabled("Etiqueta16"));
  // The start must be a date again and the bonus period empty, so the header has to write these
  // variables even when the receipt has no bonus.
  EXPECT_EQ(h[1]->Var("pDataInicial"), "01/07/2024");
  EXPECT_EQ(h[1]->Var("pDataAbono"), "");
}

TEST(ReceiptHeader, ReturnDateSwitches) {
  // "0" hides the return date, while an empty option counts as on. Without vacation days there is
  // nothing to return from, so it is hidden even with "1".
  struct Case {
    const char* exibir;
    double dias_ferias;
    bool visivel;
  } cases[] = {{"0", 30, false}, {"1", 30, true}, {"", 30, true}, {"1", 0, false}};
  for (const Case& k : cases) {
    // The case with no vacation days is given 10 bonus days, which makes it a bonus-only receipt
    // and not an empty one.
    ModuleCase c(ReciboCom({{"DiasFerias", k.dias_ferias},
                            {"DiasAbono", k.dias_ferias == 0 ? 10.0 : 0.0},
                            {"DataAbono", Date(2024, 7, 1)}}));
    c.Set("pExibirDataRetorno", k.exibir);
    c.Print();
    const Printed& h = Cabecalho(c);
    EXPECT_EQ(h.Enabled("Etiqueta22"), k.visivel) << "'" << k.exibir << "', " << k.dias_ferias;
    EXPECT_EQ(h.Enabled("Step_1.DataRetornoFerias"), k.visivel)
        << "'" << k.exibir << "', " << k.dias_ferias;
  }
}

TEST(ReceiptHeader, BaseSalaryTextByCalculationForm) {
  // Form 2 prints a mark in place of the amount. A data set without the column is accepted and
  // treated like form 1.
  struct Case {
    const char* nome;
    bool com_coluna;
    int forma;
    std::string esperado;
  } cases[] = {
      {"form 2", true, 2, "-- * --"},
      // The amount mask's text, right-justified in its 17 places.
      {"form 1", true, 1, "         2.500,00"},
      {"no column", false, 0, "         2.500,00"},
  };
  for (const Case& k : cases) {
    MainData data = ReciboCom({{"FormaCalculo", k.forma}});
    // Removing the column is not the same as giving it the value 0: here the field does not exist
    // when the header asks for it.
    if (!k.com_coluna) data.Without("FormaCalculo");
    ModuleCase c(data);
    // The stored salary is the same in all three cases, so the mark under form 2 hides a real
    // amount and does not come from a missing one.
    SeedRecibo(c.db(), Date(2024, 7, 1), 1, 30, 0, 2500.0);
    c.Print();
    EXPECT_EQ(Cabecalho(c).Var("pSalarioBase"), k.esperado) << k.nome;
  }
}

}  // namespace
}  // namespace module_test

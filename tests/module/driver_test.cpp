// The print driver: receipts, copies, filler lines, footer, progress, stop
// requests, bank-data option and the request's dates.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "nrw/data_services.h"
#include "nrw/payroll.h"
#include "support/module_harness.h"

namespace {

using module_test::Evento;
using module_test::MainData;
using module_test::ModuleCase;
using module_test::Printed;
using module_test::Total;

// With no rows there is no band, no page end and no progress call, and the three date parameters
// still hold the request's values afterwards.
TEST(Driver, EmptyDataSetPrintsNothingAndPutsTheDatesBack) {
  ModuleCase caso(MainData{});
  caso.Set("pDataInicial", "01/07/2023");
  caso.Set("pDataInicialFerias", "01/07/2024");
  caso.Set("pDataFinalFerias", "31/07/2024");
  caso.Print();
  EXPECT_EQ(caso.Trail(), "");
  EXPECT_TRUE(caso.progress().empty());
  EXPECT_EQ(caso.Get("pDataInicial"), "01/07/2023");
  EXPECT_EQ(caso.Get("pDataInicialFerias"), "01/07/2024");
  EXPECT_EQ(caso.Get("pDataFinalFerias"), "31/07/2024");
}

// In a trail the numbers are the bands in print order, n*k is band n printed k times and | is a
// page end. Here 8 is the header, 10 an event line, 12 a filler line and 11 the footer; 3 event
// lines and 20 fillers make 23.
TEST(Driver, OneReceiptHasHeaderLinesFillerFooterAndPageEnd) {
  MainData rows;
  rows.AddEventos("A", 3).AddTotais("A", 300.0, 0.0);
  ModuleCase caso(rows);
  caso.Print();
  EXPECT_EQ(caso.Trail(), "8 9 10*3 12*20 11 |");
  std::vector<std::pair<int, int>> esperado;
  // Progress counts data rows, not printed lines: 3 event rows and the 3 rows that AddTotais adds
  // give (1, 6) to (6, 6).
  for (int i = 1; i <= 6; ++i) esperado.emplace_back(i, 6);
  EXPECT_EQ(caso.progress(), esperado);
  EXPECT_EQ(caso.sink().Bands(11)[0]->Caption("TotLiquido"), "300,00");
}

// Both copies of receipt A come before the first of B, so a copy means going over the same
// receipt's rows again.
TEST(Driver, CopiesArePrintedReceiptByReceipt) {
  MainData rows;
  rows.AddEventos("A", 2).AddTotais("A", 200.0, 0.0);
  rows.AddEventos("B", 1, 2001).AddTotais("B", 100.0, 40.0);
  ModuleCase caso(rows);
  caso.Set("pQuantCopia", "2");
  caso.Print();
  EXPECT_EQ(caso.Trail(),
            "8 9 10*2 12*21 11 | 8 9 10*2 12*21 11 | "
            "8 9 10 12*22 11 | 8 9 10 12*22 11 |");
  const auto rodapes = caso.sink().Bands(11);
  ASSERT_EQ(rodapes.size(), 4u);
  // The totals start afresh with each copy: the second footer of A shows 200,00 again and not
  // 400,00. For B, 100,00 less 40,00 of deductions leaves 60,00.
  const char* liquidos[] = {"200,00", "200,00", "60,00", "60,00"};
  const char* descontos[] = {"0,00", "0,00", "40,00", "40,00"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rodapes[i]->Caption("TotLiquido"), liquidos[i]) << "copy " << i;
    EXPECT_EQ(rodapes[i]->Var("pTotDesconto"), descontos[i]) << "copy " << i;
  }
  // The rows are counted once per copy: A has 2 + 3 and B has 1 + 3, so 9 rows in two copies give
  // 18 calls, the last one (18, 18).
  ASSERT_EQ(caso.progress().size(), 2u * rows.size());
  EXPECT_EQ(caso.progress().back(),
            std::make_pair(2 * static_cast<int>(rows.size()),
                           2 * static_cast<int>(rows.size())));
}

// Two receipts of 4 rows make 8 rows. The printing takes a count below one as one copy, but the
// progress total multiplies by the number as given, hence 0 for "0" and -8 for "-1". Text that is
// no number, or empty, counts as 1 in both places.
TEST(Driver, CopyCountsBelowOnePrintEveryReceiptOnce) {
  static const struct {
    const char* copies;
    int total;  // progress total: rows times copies
  } kCases[] = {{"0", 0}, {"-1", -8}, {"x", 8}, {"", 8}, {"1", 8}};
  for (const auto& c : kCases) {
    MainData rows;
    rows.AddEventos("A", 1).AddTotais("A", 100.0, 0.0);
    rows.AddEventos("B", 1).AddTotais("B", 100.0, 0.0);
    ModuleCase caso(rows);
    caso.Set("pQuantCopia", c.copies);
    caso.Print();
    EXPECT_EQ(caso.Trail(), "8 9 10 12*22 11 | 8 9 10 12*22 11 |") << c.copies;
    ASSERT_FALSE(caso.progress().empty()) << c.copies;
    EXPECT_EQ(caso.progress().back(), std::make_pair(8, c.total)) << c.copies;
  }
}

// Rows times copies beyond the integer range: the total stays the largest
// integer instead of wrapping to a negative number.
TEST(Driver, ProgressTotalSaturatesOnHugeCopyCounts) {
  // Two rows are needed to pass the limit: one row times 2147483647 would still fit. The stop at
  // the first progress call keeps the test from printing that huge number of copies.
  MainData rows;
  rows.AddEventos("A", 2);
  ModuleCase caso(rows);
  caso.Set("pQuantCopia", "2147483647").StopAtProgress(1);
  caso.Print();
  ASSERT_EQ(caso.progress().size(), 1u);
  EXPECT_EQ(caso.progress()[0], std::make_pair(1, 2147483647));
}

// Fillers are the capacity pNItens less the event lines: 23 - 22 leaves one, 5 - 5 none. Total
// rows take no place on the page, and a capacity that is empty or not a number falls back to 23,
// so 3 lines get 20 fillers.
TEST(Driver, FillerLinesTakeThePageToItsCapacity) {
  static const struct {
    int lines;
    const char* items;
    const char* trail;
  } kCases[] = {
      {23, "23", "8 9 10*23 11 |"},
      {22, "23", "8 9 10*22 12 11 |"},
      {5, "5", "8 9 10*5 11 |"},
      {3, "", "8 9 10*3 12*20 11 |"},  // default capacity 23
      {3, "abc", "8 9 10*3 12*20 11 |"},
  };
  for (const auto& c : kCases) {
    MainData rows;
    rows.AddEventos("A", c.lines).AddTotais("A", 100.0 * c.lines, 0.0);
    ModuleCase caso(rows);
    caso.Set("pNItens", c.items);
    caso.Print();
    EXPECT_EQ(caso.Trail(), c.trail) << c.lines << " lines, pNItens " << c.items;
  }
}

// A change of key closes the receipt and starts another. Keys that differ just in case or in a
// trailing space are different receipts, so such a pair gives two pages of one line each, while
// equal keys share one page with two lines.
TEST(Driver, ReceiptKeysCompareExactly) {
  static const struct {
    const char* first;
    const char* second;
    const char* trail;
  } kCases[] = {
      {"A", "A", "8 9 10*2 12*21 11 |"},
      {"A", "a", "8 9 10 12*22 11 | 8 9 10 12*22 11 |"},
      {"A", "A ", "8 9 10 12*22 11 | 8 9 10 12*22 11 |"},
  };
  for (const auto& c : kCases) {
    ModuleCase caso(MainData{Evento(c.first, 1001, 1, 10.0),
                             Evento(c.second, 1002, 1, 10.0)});
    caso.Print();
    EXPECT_EQ(caso.Trail(), c.trail) << '"' << c.first << "\" then \"" << c.second << '"';
  }
}

TEST(Driver, TotalRowsPrintNoLineAndSwitchNoEventObject) {
  // The type 3 row comes first and is the sole event, so any change in the switches seen at the
  // footer would come from the total rows after it.
  MainData rows{Evento("A", 1001, 3, 50.0), Total("A", 5023, 50.0),
                Total("A", 5020, -50.0), Total("A", 5099, 1.0)};
  ModuleCase caso(rows);
  caso.Print();
  EXPECT_EQ(caso.Trail(), "8 9 10 12*22 11 |");
  const Printed& rodape = *caso.sink().Bands(11)[0];
  // As the deduction row left them.
  EXPECT_TRUE(rodape.Enabled("Referencia"));
  EXPECT_FALSE(rodape.Enabled("Proventos"));
  EXPECT_TRUE(rodape.Enabled("Desconto"));
  // Total rows print no line but still count as progress: 1 event and 3 totals make 4.
  EXPECT_EQ(caso.progress().back(), std::make_pair(4, 4));
}

// Types 1, 2 and 5 are earnings, 3 and 6 deductions. Any other type prints no line and turns both
// amount objects off; as it takes no place on the page, 23 fillers follow instead of 22.
TEST(Driver, EventTypesDecideEarningDeductionOrNoLine) {
  static const struct {
    int type;
    bool printed, proventos, desconto;
  } kCases[] = {
      {1, true, true, false},  {2, true, true, false},  {5, true, true, false},
      {3, true, false, true},  {6, true, false, true},  {4, false, false, false},
      {0, false, false, false}, {7, false, false, false},
  };
  for (const auto& c : kCases) {
    ModuleCase caso(MainData{Evento("A", 1001, c.type, 10.0)});
    caso.Print();
    const std::string trail = c.printed ? "8 9 10 12*22 11 |" : "8 9 12*23 11 |";
    EXPECT_EQ(caso.Trail(), trail) << "type " << c.type;
    // The footer is printed in every case, even when no event line is, so the switches are read
    // there.
    const Printed& rodape = *caso.sink().Bands(11)[0];
    EXPECT_EQ(rodape.Enabled("Proventos"), c.proventos) << "type " << c.type;
    EXPECT_EQ(rodape.Enabled("Desconto"), c.desconto) << "type " << c.type;
    EXPECT_TRUE(rodape.Enabled("Referencia")) << "type " << c.type;
  }
}

// The stop comes at the second of 7 rows: the two lines are already printed, but no filler, footer
// or page end follows. Stopping is a normal return and not an exception, so the request's date is
// put back and the data sets and helper objects are freed.
TEST(Driver, StopRequestLeavesTheReceiptOpenAndStillCleansUp) {
  MainData rows;
  rows.AddEventos("A", 4).AddTotais("A", 400.0, 0.0);
  ModuleCase caso(rows);
  caso.Set("pDataInicialFerias", "request date");
  caso.StopAtProgress(2);
  caso.Print();
  EXPECT_EQ(caso.Trail(), "8 9 10*2");
  EXPECT_EQ(caso.progress().size(), 2u);
  EXPECT_EQ(nrw::LiveDataSetCount(), 0);
  EXPECT_EQ(nrw::TnHorasParaDia::LiveCount(), 0);
  EXPECT_EQ(caso.Get("pDataInicialFerias"), "request date");
}

// The header overwrites the request's dates while printing. They are put back when the record loop
// returns, but an exception skips that step and leaves the header's value in place; the data sets
// are freed either way.
TEST(Driver, DatesArePutBackOnlyAfterALoopThatReturned) {
  for (bool falha : {false, true}) {
    MainData rows;
    rows.AddEventos("A", 1).AddTotais("A", 100.0, 0.0);
    // The footer's declaration fails after the header has written the dates.
    if (falha) rows.Without("TOTALREGISTRO");
    ModuleCase caso(rows);
    caso.Set("pDataInicial", "a");
    caso.Set("pDataInicialFerias", "b");
    caso.Set("pDataFinalFerias", "c");
    if (falha) {
      EXPECT_THROW(caso.Print(), nrw::DatabaseError);
      EXPECT_NE(caso.Get("pDataInicialFerias"), "b") << "header's date stays";
      EXPECT_EQ(caso.sink().Count(11), 0);
    } else {
      caso.Print();
      EXPECT_EQ(caso.Get("pDataInicial"), "a");
      EXPECT_EQ(caso.Get("pDataInicialFerias"), "b");
      EXPECT_EQ(caso.Get("pDataFinalFerias"), "c");
    }
    EXPECT_EQ(nrw::LiveDataSetCount(), 0) << falha;
  }
}

// The text needs both option "1" and payment mode 3. R0 starts as "before" so that a value that
// was emptied can be told from one that was never written: with "x" or an empty option the header
// still shows "before", and R0 is empty by the time the footer prints.
TEST(Driver, BankDataOptionDecidesTheFooterText) {
  static const struct {
    const char* option;
    int modo_pgto;
    const char* r0_header;  // "R0" as the header band shows it
    const char* r0_footer;
  } kCases[] = {
      {"0", 3, "", ""},
      {"1", 3, "Banco: 341 Agência: 12-5 Conta: 987-0",
       "Banco: 341 Agência: 12-5 Conta: 987-0"},
      {"1", 1, "", ""},
      {"2", 3, "", ""},  // no bank-data text; "R0" was emptied at the start
      {"x", 3, "before", ""},  // falls back to no bank data, R0 untouched
      {"", 3, "before", ""},
  };
  for (const auto& c : kCases) {
    MainData rows{Evento("A", 1001, 1, 10.0).Set("ModoPgto", c.modo_pgto)};
    ModuleCase caso(rows);
    caso.Set("pDadosBancarios", c.option).Set("R0", "before");
    caso.Print();
    const std::string nome = std::string("option \"") + c.option + "\" mode " +
                             std::to_string(c.modo_pgto);
    ASSERT_EQ(caso.Trail(), "8 9 10 12*22 11 |") << nome;
    EXPECT_EQ(caso.sink().Bands(8)[0]->Var("R0"), c.r0_header) << nome;
    EXPECT_EQ(caso.sink().Bands(11)[0]->Var("R0"), c.r0_footer) << nome;
  }
}

// The simulation label and Memorando1 are opposites, and just "1" selects the simulation; an empty
// option counts as "0". The total row after the event must not undo the switch, which is why the
// footer is checked as well as the line.
TEST(Driver, SimulationSwitchesAtEveryEventRow) {
  for (const char* sim : {"1", "0", ""}) {
    ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0), Total("A", 5020, 10.0)});
    caso.Set("pSimulacao", sim);
    caso.Print();
    const bool simulacao = std::string(sim) == "1";
    const Printed& linha = *caso.sink().Bands(10)[0];
    EXPECT_EQ(linha.Enabled("etqSimulacao"), simulacao) << sim;
    EXPECT_EQ(linha.Enabled("Memorando1"), !simulacao) << sim;
    EXPECT_FALSE(linha.Enabled("Etiqueta38")) << sim;
    const Printed& rodape = *caso.sink().Bands(11)[0];
    EXPECT_EQ(rodape.Enabled("etqSimulacao"), simulacao) << sim;
    EXPECT_EQ(rodape.Enabled("Memorando1"), !simulacao) << sim;
  }
}

// Receipt A is followed by a row of B, so its footer would show Bruno Reis if it took the values
// of the next row. B ends the data with its single row, where there is no next row to read.
TEST(Driver, SignatureNameAndFooterRowAreTheReceiptsOwn) {
  // The last receipt has one row: its footer still shows its own row.
  MainData rows{Evento("A", 1001, 1, 10.0).Set("NomeFunc", "Ana Lima"),
                Evento("A", 1002, 1, 10.0).Set("NomeFunc", "Ana Lima"),
                Evento("B", 1001, 1, 10.0).Set("NomeFunc", "Bruno Reis")};
  ModuleCase caso(rows);
  caso.Print();
  const auto rodapes = caso.sink().Bands(11);
  ASSERT_EQ(rodapes.size(), 2u);
  const char* nomes[] = {"Ana Lima", "Bruno Reis"};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rodapes[i]->Var("pAssFunc"), nomes[i]);
    std::string campo;
    // pAssFunc is a report variable, while NomeFunc is printed by a field element, found here by
    // the field name in its definition. Both must show the same person; with no such element campo
    // stays empty and the check fails.
    for (const nrw::ElementValue& e : rodapes[i]->band.elements)
      if (e.def->kind == nrw::ElementKind::Field && e.def->value == "NomeFunc")
        campo = e.text;
    EXPECT_EQ(campo, nomes[i]) << "footer " << i;
  }
}

}  // namespace

// The options of a print request and the column map of the main data set.
#include <gtest/gtest.h>

#include <string>

#include "nrw/payroll.h"
#include "support/module_harness.h"
#include "support/gtest_extra.h"

namespace {

using module_test::Evento;
using module_test::MainData;
using module_test::ModuleCase;

// The texts cover an empty value, a word, a fraction and a number with a trailing letter. None of
// them falls back to a default, unlike pHoraDia and pDiaDesconsiderar in the tests below.
TEST(Options, StrictOptionsEndThePrintBeforeAnythingIsPrinted) {
  static const struct {
    const char* option;
    const char* text;
  } kCases[] = {
      {"pImprimeAbono", ""},      {"pImprimeAbono", "sim"},
      {"pTipoSalarioBase", "1.5"}, {"pPlanoSaude", ""},
      {"pPlanoSaude", "2x"},      {"pImpLocalData", "um"},
      {"pPensaoJudicial", ""},
  };
  for (const auto& c : kCases) {
    ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0)});
    caso.Set(c.option, c.text);
    const std::string nome = std::string(c.option) + "=\"" + c.text + "\"";
    try {
      caso.Print();
      // Does not return from the test, as FAIL would, so the remaining options are still tried.
      ADD_FAILURE() << nome << ": no exception";
    } catch (const nrw::ConvertError& e) {
      EXPECT_NE(std::string(e.what()).find(c.option), std::string::npos)
          << nome << ": " << e.what();
    }
    EXPECT_EQ(caso.Trail(), "") << nome;
    // The error must come before the first progress report as well as before the first band.
    EXPECT_TRUE(caso.progress().empty()) << nome;
  }
}

TEST(Options, StrictOptionsAcceptBlanksAndSign) {
  ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0)});
  caso.Set("pPlanoSaude", " 1 ").Set("pImpLocalData", "+2");
  caso.Print();
  // The page holds 23 lines: one event line (band 10) and 22 fillers (band 12), between the header
  // bands 8 and 9 and the footer 11.
  EXPECT_EQ(caso.Trail(), "8 9 10 12*22 11 |");
  // The blanks to be filled in by hand, in place of a printed date, show that "+2" was read as
  // option 2.
  EXPECT_EQ(caso.sink().Bands(11)[0]->Caption("EtqDataPgto"), " ,____/____/_______.");
}

// The health-plan option keeps its low eight bits: 258 is 2, 257 is 1.
TEST(Options, OneByteOptionKeepsTheLowEightBits) {
  // 258 - 256 = 2 and 257 - 256 = 1. Only option 1 treats the row as an ordinary event; 0 still
  // counts as a health-plan event.
  static const struct {
    const char* plano;
    bool health_event;
  } kCases[] = {{"258", true}, {"257", false}, {"1", false}, {"2", true}, {"0", true}};
  for (const auto& c : kCases) {
    ModuleCase caso(MainData{Evento("A", 1001, 3, 10.0).Set("CodigoEstrut", "97.09.14")});
    caso.Set("pPlanoSaude", c.plano);
    caso.Print();
    ASSERT_EQ(caso.sink().Count(10), 1) << c.plano;
    // The event line prints in every case; what changes is its reference field, which is switched
    // off for a health-plan event.
    EXPECT_EQ(caso.sink().Bands(10)[0]->Enabled("Referencia"), !c.health_event) << c.plano;
  }
}

// The conversion needs three things together: option 2 and the columns TipoSalario and
// FolhaHoraDia. If one is missing, the reference prints unconverted and the receipt still comes
// out, so these columns are optional, unlike those in MissingMandatoryColumnsEndThePrint.
TEST(Options, HoursToDaysNeedsOptionTwoAndBothColumns) {
  static const struct {
    const char* hora_dia;
    const char* dropped;  // nullptr: every column present
    bool in_days;
  } kCases[] = {
      {"2", nullptr, true},         {"1", nullptr, false},
      {"abc", nullptr, false},      {"", nullptr, false},
      {"2", "TipoSalario", false},  {"2", "FolhaHoraDia", false},
  };
  for (const auto& c : kCases) {
    MainData rows{Evento("A", 1001, 1, 10.0)};
    if (c.dropped) rows.Without(c.dropped);
    ModuleCase caso(rows);
    // Set alike in every case, so that only the option and the columns can change the result.
    caso.payroll().folha_hora_dia = 1;
    caso.Set("pHoraDia", c.hora_dia);
    caso.Print();
    const std::string nome = std::string("pHoraDia \"") + c.hora_dia + "\" without " +
                             (c.dropped ? c.dropped : "nothing");
    ASSERT_EQ(caso.sink().Count(10), 1) << nome;
    EXPECT_EQ(caso.sink().Bands(10)[0]->Var("RReferEvento"), c.in_days ? "dias:30" : "ex:30")
        << nome;
  }
}

// With the option on, the single date adds a heading (band 14) and one line (band 15). Both count
// towards the page's 23 lines, so the fillers drop from 22 to 20: 2 + 1 + 20 = 23.
TEST(Options, DisregardedDaysOptionFallsBackToOff) {
  static const struct {
    const char* option;
    const char* trail;
  } kCases[] = {
      {"1", "8 14 15 9 10 12*20 11 |"},
      {"0", "8 9 10 12*22 11 |"},
      {"abc", "8 9 10 12*22 11 |"},
      {"", "8 9 10 12*22 11 |"},
  };
  for (const auto& c : kCases) {
    ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0)});
    // Inserted for every case, so a trail without bands 14 and 15 is due to the option and not to
    // a lack of dates.
    caso.db().Insert("RECIBOFERIASDIASDESCON",
                     {{"CODIGOEMPRESA", 1}, {"CODIGOFUNCCONTR", 10},
                      {"DATAINICIALFERIAS", module_test::Date(2024, 7, 1)},
                      {"SEQRECIBOFERIAS", 2}, {"DATA", module_test::Date(2024, 7, 9)}});
    caso.Set("pDiaDesconsiderar", c.option);
    caso.Print();
    EXPECT_EQ(caso.Trail(), c.trail) << '"' << c.option << '"';
  }
}

TEST(Options, ColumnNamesMatchWithoutRegardToCase) {
  MainData rows{Evento("A", 1001, 1, 10.0), Evento("A", 1002, 1, 20.0)};
  // The names change in both directions, to capitals, to small letters and to mixed case, so
  // folding only one side of the comparison would not be enough.
  rows.Rename("Grupo", "GRUPO").Rename("CodigoEvento", "codigoevento")
      .Rename("SEQRECIBOFERIAS", "SeqReciboFerias").Rename("FolhaHoraDia", "FOLHAHORADIA");
  ModuleCase caso(rows);
  caso.Print();
  // Both rows on one page mean that the renamed group column was found and kept them in one
  // receipt: 2 event lines + 21 fillers = 23.
  EXPECT_EQ(caso.Trail(), "8 9 10*2 12*21 11 |");
  EXPECT_EQ(caso.sink().Bands(10)[1]->Var("RCodigoEvento"), "1002");
}

TEST(Options, MissingMandatoryColumnsEndThePrint) {
  for (const char* coluna : {"DiasFaltas", "ClassifOrgan", "Grupo", "SEQRECIBOFERIAS"}) {
    ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0)}.Without(coluna));
    // Puts the column's name into the failure messages of the loop body, including the macro's,
    // which has no text of its own here.
    SCOPED_TRACE(coluna);
    EXPECT_THROW_MSG(caso.Print(), nrw::DatabaseError,
                     std::string("Field '") + coluna + "' not found");
    EXPECT_EQ(caso.Trail(), "") << coluna;
    // The hours-to-days object must not outlive a print that ends on a missing column.
    EXPECT_EQ(nrw::TnHorasParaDia::LiveCount(), 0) << coluna;
  }
}

}  // namespace

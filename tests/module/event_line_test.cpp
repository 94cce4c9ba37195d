// The event line: its four variables, the reference rule, the choice of the
// reference service, the page capacity and the event classification.
#include <gtest/gtest.h>

#include <string>

#include "nrw/datetime.h"
#include "support/module_harness.h"

namespace {

using module_test::Evento;
using module_test::MainData;
using module_test::ModuleCase;
using module_test::Printed;

// Amounts are rounded to two decimals, so 12345.678 shows as 12.345,68. The harness services mark
// their answers with a prefix, "ex:" here, which tells from the printed text which service
// supplied the reference.
TEST(EventLine, ShowsCodeDescriptionReferenceAndAmount) {
  ModuleCase caso(MainData{Evento("A", 1001, 1, 12345.678)
                               .Set("DescrEvento", "Férias normais")
                               .Set("ReferEvento", 30.0)});
  caso.Print();
  ASSERT_EQ(caso.sink().Count(10), 1);
  const Printed& linha = *caso.sink().Bands(10)[0];
  EXPECT_EQ(linha.Var("RCodigoEvento"), "1001");
  EXPECT_EQ(linha.Var("RDescrEvento"), "Férias normais");
  EXPECT_EQ(linha.Var("RReferEvento"), "ex:30");
  EXPECT_EQ(linha.Var("RValorEvento"), "12.345,68");
  // One call per printed line, with the row's own company, contract, event and reference.
  ASSERT_EQ(caso.payroll().ex_calls.size(), 1u);
  const auto& chamada = caso.payroll().ex_calls[0];
  EXPECT_EQ(chamada.company, 1);
  EXPECT_EQ(chamada.contract, 10);
  EXPECT_EQ(chamada.event, 1001);
  EXPECT_EQ(chamada.reference, 30.0);
  EXPECT_TRUE(chamada.with_mask);
}

TEST(EventLine, ZeroReferenceOrTheTextZeroPrintsNoReference) {
  // Two separate rules blank the reference: a value of zero, whatever the text, and a text that is
  // exactly "0". The comparison does not trim or parse, so " 0", "0 ", "05" and "0,00" are printed
  // as they come, and a negative value is printed too.
  static const struct {
    double referencia;
    const char* texto;  // what the mask service gives
    const char* shown;
  } kCases[] = {
      {0.0, "0,00", ""},   {0.0, "8h", ""},       {5.0, "0", ""},
      {5.0, "0,00", "0,00"}, {5.0, " 0", " 0"},   {5.0, "0 ", "0 "},
      {5.0, "05", "05"},   {8.5, "8,50", "8,50"}, {-2.0, "-2", "-2"},
  };
  for (const auto& c : kCases) {
    ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0).Set("ReferEvento", c.referencia)});
    const std::string texto = c.texto;
    // The stub ignores its argument, which lets a case pair a nonzero reference with the text "0",
    // or a zero one with "8h".
    caso.payroll().refer_event_ex = [texto](double) { return texto; };
    caso.Print();
    ASSERT_EQ(caso.sink().Count(10), 1);
    EXPECT_EQ(caso.sink().Bands(10)[0]->Var("RReferEvento"), c.shown)
        << c.referencia << " \"" << c.texto << '"';
  }
}

TEST(EventLine, ReferenceInDaysOnlyForDailySheetsThatAreNotKindThree) {
  // The days text needs both conditions: the service answers 1 and the salary kind is not 3. With
  // answer 1 and kind 3, or answer 2 and kind 1, the line falls back to the mask service.
  static const struct {
    int folha;         // what PegarFolhaHoraDia answers
    int tipo_salario;
    const char* shown;
  } kCases[] = {
      {1, 1, "dias:8"}, {1, 3, "ex:8"}, {2, 1, "ex:8"}, {0, 5, "ex:8"}, {1, 5, "dias:8"},
  };
  for (const auto& c : kCases) {
    // The row's FolhaHoraDia is 4, a value that no case has as its answer. The choice must
    // therefore follow what the service returns and not the column.
    ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0)
                                 .Set("ReferEvento", 8.0)
                                 .Set("FolhaHoraDia", 4)
                                 .Set("TipoSalario", c.tipo_salario)});
    caso.Set("pHoraDia", "2");
    caso.payroll().folha_hora_dia = c.folha;
    caso.Print();
    const std::string nome =
        "folha " + std::to_string(c.folha) + " salary kind " + std::to_string(c.tipo_salario);
    ASSERT_EQ(caso.sink().Count(10), 1) << nome;
    EXPECT_EQ(caso.sink().Bands(10)[0]->Var("RReferEvento"), c.shown) << nome;
    // The service is asked once for the line, even for kind 3, where its answer cannot change the
    // result.
    ASSERT_EQ(caso.payroll().folha_hora_dia_args.size(), 1u) << nome;
    EXPECT_EQ(caso.payroll().folha_hora_dia_args[0], std::make_pair(4, c.tipo_salario)) << nome;
  }
}

// The row's values differ from one another wherever they could be confused, so two arguments in
// the wrong order fail here.
TEST(EventLine, HoursToDaysConversionGetsTheRowsValues) {
  ModuleCase caso(MainData{Evento("A", 1042, 1, 10.0)
                               .Set("CodigoEmpresa", 3)
                               .Set("CodigoFuncContr", 77)
                               .Set("DataInicial", module_test::Date(2023, 2, 1))
                               .Set("DataInicialFerias", module_test::Date(2024, 2, 10))
                               .Set("CodigoProced", 6)
                               .Set("TipoQuebraCaixa", 2)
                               .Set("ReferEvento", 16.0)
                               .Set("CodigoEstrut", "01.02.03")
                               .Set("ReferEvento_1", "2,0")
                               .Set("HoraCent", "S")
                               .Set("FolhaHoraDia", 1)});
  caso.Set("pHoraDia", "2").Set("pCodigoEmpresa", "3").Set("pCodigoFuncContr", "70-80");
  caso.payroll().folha_hora_dia = 1;
  caso.Print();
  ASSERT_EQ(caso.payroll().mask_calls.size(), 1u);
  const auto& m = caso.payroll().mask_calls[0];
  // The company and contract options are handed over as the text the user gave; "70-80" is not
  // expanded. The row's own company and contract travel separately, as numbers.
  EXPECT_EQ(m.companies, "3");
  EXPECT_EQ(m.contracts, "70-80");
  EXPECT_EQ(m.date, nrw::EncodeDate(2023, 2, 1));
  EXPECT_EQ(m.company, 3);
  EXPECT_EQ(m.contract, 77);
  EXPECT_EQ(m.event, 1042);
  // The period ends at the last millisecond of the month in which the vacation starts: 10 February
  // 2024 gives 29 February, a leap year. Taking the month from DataInicial, in 2023, would give
  // the 28th.
  EXPECT_EQ(m.period_end, nrw::EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
  EXPECT_EQ(m.procedure, 6);
  EXPECT_EQ(m.cash_break_kind, 2);
  EXPECT_EQ(m.reference, 16.0);
  EXPECT_EQ(m.structure, "01.02.03");
  EXPECT_EQ(m.reference_1, "2,0");
  EXPECT_EQ(m.kind, "1");
  EXPECT_EQ(m.hours_cent, "S");
  EXPECT_TRUE(m.owner_null);
  EXPECT_FALSE(m.b1);
  EXPECT_FALSE(m.b2);
  EXPECT_TRUE(m.b3);
  EXPECT_EQ(m.d1, 0.0);
  EXPECT_EQ(m.d2, 0.0);
  EXPECT_FALSE(m.b4);
  // A line uses one reference service or the other; with the conversion done, the mask service
  // must not be called as well.
  EXPECT_EQ(caso.payroll().calls_refer_event_ex, 0);
}

// With 23 lines a page the 24th counted line opens the next page as line 1.
TEST(EventLine, TheLineAfterAFullPageOpensTheNextPage) {
  MainData rows;
  rows.AddEventos("A", 24);
  rows.Add(Evento("A", 1100, 4, 1.0));  // no line, no room taken
  ModuleCase caso(rows);
  caso.Print();
  // Page 1 holds 23 lines. Page 2 holds the 24th and 22 blank lines (section 12), again 23 in all.
  // Had the type 4 row taken room, there would be 21 blanks.
  EXPECT_EQ(caso.Trail(), "8 9 10*23 11 | 8 9 10 12*22 11 |");
  const auto linhas = caso.sink().Bands(10);
  ASSERT_EQ(linhas.size(), 24u);
  EXPECT_EQ(linhas[22]->page, 1);
  EXPECT_EQ(linhas[23]->page, 2);
  // AddEventos numbers the codes upward from 1001, so the 24th event is 1024: the line that did
  // not fit is moved to page 2, not lost.
  EXPECT_EQ(linhas[23]->Var("RCodigoEvento"), "1024");
  // Sections 8 and 9 open the new page before the line.
  const auto& eventos = caso.sink().Events();
  int primeira_da_pagina2 = -1;
  for (size_t i = 0; i < eventos.size(); ++i)
    if (eventos[i].page == 2) {
      primeira_da_pagina2 = static_cast<int>(i);
      break;
    }
  // Stops the test when no band reached page 2, since -1 would index outside the list below.
  ASSERT_GE(primeira_da_pagina2, 0);
  EXPECT_EQ(eventos[primeira_da_pagina2].section, 8);
  EXPECT_EQ(eventos[primeira_da_pagina2 + 1].section, 9);
}

TEST(EventLine, AlimonyAndHealthPlanEventsSwitchOffTheirLineObjects) {
  // Two structure ranges, each tied to its own option: 97.02.01 to 97.02.05 with pPensaoJudicial
  // "1", and 97.09.01 to 97.09.14 with pPlanoSaude other than "1". The cases test both ends, the
  // codes just past them (.06 and .15), codes cut short (97.02 and 97.09.1), and each range with
  // the other range's option switched on.
  static const struct {
    const char* estrut;
    const char* pensao;  // option "pPensaoJudicial"
    const char* plano;   // option "pPlanoSaude"
    bool special;
  } kCases[] = {
      {"97.02.03", "1", "1", true},  {"97.02.03", "0", "1", false},
      {"97.02.01", "1", "1", true},  {"97.02.05", "1", "1", true},
      {"97.02.06", "1", "1", false}, {"97.02", "1", "1", false},
      {"97.09.14", "0", "2", true},  {"97.09.14", "0", "3", true},
      {"97.09.14", "0", "4", true},  {"97.09.14", "0", "0", true},
      {"97.09.14", "0", "1", false}, {"97.09.01", "0", "2", true},
      {"97.09.15", "0", "2", false}, {"97.09.1", "0", "2", false},
      {"97.02.03", "0", "2", false}, {"97.09.05", "1", "1", false},
  };
  for (const auto& c : kCases) {
    // Type 1 lights the earnings object and type 3 the deduction object. Running both shows that a
    // special event puts out whichever one its type would have lit.
    for (int tipo : {1, 3}) {
      ModuleCase caso(MainData{Evento("A", 1001, tipo, 321.0).Set("CodigoEstrut", c.estrut)});
      caso.Set("pPensaoJudicial", c.pensao).Set("pPlanoSaude", c.plano);
      caso.Print();
      const std::string nome = std::string(c.estrut) + " pensao " + c.pensao + " plano " +
                               c.plano + " type " + std::to_string(tipo);
      ASSERT_EQ(caso.sink().Count(10), 1) << nome;
      const Printed& linha = *caso.sink().Bands(10)[0];
      EXPECT_EQ(linha.Enabled("Referencia"), !c.special) << nome;
      EXPECT_EQ(linha.Enabled("Proventos"), tipo == 1 && !c.special) << nome;
      EXPECT_EQ(linha.Enabled("Desconto"), tipo == 3 && !c.special) << nome;
      // The line itself is filled as for any event.
      EXPECT_EQ(linha.Var("RCodigoEvento"), "1001") << nome;
      EXPECT_EQ(linha.Var("RValorEvento"), "321,00") << nome;
      EXPECT_EQ(linha.Var("RReferEvento"), "ex:30") << nome;
    }
  }
}

}  // namespace

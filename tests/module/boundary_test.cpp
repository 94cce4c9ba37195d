// The plug-in boundary: the two exports, the registered class and the life
// of a report instance.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "nrw/data_services.h"
#include "nrw/payroll.h"
#include "support/module_harness.h"
#include "support/gtest_extra.h"

namespace {

using module_test::Evento;
using module_test::MainData;
using module_test::ModuleCase;
using module_test::Plugin;

// Gives the text of the nrw::Exception that Imprimir(p) raises. A call that simply returns gives
// the marker "<no exception>", so the comparison with the expected message fails and shows what
// happened. Exceptions of other types are not caught here.
std::string MensagemDe(void* p) {
  try {
    Plugin::Get().Imprimir(p);
  } catch (const nrw::Exception& e) {
    return e.what();
  }
  return "<no exception>";
}

TEST(Imprimir, RejectsANullReportWithEightZeros) {
  EXPECT_EQ(MensagemDe(nullptr),
            "Erro: Endereço: 00000000 nao é de relatório.");
}

// The message shows the address in upper-case hexadecimal, padded with zeros to eight digits but
// never cut: 0xABC becomes 00000ABC, while the twelve digits of 7FAB12345678 all stay.
TEST(Imprimir, RejectsAddressesThatAreNoReport) {
  struct Case {
    uintptr_t address;
    const char* expected;
  };
  // Never dereferenced: the addresses are only compared with live reports.
  static const Case kCases[] = {
      {0xABCu, "Erro: Endereço: 00000ABC nao é de relatório."},
      {0x1F2E3D4Cu, "Erro: Endereço: 1F2E3D4C nao é de relatório."},
      {0x7FAB12345678u, "Erro: Endereço: 7FAB12345678 nao é de relatório."},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(MensagemDe(reinterpret_cast<void*>(c.address)), c.expected)
        << std::hex << c.address;
}

// The harness's own report is alive during both calls, so the rejection can't come from there
// being no report at all.
TEST(Imprimir, RejectsAnObjectOfAnotherClassAndAStaleReport) {
  ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0)});
  std::string outro = "not a report";
  char esperado[64];
  // Same form as in the message: at least eight upper-case digits, more when the address needs
  // them.
  std::snprintf(esperado, sizeof esperado, "%08llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&outro)));
  EXPECT_EQ(MensagemDe(&outro),
            std::string("Erro: Endereço: ") + esperado + " nao é de relatório.");

  // A report object that no longer exists is rejected the same way.
  volatile uintptr_t stale = 0;  // only the value is kept, never the object
  {
    auto def = nrw::LoadDefinition(module_test::FixtureDefinitionPath());
    // The report lives until the closing brace, so its address is that of a real report when taken
    // and of a destroyed one when Imprimir gets it below.
    auto report = std::make_unique<nrw::TnrwReport>(def, &caso.data());
    stale = reinterpret_cast<uintptr_t>(report.get());
  }
  std::snprintf(esperado, sizeof esperado, "%08llX",
                static_cast<unsigned long long>(stale));
  EXPECT_EQ(MensagemDe(reinterpret_cast<void*>(stale)),
            std::string("Erro: Endereço: ") + esperado + " nao é de relatório.");
  // Neither rejected call may print anything on the report that is alive.
  EXPECT_EQ(caso.sink().Events().size(), 0u);
}

TEST(ClassDll, GivesTheRegisteredClassAndItsVersionWithoutAnInstance) {
  const nrw::TnrwBaseDllClass* classe = Plugin::Get().ClassDll();
  ASSERT_NE(classe, nullptr);
  EXPECT_STREQ(classe->ClassName(), "TnzylORReciboFerias");
  // Live mask objects stand for live instances, since an instance owns one from creation to
  // destruction. Zero before and after Versao() shows that the version is read from the class
  // alone.
  EXPECT_EQ(nrw::TzylOMascEvento::LiveCount(), 0);
  EXPECT_EQ(classe->Versao(), "[versao: 1.0.27.1]");
  EXPECT_EQ(nrw::TzylOMascEvento::LiveCount(), 0);
  EXPECT_EQ(Plugin::Get().ClassDll(), classe);  // one class, every time
}

TEST(ReportInstance, OwnsItsMaskObjectForItsWholeLife) {
  ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0)});
  {
    auto instancia = Plugin::Get().ClassDll()->Create(&caso.report());
    EXPECT_EQ(nrw::TzylOMascEvento::LiveCount(), 1);
  }
  EXPECT_EQ(nrw::TzylOMascEvento::LiveCount(), 0);
}

TEST(ReportInstance, ParameterHooksChangeNothing) {
  ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0)});
  caso.Set("pQuantCopia", "3");
  auto instancia = Plugin::Get().ClassDll()->Create(&caso.report());
  nrw::TnpqParamItem& item = caso.report().PowerQuery().GetParams().Param("pQuantCopia");
  // The sender is null in all three calls and the exit hook gets no item either, so the hooks must
  // not rely on them.
  instancia->DoParamChange(nullptr, &item);
  instancia->DoParamEnter(nullptr, &item);
  instancia->DoParamExit(nullptr, nullptr);
  EXPECT_EQ(caso.Get("pQuantCopia"), "3");
  EXPECT_EQ(caso.sink().Events().size(), 0u);
}

TEST(Imprimir, FreesTheInstanceWhenThePrintFails) {
  struct Case {
    const char* name;
    const char* option;
    const char* value;
    bool drop_description;  // fails inside the record loop instead
  };
  // The empty option fails before any record is read. In the second case the option is valid, so
  // the print gets as far as the event row, where the missing DescrEvento field raises the error.
  static const Case kCases[] = {
      {"while reading the options", "pPlanoSaude", "", false},
      {"inside the record loop", "pPlanoSaude", "1", true},
  };
  for (const Case& c : kCases) {
    MainData rows{Evento("A", 1001, 1, 10.0)};
    if (c.drop_description) rows.Without("DescrEvento");
    ModuleCase caso(rows);
    caso.Set(c.option, c.value);
    EXPECT_THROW(caso.Print(), nrw::Exception) << c.name;
    // The counters are process-wide and must be back at zero after the exception has left
    // Imprimir; something left by the first case would also show in the second.
    EXPECT_EQ(nrw::TzylOMascEvento::LiveCount(), 0) << c.name;
    EXPECT_EQ(nrw::TnHorasParaDia::LiveCount(), 0) << c.name;
    EXPECT_EQ(nrw::LiveDataSetCount(), 0) << c.name;
  }
}

TEST(Imprimir, LetsTheReportsOwnErrorReachTheHost) {
  ModuleCase caso(MainData{Evento("A", 1001, 1, 10.0)}.Without("DescrEvento"));
  EXPECT_THROW_MSG(caso.Print(), nrw::DatabaseError, "Field 'DescrEvento' not found");
}

}  // namespace

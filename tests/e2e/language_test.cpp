// The language of what nrw-report says: Portuguese for a pt_BR locale (the
// system need not have it), English otherwise, chosen from the environment
// as the C library does; the receipts themselves never change with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_command.h"

namespace {

using e2e::Quote;
using e2e::Result;
using e2e::Shell;

// Runs nrw-report with only the given locale variables set.
Result InLocale(const std::string& variables, const std::vector<std::string>& args) {
  std::string cmd = "env -u LC_ALL -u LC_MESSAGES -u LANG -u LANGUAGE " + variables + " " +
                    Quote(NRW_REPORT_BIN);
  for (const auto& a : args) cmd += " " + Quote(a);
  return Shell(cmd);
}

constexpr const char* kEnglish = "expected one PLUGIN file";
constexpr const char* kPortuguese = "esperado um arquivo PLUGIN";

struct LocaleCase {
  const char* variables;
  bool portuguese;
};

class MessagesLanguage : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(MessagesLanguage, FollowsTheLocaleOfMessages) {
  const LocaleCase& c = GetParam();
  const Result r = InLocale(c.variables, {"info"});
  EXPECT_EQ(r.status, 2) << r.err;
  const std::string wanted = c.portuguese ? kPortuguese : kEnglish;
  const std::string other = c.portuguese ? kEnglish : kPortuguese;
  EXPECT_NE(r.err.find("nrw-report info: " + wanted + "\n"), std::string::npos)
      << c.variables << ":\n" << r.err;
  EXPECT_EQ(r.err.find(other), std::string::npos) << c.variables << ":\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Environments, MessagesLanguage,
    ::testing::Values(LocaleCase{"LANG=pt_BR.UTF-8", true}, LocaleCase{"LANG=pt_BR", true},
                      LocaleCase{"", false}, LocaleCase{"LANG=C.UTF-8", false},
                      LocaleCase{"LANG=en_US.UTF-8", false},
                      // Only the Brazilian catalogue exists.
                      LocaleCase{"LANG=pt_PT.UTF-8", false},
                      // LC_ALL over LC_MESSAGES over LANG.
                      LocaleCase{"LANG=C.UTF-8 LC_ALL=pt_BR.UTF-8", true},
                      LocaleCase{"LANG=pt_BR.UTF-8 LC_ALL=C", false},
                      LocaleCase{"LANG=en_US.UTF-8 LC_MESSAGES=pt_BR.UTF-8", true},
                      LocaleCase{"LANG=pt_BR.UTF-8 LC_MESSAGES=C.UTF-8", false},
                      // LANGUAGE comes first, except in the C locale.
                      LocaleCase{"LANG=en_US.UTF-8 LANGUAGE=pt_BR:en", true},
                      LocaleCase{"LANG=pt_BR.UTF-8 LANGUAGE=en", false},
                      LocaleCase{"LANG=C LANGUAGE=pt_BR", false}));

TEST(MessagesLanguage, LayoutCheckSaysItsVerdictInTheLocale) {
  const std::string layout = std::string(NRW_SOURCE_DIR) + "/layouts/recibo_ferias.json";
  const Result pt = InLocale("LANG=pt_BR.UTF-8", {"layout-check", layout});
  EXPECT_EQ(pt.status, 0) << pt.err;
  EXPECT_EQ(pt.out, layout + ": nenhuma falha\n");
  const Result en = InLocale("LANG=C.UTF-8", {"layout-check", layout});
  EXPECT_EQ(en.out, layout + ": no faults\n");
}

class ReceiptsInEveryLanguage : public e2e::DemoDbTest<ReceiptsInEveryLanguage> {};

// The messages' language must not reach the receipts: amounts, dates and
// captions print the same bytes.
TEST_F(ReceiptsInEveryLanguage, PrintTheSameBytes) {
  std::vector<std::string> pdfs;
  for (const char* variables : {"LANG=C.UTF-8", "LANG=pt_BR.UTF-8", "LC_ALL=pt_BR.UTF-8"}) {
    const std::string out = work_ / ("receipts-" + std::to_string(pdfs.size()) + ".pdf");
    const Result r = InLocale(std::string("SOURCE_DATE_EPOCH=1700000000 ") + variables,
                              {"print", "--db", db_, "--out", out, "--threads", "1"});
    ASSERT_EQ(r.status, 0) << variables << ": " << r.err;
    pdfs.push_back(e2e::ReadFile(out));
    ASSERT_FALSE(pdfs.back().empty());
  }
  EXPECT_EQ(pdfs[0], pdfs[1]);
  EXPECT_EQ(pdfs[0], pdfs[2]);
}

}  // namespace

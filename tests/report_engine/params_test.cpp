/*
 * Exercises a report's parameter list on its own: lookup that folds ASCII case, lookup that throws
 * against lookup that answers null, and Add, which appends an item or resets the one already
 * holding the name. Each test starts from an empty list, except the last, which takes the list a
 * report filled from its definition and so depends on the fixture in engine_support.h.
 */
#include "nrw/params.h"

#include <gtest/gtest.h>

#include "engine_support.h"

namespace {

using engine_test::kDefinitionFile;

TEST(TnpqPowerParam, NamesMatchWithoutRegardToAsciiCase) {
  nrw::TnpqPowerParam params;
  params.Add("pDataInicial", "01/07/2024");

  EXPECT_EQ(params.GetValues("PDATAINICIAL"), "01/07/2024");
  params.SetValues("pdatainicial", "02/07/2024");
  EXPECT_EQ(params.Param("pDataInicial").AsString(), "02/07/2024");
  // An item keeps the spelling of its first Add, whichever spelling finds it.
  EXPECT_EQ(params.Param("PDataInicial").Name(), "pDataInicial");
  ASSERT_NE(params.ParamUnCheck("pDATAinicial"), nullptr);
  // Only ASCII letters fold: "Ç" and "ç" are different names.
  params.Add("pAçao", "1");
  EXPECT_EQ(params.ParamUnCheck("pAÇao"), nullptr);
}

TEST(TnpqPowerParam, MissingParameterIsAnErrorExceptForParamUnCheck) {
  nrw::TnpqPowerParam params;
  params.Add("pNItens", "23");

  EXPECT_THROW_MSG(params.GetValues("pNItem"), nrw::ReportError,
                   "Parameter 'pNItem' not found");
  EXPECT_THROW_MSG(params.SetValues("pNItem", "1"), nrw::ReportError,
                   "Parameter 'pNItem' not found");
  EXPECT_THROW_MSG(params.Param("pNItem"), nrw::ReportError,
                   "Parameter 'pNItem' not found");
  EXPECT_EQ(params.ParamUnCheck("pNItem"), nullptr);
  EXPECT_FALSE(params.Has("pNItem"));
  EXPECT_EQ(params.GetValues("pNItens"), "23");  // untouched by the failures
}

TEST(TnpqPowerParam, AddingAnExistingNameResetsItsValueAndKeepsTheItem) {
  nrw::TnpqPowerParam params;
  nrw::TnpqParamItem& first = params.Add("R0", "a");
  nrw::TnpqParamItem& again = params.Add("r0", "b");

  // The same address shows that a reference taken from the first Add stays usable and sees the new
  // value.
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(first.Name(), "R0");
  EXPECT_EQ(first.AsString(), "b");
  ASSERT_EQ(params.Items().size(), 1u);
}

TEST(TnpqPowerParam, NamesAreOneTo128Characters) {
  nrw::TnpqPowerParam params;
  const std::string longest(128, 'p');
  // 128 characters of two bytes each still fit.
  std::string accented;
  // 128 two-byte letters make 256 bytes, so a limit counted in bytes would refuse this name.
  for (int i = 0; i < 128; ++i) accented += "é";

  EXPECT_NO_THROW(params.Add(longest));
  EXPECT_NO_THROW(params.Add(accented));
  EXPECT_THROW_MSG(params.Add(longest + "p"), nrw::ReportError,
                   "Parameter name '" + longest + "p' is longer than 128 characters");
  EXPECT_THROW_MSG(params.Add(""), nrw::ReportError, "A parameter needs a name");
  // The two accepted names remain; a refused Add leaves no item behind.
  EXPECT_EQ(params.Items().size(), 2u);
}

TEST(TnpqPowerParam, ItemsKeepTheOrderTheyWereAdded) {
  nrw::TnpqPowerParam params;
  params.Add("pB");
  params.Add("pA");
  params.Add("pC");
  std::vector<std::string> names;
  for (const auto& item : params.Items()) names.push_back(item->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"pB", "pA", "pC"}));
}

TEST(TnpqPowerParam, ReportFillsItsParametersFromTheDefinitionDefaults) {
  nrw::TnrwReport report(engine_test::TestDefinition(), nullptr);
  const nrw::TnpqPowerParam& params = report.PowerQuery().GetParams();

  ASSERT_EQ(params.Items().size(), 3u);
  EXPECT_EQ(params.GetValues("pQuantCopia"), "1");
  // An empty default still declares the parameter: for a missing one GetValues would throw.
  EXPECT_EQ(params.GetValues("R0"), "");
  EXPECT_EQ(params.GetValues("pNItens"), "23");
  EXPECT_EQ(report.Definition().file, kDefinitionFile);
}

}  // namespace

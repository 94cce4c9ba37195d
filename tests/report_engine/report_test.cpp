/*
 * Drives a report through the calls of the module base class and checks what its sinks receive.
 * Values land in parameters or report variables, objects carry an enabled state and a caption, and
 * a data set supplies column values. Printing a section resolves its elements against all of these
 * as they stand and hands the sinks a snapshot, so what is set before a print shows in that band
 * and what comes after does not. The fixture's sink keeps copies of the bands, which the tests
 * read afterwards. The closing tests cover the check of live report addresses, which decides
 * whether a base class instance can be made.
 */
#include "platform/report/report.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine_support.h"
#include "nrw/base_dll.h"
#include "platform/data/mem_data_set.h"

namespace {

using engine_test::CopyingSink;

// A report on the test definition, seen through the base class a module
// derives from.
class ReportTest : public testing::Test {
 protected:
  ReportTest() : report_(engine_test::TestDefinition(), nullptr), base_(&report_) {
    report_.AddSink(&sink_);
  }
  nrw::TnpqPowerParam& Params() { return base_.PowerQuery()->GetParams(); }
  // Keeps the band's own order and any repeats, so callers can check sorting and count duplicates.
  std::vector<std::string> VarNames(const nrw::SectionSnapshot& band) {
    std::vector<std::string> names;
    for (const auto& [name, value] : band.vars) names.push_back(name);
    return names;
  }

  CopyingSink sink_;  // outlives the report
  // Declared before base_, which takes its address: members are built in declaration order, and
  // the base class constructor refuses a report that is not live yet.
  nrw::TnrwReport report_;
  nrw::TnrwBaseDll base_;
};

// ------------------------------------------------------------ namespace

TEST_F(ReportTest, DeclaredParameterIsReadAndWrittenThroughRepParam) {
  EXPECT_EQ(base_.RepParam("pQuantCopia"), "1");  // the definition's default

  // Neither the spelling nor the integer argument keeps the write from reaching the declared
  // parameter, which then holds the text "3".
  base_.RepParam("PQUANTCOPIA", 3);

  EXPECT_EQ(Params().GetValues("pQuantCopia"), "3");
  EXPECT_EQ(report_.GetVariable("pQuantCopia"), "") << "no variable was created";
  // Written directly on the list and read back through RepParam: both routes use one value, so
  // neither can go stale.
  Params().SetValues("pQuantCopia", "2");
  EXPECT_EQ(base_.RepParam("pquantcopia"), "2");
}

TEST_F(ReportTest, AnUndeclaredNameIsAReportVariable) {
  EXPECT_EQ(base_.RepParam("pDiasFerias"), "");  // unknown reads as empty

  // A write answers the text it stored. A name that no parameter claims becomes a variable here,
  // where SetValues on the list would throw.
  EXPECT_EQ(base_.RepParam("pDiasFerias", "30"), "30");

  EXPECT_EQ(Params().ParamUnCheck("pDiasFerias"), nullptr);
  EXPECT_EQ(report_.GetVariable("PDIASFERIAS"), "30");
  EXPECT_EQ(base_.RepParam("pdiasferias"), "30");
}

TEST_F(ReportTest, NumbersAreWrittenAsTheirText) {
  base_.RepParam("RValor", 2.5);
  base_.RepParam("RDias", 42);
  // The cast selects a null C string as the value; it is stored as empty text.
  base_.RepParam("RTexto", static_cast<const char*>(nullptr));

  EXPECT_EQ(base_.RepParam("RValor"), "2,5");  // the pt-BR default locale
  EXPECT_EQ(base_.RepParam("RDias"), "42");
  EXPECT_EQ(base_.RepParam("RTexto"), "");
}

TEST_F(ReportTest, R0WrittenAsParameterAndEmptiedAsVariableIsOneValue) {
  // The definition declares R0 as a parameter, so RepParam finds this same item and creates no
  // variable beside it.
  Params().Param("R0").SetAsString("Banco 001 Ag. 1234");
  EXPECT_EQ(base_.RepParam("R0"), "Banco 001 Ag. 1234");

  base_.RepParam("R0", "");

  EXPECT_EQ(Params().GetValues("R0"), "");
  base_.RepPrintSection(8);
  const auto names = VarNames(sink_.bands.at(0));
  // A second R0 would mean that emptying it had made a variable of that name next to the
  // parameter.
  EXPECT_EQ(std::count(names.begin(), names.end(), "R0"), 1);
  EXPECT_EQ(*sink_.bands[0].FindVar("r0"), "");
}

TEST_F(ReportTest, AParameterAddedLaterHidesTheVariableOfThatName) {
  // No parameter has this name yet, so the text goes to a variable. The later Add neither moves
  // nor clears it; it only takes precedence when the name is read through RepParam.
  base_.RepParam("pNovo", "variável");
  Params().Add("PNOVO", "parâmetro");

  EXPECT_EQ(base_.RepParam("pNovo"), "parâmetro");
  EXPECT_EQ(report_.GetVariable("pNovo"), "variável");
  base_.RepPrintSection(11);
  const auto names = VarNames(sink_.bands.at(0));
  // A name held by both a parameter and a variable appears once in the band, in the parameter's
  // spelling and with its value.
  EXPECT_EQ(std::count(names.begin(), names.end(), "PNOVO"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "pNovo"), 0);
  EXPECT_EQ(*sink_.bands[0].FindVar("pnovo"), "parâmetro");
}

// A module sets the same names in the same order band after band; a name
// set in another order or spelling, one that appears, or a parameter that
// takes a variable's name over in the middle of such a run lands where a
// lone write of it would.
TEST_F(ReportTest, NamesSetInARepeatedOrderLandWhereEachNameDoes) {
  const std::vector<std::vector<std::string>> rounds = {
      {"rA", "rB", "pQuantCopia", "rC"},
      {"rA", "rB", "pQuantCopia", "rC"},
      {"RA", "rb", "PQUANTCOPIA", "rc"},  // other spellings of the same names
      {"rB", "rA", "rC", "pQuantCopia"},  // another order
      {"rA", "rD", "rB", "pQuantCopia", "rC"},  // a name appears
      {"rA", "rB", "pQuantCopia", "rC"},
      {"rA", "rB", "pQuantCopia", "rC"},  // rB is a parameter from here on
      {"rA", "rB", "pQuantCopia", "rC"},
  };
  for (size_t r = 0; r < rounds.size(); ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    // Added before round 6 writes anything, so "p" is replaced by "rB6" in that round, while the
    // variable keeps the "rB5" of the round before.
    if (r == 6) Params().Add("RB", "p");
    // Each value joins the name as spelled in the round with the round number, such as "RA2" in
    // round 2, so a write that lands on another name shows up as the wrong text.
    for (const std::string& name : rounds[r]) base_.RepParam(name, name + std::to_string(r));
    // Reads start after the whole round is written; checking each name right after its write would
    // miss a later write that overwrote it.
    for (const std::string& name : rounds[r]) {
      EXPECT_EQ(base_.RepParam(name), name + std::to_string(r)) << name;
    }
    base_.RepPrintSection(8);
    // Taken anew in each round, since the next print grows the vector and may move the bands it
    // holds.
    const nrw::SectionSnapshot& band = sink_.bands.back();
    for (const std::string& name : rounds[r]) {
      ASSERT_NE(band.FindVar(name), nullptr) << name;
      EXPECT_EQ(*band.FindVar(name), name + std::to_string(r)) << name;
    }
  }
  EXPECT_EQ(Params().GetValues("pQuantCopia"), "pQuantCopia7");
  EXPECT_EQ(Params().GetValues("rB"), "rB7") << "the parameter took the writes over";
  EXPECT_EQ(report_.GetVariable("rB"), "rB5") << "the variable kept its last own write";
  // Round 4 is the only one that writes rD; the later rounds leave its value alone.
  EXPECT_EQ(report_.GetVariable("rD"), "rD4");
  const auto names = VarNames(sink_.bands.back());
  EXPECT_EQ(std::count(names.begin(), names.end(), "RB"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "rB"), 0);
}

// ------------------------------------------------------------ objects

TEST_F(ReportTest, EnabledTakesABooleanOrTheThreeTexts) {
  struct Case {
    nrw::Variant value;
    bool enabled;
  };
  const Case cases[] = {{false, false}, {true, true},     {"False", false},
                        {"True", true}, {"false", false}, {"true", true}};
  for (const auto& c : cases) {
    report_.SetObjectEnabled("Etiqueta16", !c.enabled);  // start from the other state
    const nrw::Variant result = base_.RepObjProperty("Etiqueta16", "Enabled", c.value);
    EXPECT_EQ(report_.Object("Etiqueta16").enabled, c.enabled) << c.value.AsString();
    // The call answers the new state as a boolean even when it was given text: "False" comes back
    // as false.
    EXPECT_EQ(result, nrw::Variant(c.enabled)) << c.value.AsString();
  }
}

TEST_F(ReportTest, EnabledRejectsAnyOtherValueNamingObjectAndValue) {
  struct Case {
    nrw::Variant value;
    const char* shown;
  };
  // The texts are compared exactly, so other capitals, a leading blank or a digit are refused, and
  // the number 1 does not count as true. The message quotes texts, shows numbers bare and writes
  // null as a word.
  const Case cases[] = {{"TRUE", "'TRUE'"}, {"1", "'1'"},   {"", "''"},
                        {" True", "' True'"}, {1, "1"},     {nrw::Variant(), "null"}};
  for (const auto& c : cases) {
    try {
      base_.RepObjProperty("Etiqueta16", "Enabled", c.value);
      // Reached only if nothing was thrown; without it an accepted value would pass unnoticed.
      ADD_FAILURE() << c.shown << ": accepted";
    } catch (const nrw::ReportError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Report object 'Etiqueta16': Enabled must be a boolean or "
                            "one of \"true\", \"True\", \"False\", not ") +
                    c.shown);
    }
    EXPECT_TRUE(report_.Object("Etiqueta16").enabled) << c.shown << " changed the object";
  }
}

TEST_F(ReportTest, OnlyTheEnabledPropertyIsKnown) {
  EXPECT_THROW_MSG(base_.RepObjProperty("Etiqueta16", "Visible", false), nrw::ReportError,
                   "Report object 'Etiqueta16': property 'Visible' is not supported "
                   "(only Enabled)");
  EXPECT_TRUE(report_.Object("Etiqueta16").enabled);
}

TEST_F(ReportTest, UnknownObjectIsNamedWithTheDefinition) {
  const std::string message =
      "Report object 'Etiqueta99' not found in definition 'layouts/teste.json'";
  EXPECT_THROW_MSG(base_.RepObjProperty("Etiqueta99", "Enabled", true), nrw::ReportError,
                   message);
  // With both the object and the property unknown, the object is reported, so the object lookup
  // comes before the property check.
  EXPECT_THROW_MSG(base_.RepObjProperty("Etiqueta99", "Visible", true), nrw::ReportError,
                   message);
  EXPECT_THROW_MSG(base_.RepObjCaption("Etiqueta99", "x"), nrw::ReportError, message);
  EXPECT_THROW_MSG(report_.Object("Etiqueta99"), nrw::ReportError, message);
}

TEST_F(ReportTest, ObjectsStartAsTheDefinitionDeclaresThem) {
  EXPECT_TRUE(report_.Object("Etiqueta16").enabled);
  EXPECT_EQ(report_.Object("etiqueta16").caption, "Período de férias");
  EXPECT_FALSE(report_.Object("Memorando1").enabled);
  base_.RepObjCaption("Memorando1", "Recebi a importância de R$ 1.234,50");
  EXPECT_EQ(report_.Object("Memorando1").caption, "Recebi a importância de R$ 1.234,50");
}

// ------------------------------------------------------------ printing

TEST_F(ReportTest, UnknownSectionIsNamedWithTheDefinition) {
  EXPECT_THROW_MSG(base_.RepPrintSection(12), nrw::ReportError,
                   "Report section 12 not found in definition 'layouts/teste.json'");
  // The section is looked up before anything is delivered or counted, so a wrong number leaves no
  // trace in the sinks or the totals.
  EXPECT_TRUE(sink_.bands.empty());
  EXPECT_EQ(report_.SectionsPrinted(), 0);
}

TEST_F(ReportTest, SnapshotKeepsTheValuesAsTheyStoodWhenPrinted) {
  base_.RepParam("pDiasFerias", "30");
  base_.RepPrintSection(8);

  base_.RepParam("pDiasFerias", "20");
  base_.RepParam("R0", "mudou");
  // This write goes to the item and not through the report, yet the next band has to show "2"; a
  // report that tracked only its own writes would repeat "1".
  Params().Param("pQuantCopia").SetAsString("2");  // behind the report's back
  base_.RepObjProperty("Etiqueta16", "Enabled", "False");
  base_.RepObjCaption("Etiqueta16", "outro");
  base_.RepPrintSection(8);

  ASSERT_EQ(sink_.bands.size(), 2u);
  // References into the bands are taken after the last print, because a further one could move the
  // vector's contents.
  const nrw::SectionSnapshot& first = sink_.bands[0];
  EXPECT_EQ(*first.FindVar("pDiasFerias"), "30");
  EXPECT_EQ(*first.FindVar("R0"), "");
  EXPECT_EQ(*first.FindVar("pQuantCopia"), "1");
  EXPECT_TRUE(first.FindObject("Etiqueta16")->enabled);
  EXPECT_EQ(first.FindObject("Etiqueta16")->caption, "Período de férias");
  EXPECT_EQ(first.elements[1].text, "30");
  EXPECT_TRUE(first.elements[1].visible);

  const nrw::SectionSnapshot& second = sink_.bands[1];
  EXPECT_EQ(*second.FindVar("pDiasFerias"), "20");
  EXPECT_EQ(*second.FindVar("R0"), "mudou");
  EXPECT_EQ(*second.FindVar("pQuantCopia"), "2");
  EXPECT_EQ(second.FindObject("Etiqueta16")->caption, "outro");
  EXPECT_FALSE(second.FindObject("Etiqueta16")->enabled);
  // Hiding an element does not stop its text from being resolved: it follows the variable to "20"
  // while the visible flag is false.
  EXPECT_EQ(second.elements[1].text, "20");
  EXPECT_FALSE(second.elements[1].visible) << "its object is disabled";
}

TEST_F(ReportTest, EveryBandShowsTheValuesOfItsOwnMoment) {
  base_.RepParam("A", "a1");
  base_.RepParam("B", "b1");
  base_.RepPrintSection(11);
  base_.RepParam("A", "a2");
  base_.RepPrintSection(11);
  base_.RepPrintSection(11);
  base_.RepParam("B", "b2");
  // Returning A to its first text is still a change from the band before, which showed "a2".
  base_.RepParam("A", "a1");
  base_.RepObjProperty("Memorando1", "Enabled", "True");
  base_.RepPrintSection(11);

  struct Expected {
    const char* a;
    const char* b;
    bool memo;
  };
  const Expected expected[] = {
      {"a1", "b1", false}, {"a2", "b1", false}, {"a2", "b1", false}, {"a1", "b2", true}};
  ASSERT_EQ(sink_.bands.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& band = sink_.bands[i];
    EXPECT_EQ(*band.FindVar("A"), expected[i].a) << "band " << i;
    EXPECT_EQ(*band.FindVar("B"), expected[i].b) << "band " << i;
    EXPECT_EQ(band.FindObject("Memorando1")->enabled, expected[i].memo) << "band " << i;
  }
}

TEST_F(ReportTest, SnapshotHoldsEveryNameSortedWithoutRegardToCase) {
  base_.RepParam("b", "2");
  base_.RepParam("A", "1");
  base_.RepParam("pDiasFerias", "30");
  base_.RepPrintSection(8);

  const nrw::SectionSnapshot& band = sink_.bands.at(0);
  // Order by bytes would put "R0" ahead of "b", since capitals come before small letters in ASCII;
  // with case folded, R0 goes last.
  EXPECT_EQ(VarNames(band), (std::vector<std::string>{"A", "b", "pDiasFerias", "pNItens",
                                                      "pQuantCopia", "R0"}));
  EXPECT_EQ(*band.FindVar("PNITENS"), "23");
  // An unknown name gives a null pointer, which callers can tell apart from a variable whose text
  // is empty.
  EXPECT_EQ(band.FindVar("pNada"), nullptr);
  ASSERT_EQ(band.objects.size(), 2u);  // definition order
  EXPECT_EQ(band.objects[0].first, "Etiqueta16");
  EXPECT_EQ(band.objects[1].first, "Memorando1");
  EXPECT_EQ(band.FindObject("Nada"), nullptr);

  base_.RepParam("Aa", "novo");  // a new name takes its place in the order
  base_.RepPrintSection(8);
  EXPECT_EQ(VarNames(sink_.bands.at(1)),
            (std::vector<std::string>{"A", "Aa", "b", "pDiasFerias", "pNItens",
                                      "pQuantCopia", "R0"}));
  EXPECT_EQ(*sink_.bands[1].FindVar("Aa"), "novo");
  // "Aa" goes in between "A" and "b" and shifts the names after it; b still reading "2" shows that
  // the values moved along with their names.
  EXPECT_EQ(*sink_.bands[1].FindVar("b"), "2");
}

TEST_F(ReportTest, ElementsResolveByKind) {
  base_.RepParam("pDiasFerias", "30");
  base_.RepPrintSection(8);
  base_.RepObjProperty("Memorando1", "Enabled", true);
  base_.RepObjCaption("Memorando1", "Declaro que recebi");
  base_.RepPrintSection(8);

  const auto& hidden = sink_.bands.at(0);
  EXPECT_EQ(hidden.section, 8);
  // The band points at the section inside the report's own definition, not at a copy, so comparing
  // addresses is enough here and for the elements below.
  EXPECT_EQ(hidden.def, report_.Definition().FindSection(8));
  ASSERT_EQ(hidden.elements.size(), 4u);
  EXPECT_EQ(hidden.elements[0].text, "Empresa:");
  EXPECT_TRUE(hidden.elements[0].visible);
  EXPECT_EQ(hidden.elements[0].def, &hidden.def->elements[0]);
  EXPECT_EQ(hidden.elements[1].text, "30");
  EXPECT_EQ(hidden.elements[2].text, "Declaro");
  EXPECT_FALSE(hidden.elements[2].visible) << "a caption shows while its object is enabled";
  // Empty text does not hide an element; text and visibility are settled separately.
  EXPECT_EQ(hidden.elements[3].text, "");
  EXPECT_TRUE(hidden.elements[3].visible);

  const auto& shown = sink_.bands.at(1);
  EXPECT_EQ(shown.elements[2].text, "Declaro que recebi");
  EXPECT_TRUE(shown.elements[2].visible);
}

TEST_F(ReportTest, PagesEndOnEverySinkAndCount) {
  CopyingSink second;
  report_.AddSink(&second);
  base_.RepPrintSection(8);
  // Sinks are told the number of the page that just ended, here 1, and bands printed from now on
  // carry the next number.
  base_.RepEndOfPage(true);
  base_.RepPrintSection(8);
  base_.RepPrintSection(11);
  base_.RepEndOfPage(true);
  report_.RemoveSink(&second);
  base_.RepPrintSection(8);

  EXPECT_EQ(sink_.ended_pages, (std::vector<int>{1, 2}));
  EXPECT_EQ(second.ended_pages, (std::vector<int>{1, 2}));
  ASSERT_EQ(sink_.bands.size(), 4u);
  EXPECT_EQ(sink_.bands[0].page, 1);
  EXPECT_EQ(sink_.bands[1].page, 2);
  EXPECT_EQ(sink_.bands[2].page, 2);
  EXPECT_EQ(sink_.bands[3].page, 3);
  EXPECT_EQ(second.bands.size(), 3u) << "a removed sink receives nothing more";
  // Two pages have ended, so the third is the one being filled. The section count covers all four
  // bands, including the one printed after the second sink left.
  EXPECT_EQ(report_.PageNumber(), 3);
  EXPECT_EQ(report_.PagesEnded(), 2);
  EXPECT_EQ(report_.SectionsPrinted(), 4);
}

TEST_F(ReportTest, AnExceptionOfASinkReachesTheCaller) {
  struct FailingSink : CopyingSink {
    void OnSection(const nrw::SectionSnapshot&) override {
      throw nrw::ReportError("disco cheio");
    }
  } failing;
  report_.AddSink(&failing);
  EXPECT_THROW_MSG(base_.RepPrintSection(8), nrw::ReportError, "disco cheio");
  // This sink is a local and dies before the fixture's report, which would otherwise be left with
  // a pointer to a destroyed object.
  report_.RemoveSink(&failing);
}

TEST_F(ReportTest, ProgressAsksTheCallback) {
  EXPECT_FALSE(base_.RepShowProgress(1, 10)) << "no callback: never stop";

  std::vector<std::pair<int, int>> calls;
  // The lambda refers to a local and stays set on the report after the test body ends, so no
  // progress may be shown once that local is gone.
  report_.SetProgressCallback([&](int current, int total) {
    calls.emplace_back(current, total);
    // The answer passes through to the caller of RepShowProgress, where true asks to stop: step 1
    // of 10 goes on, step 2 stops.
    return current >= 2;
  });

  EXPECT_FALSE(base_.RepShowProgress(1, 10));
  EXPECT_TRUE(base_.RepShowProgress(2, 10));
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 10}, {2, 10}}));
}

TEST_F(ReportTest, BaseClassAnswersItsOwnVersionAndSeesTheReport) {
  EXPECT_EQ(nrw::TnrwBaseDll::Versao(), "[versao: base]");
  EXPECT_EQ(base_.Report(), &report_);
  EXPECT_EQ(base_.PowerQuery(), &report_.PowerQuery());
  EXPECT_EQ(base_.DataSet(), nullptr);
}

// ------------------------------------------------------------ fields

class FieldTest : public ReportTest {
 protected:
  // Columns in another order than the elements read them, one in other case.
  static std::unique_ptr<nrw::MemDataSet> Rows(bool with_date = true) {
    std::vector<nrw::ColumnDef> columns = {{"NomeFunc", nrw::FieldType::Text},
                                           {"VALOREVENTO", nrw::FieldType::Float}};
    // Without the date there is no column 2, so the two writes to that column below have to follow
    // the same flag.
    if (with_date) columns.push_back({"DataPgto", nrw::FieldType::DateTime});
    auto ds = std::make_unique<nrw::MemDataSet>(columns);
    ds->BeginLoad();
    ds->AppendRow();
    ds->SetText(0, "Ana Souza");
    ds->SetFloat(1, 1234.5);
    if (with_date) ds->SetDateTime(2, nrw::EncodeDate(2024, 7, 5));
    ds->AppendRow();
    ds->SetText(0, "João Lima");
    ds->SetNull(1);
    if (with_date) ds->SetNull(2);
    // After loading, the first row is current: a test can print at once and get "Ana Souza"
    // without moving the cursor.
    ds->EndLoad();
    return ds;
  }
};

TEST_F(FieldTest, FieldsReadTheCurrentRowByName) {
  auto rows = Rows();
  // The report gets a plain pointer while the test keeps ownership, so the rows must stay alive as
  // long as bands are printed from them.
  report_.SetDataSet(rows.get());

  base_.RepPrintSection(10);
  rows->Next();
  base_.RepPrintSection(10);

  ASSERT_EQ(sink_.bands.size(), 2u);
  const auto& first = sink_.bands[0].elements;
  EXPECT_EQ(first[0].text, "05/07/2024");
  // A decimal comma, but no separator for thousands.
  EXPECT_EQ(first[1].text, "1234,5");
  EXPECT_EQ(first[2].text, "Ana Souza");
  const auto& second = sink_.bands[1].elements;
  EXPECT_EQ(second[0].text, "") << "a null date";
  EXPECT_EQ(second[1].text, "") << "a null amount";
  EXPECT_EQ(second[2].text, "João Lima");
}

TEST_F(FieldTest, ColumnsAreFoundAgainInAnotherDataSet) {
  auto rows = Rows();
  report_.SetDataSet(rows.get());
  base_.RepPrintSection(10);

  nrw::MemDataSet other({{"DataPgto", nrw::FieldType::DateTime},
                         {"ValorEvento", nrw::FieldType::Float},
                         {"NomeFunc", nrw::FieldType::Text}});
  other.BeginLoad();
  other.AppendRow();
  other.SetDateTime(0, nrw::EncodeDate(2023, 1, 31));
  other.SetFloat(1, 10);
  other.SetText(2, "Rita Alves");
  other.EndLoad();
  // The date is column 0 here and was column 2 before. Column positions remembered from the first
  // data set would show "Rita Alves" where the date belongs, so they have to be looked up again.
  report_.SetDataSet(&other);
  base_.RepPrintSection(10);

  const auto& e = sink_.bands.at(1).elements;
  EXPECT_EQ(e[0].text, "31/01/2023");
  // A whole amount in a float column shows no decimals.
  EXPECT_EQ(e[1].text, "10");
  EXPECT_EQ(e[2].text, "Rita Alves");
}

TEST_F(FieldTest, MissingColumnNamesSectionColumnAndFile) {
  auto rows = Rows(/*with_date=*/false);
  report_.SetDataSet(rows.get());
  EXPECT_THROW_MSG(base_.RepPrintSection(10), nrw::ReportError,
                   "Report definition 'layouts/teste.json', section 10: column "
                   "'DataPgto' not found in the main data set");
  // The missing column is found before delivery, so no half-resolved band reaches a sink.
  EXPECT_TRUE(sink_.bands.empty());
}

TEST_F(FieldTest, FieldWithoutDataSetIsAnError) {
  // Having no data set at all gets its own message, distinct from the one for a data set that
  // lacks the column.
  EXPECT_THROW_MSG(base_.RepPrintSection(10), nrw::ReportError,
                   "Report definition 'layouts/teste.json', section 10: column "
                   "'DataPgto' needs a main data set");
}

TEST_F(FieldTest, AnEmptyDataSetShowsNothing) {
  auto rows = Rows();
  // Loading again without appending a row discards the earlier rows but keeps the columns, so the
  // fields are still found and read as empty text instead of failing.
  rows->BeginLoad();
  rows->EndLoad();
  report_.SetDataSet(rows.get());
  base_.RepPrintSection(10);
  for (const auto& e : sink_.bands.at(0).elements) EXPECT_EQ(e.text, "");
}

// ------------------------------------------------------------ live reports

TEST(IsLiveReport, KnowsLiveReportsOnly) {
  // Held by pointer so that the report can be destroyed midway while its address is kept for the
  // last check.
  auto report = std::make_unique<nrw::TnrwReport>(engine_test::TestDefinition(), nullptr);
  const void* address = report.get();
  int foreign = 0;
  CopyingSink not_a_report;

  EXPECT_TRUE(nrw::IsLiveReport(address));
  EXPECT_FALSE(nrw::IsLiveReport(nullptr));
  EXPECT_FALSE(nrw::IsLiveReport(&foreign));
  EXPECT_FALSE(nrw::IsLiveReport(&not_a_report));
  // One byte into a live report is not a match: the exact address counts, not the memory range the
  // object covers.
  EXPECT_FALSE(nrw::IsLiveReport(static_cast<const char*>(address) + 1));

  report.reset();
  EXPECT_FALSE(nrw::IsLiveReport(address)) << "a destroyed report";
}

TEST(IsLiveReport, EveryReportIsItsOwnEntry) {
  nrw::TnrwReport one(engine_test::TestDefinition(), nullptr);
  {
    // The inner report ends first, and its end must remove its own entry without touching that of
    // the outer one.
    nrw::TnrwReport two(engine_test::TestDefinition(), nullptr);
    EXPECT_TRUE(nrw::IsLiveReport(&two));
  }
  EXPECT_TRUE(nrw::IsLiveReport(&one));
}

TEST(TnrwBaseDll, RefusesAnAddressThatIsNotALiveReport) {
  int foreign = 0;
  // There is no report behind this pointer, only an int, so the constructor has to judge the
  // address itself before reading anything through it.
  EXPECT_THROW_MSG(nrw::TnrwBaseDll base(reinterpret_cast<nrw::TnrwReport*>(&foreign)),
                   nrw::ReportError, "A report module instance needs a live report object");
}

}  // namespace

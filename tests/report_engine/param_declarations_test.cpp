// What a definition declares of its parameters' values (kind, choices,
// limits, the line capacity of a page), and the engine's stop request.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "engine_support.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kFile = "layouts/x.json";

// A page of 100 mm with margins 5 + 5, a 20 mm header, a 10 mm footer and
// lines of 4 and 6 mm: (100 - 10 - 30) / 6 = 10 lines.
Json PageDefinition() {
  // Cases below edit this by position: parameters 0 to 3 are pNItens, pPlanoSaude, pSeqRecibo and
  // pSimulacao, and sections 0 to 3 carry the numbers 8, 10, 11 and 12.
  return Json::parse(R"({
    "page": {"width": 100, "height": 100,
             "margins": {"left": 5, "top": 5, "right": 5, "bottom": 5}},
    "fonts": {"default": "f", "f": {"file": "DejaVuSans.ttf"}},
    "parameters": [
      {"name": "pNItens", "default": "5", "kind": "integer", "min": 1,
       "fits_page": {"page_bands": [8, 11], "line_bands": [10, 12]}},
      {"name": "pPlanoSaude", "default": "1", "kind": "choice",
       "choices": [{"value": "1", "meaning": "sem detalhe"}, {"value": "2"}]},
      {"name": "pSeqRecibo", "kind": "interval", "optional": true, "min": 0, "max": 99},
      {"name": "pSimulacao", "default": "0", "kind": "boolean"},
      {"name": "pDataInicialFerias", "kind": "date", "optional": true},
      {"name": "R0"}],
    "sections": [{"number": 8, "height": 20}, {"number": 10, "height": 4},
                 {"number": 11, "height": 10}, {"number": 12, "height": 6}]})");
}

// The reference points into the definition, so the caller must keep the definition alive while
// using it.
const nrw::ParamDef& Param(const nrw::ReportDefinition& def, const std::string& name) {
  const nrw::ParamDef* p = def.FindParameter(name);
  // Throwing names the missing parameter in the test output, where a null pointer would only
  // crash.
  if (p == nullptr) throw std::runtime_error("no parameter " + name);
  return *p;
}

TEST(ParamDeclarations, ReadsKindsChoicesAndLimits) {
  auto def = nrw::ParseDefinition(PageDefinition().dump(), kFile);
  const auto& choice = Param(*def, "ppLanoSaude");  // any case
  EXPECT_EQ(choice.kind, nrw::ParamKind::Choice);
  ASSERT_EQ(choice.choices.size(), 2u);
  EXPECT_EQ(choice.choices[0].value, "1");
  EXPECT_EQ(choice.choices[0].meaning, "sem detalhe");
  // The second choice declares no meaning, which reads as an empty text.
  EXPECT_EQ(choice.choices[1].meaning, "");
  const auto& interval = Param(*def, "pSeqRecibo");
  EXPECT_EQ(interval.kind, nrw::ParamKind::Interval);
  EXPECT_TRUE(interval.optional);
  // The flags are needed because the minimum here is 0, which the number alone could not tell from
  // no limit.
  EXPECT_TRUE(interval.has_min && interval.has_max);
  EXPECT_EQ(interval.max, 99);
  EXPECT_EQ(Param(*def, "pSimulacao").kind, nrw::ParamKind::Boolean);
  EXPECT_EQ(Param(*def, "pDataInicialFerias").kind, nrw::ParamKind::Date);
  // Declared by name only, so it shows the defaults: a text, not optional, without limits.
  const auto& text = Param(*def, "R0");
  EXPECT_EQ(text.kind, nrw::ParamKind::Text);
  EXPECT_FALSE(text.optional || text.has_min || text.has_max);
  EXPECT_EQ(def->FindParameter("pNaoExiste"), nullptr);
}

// Lines are the height left by margins and page bands, divided by the tallest line band and
// rounded down. A 160 mm page gives (160 - 10 - 30) / 6 = 20, and a bottom margin of 11 gives 54 /
// 6 = 9. A footer of 16.5 leaves 53.5, so 8 lines. With only the 4 mm band listed the result is 60
// / 4 = 15, and with section 12 at 5 mm it is 60 / 5 = 12.
TEST(ParamDeclarations, FitsPageCountsTheTallestLineBetweenTheMargins) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    // The maximum expected after parsing, which is the smaller of the declared one and the lines
    // that fit: 7 stays 7, 70 becomes 10.
    long long lines;
  } cases[] = {
      {"as declared", [](Json&) {}, 10},
      {"taller page", [](Json& j) { j["page"]["height"] = 160; }, 20},
      {"wider bottom margin", [](Json& j) { j["page"]["margins"]["bottom"] = 11; }, 9},
      {"taller footer", [](Json& j) { j["sections"][2]["height"] = 16.5; }, 8},
      {"only the shorter line counted",
       [](Json& j) { j["parameters"][0]["fits_page"]["line_bands"] = Json::array({10}); }, 15},
      {"an exact fit is a fit", [](Json& j) { j["sections"][3]["height"] = 5; }, 12},
      {"a smaller max stays",
       [](Json& j) { j["parameters"][0]["max"] = 7; }, 7},
      {"a larger max is lowered",
       [](Json& j) { j["parameters"][0]["max"] = 70; }, 10},
  };
  for (const auto& c : cases) {
    Json j = PageDefinition();
    c.change(j);
    auto def = nrw::ParseDefinition(j.dump(), kFile);
    const auto& p = Param(*def, "pNItens");
    // Most cases declare no "max", so the limit has to come from fits_page itself.
    EXPECT_TRUE(p.has_max) << c.what;
    EXPECT_EQ(p.max, c.lines) << c.what;
  }
  auto def = nrw::ParseDefinition(PageDefinition().dump(), kFile);
  // The reason repeats the figures of the calculation: 6 mm is the tallest line band, and 30 mm is
  // the sum of sections 8 and 11.
  EXPECT_EQ(Param(*def, "pNItens").max_reason,
            "10 lines of 6 mm fit on a page of 100 mm with margins of 5 mm and 5 mm beside "
            "sections 8, 11 (30 mm)");
}

// Each edit is checked against the full message with its path. In the last case a 76 mm header and
// the 10 mm footer take 86 mm, and the margins 10 more; the 4 mm left hold no 6 mm line, and a
// limit of 0 lines is refused instead of stored.
TEST(ParamDeclarations, RejectsAFaultNamingItsPlace) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::string message;
  } cases[] = {
      {"unknown kind", [](Json& j) { j["parameters"][3]["kind"] = "bool"; },
       "parameters[3].kind: expected one of text, integer, boolean, choice, date, interval"},
      {"limit on a boolean", [](Json& j) { j["parameters"][3]["max"] = 1; },
       "parameters[3].max: allowed only with kind integer or interval"},
      {"limit as text", [](Json& j) { j["parameters"][2]["min"] = "0"; },
       "parameters[2].min: expected a whole number"},
      {"limit not whole", [](Json& j) { j["parameters"][2]["max"] = 9.5; },
       "parameters[2].max: expected a whole number"},
      {"max below min", [](Json& j) { j["parameters"][2]["max"] = -1; },
       "parameters[2].max: expected a number >= min (0)"},
      {"choice without choices", [](Json& j) { j["parameters"][1].erase("choices"); },
       "parameters[1].choices: expected an array of {\"value\", \"meaning\"} with at least "
       "one entry"},
      {"choice twice",
       [](Json& j) { j["parameters"][1]["choices"][1]["value"] = "1"; },
       "parameters[1].choices[1].value: expected a value not already used by "
       "parameters[1].choices[0]"},
      {"choices on an integer",
       [](Json& j) { j["parameters"][0]["choices"] = Json::array(); },
       "parameters[0].choices: allowed only with kind choice"},
      {"fits_page on an interval",
       [](Json& j) { j["parameters"][2]["fits_page"] = j["parameters"][0]["fits_page"]; },
       "parameters[2].fits_page: allowed only with kind integer"},
      {"fits_page with an undeclared band",
       [](Json& j) { j["parameters"][0]["fits_page"]["page_bands"][1] = 9; },
       "parameters[0].fits_page.page_bands[1]: expected the number of a declared section; "
       "section 9 is not declared"},
      {"fits_page with a band that is no number",
       [](Json& j) { j["parameters"][0]["fits_page"]["page_bands"][1] = "11"; },
       "parameters[0].fits_page.page_bands[1]: expected the number of a declared section"},
      {"fits_page band listed twice",
       [](Json& j) { j["parameters"][0]["fits_page"]["line_bands"][1] = 8; },
       "parameters[0].fits_page.line_bands[1]: expected a section not already listed at "
       "parameters[0].fits_page.page_bands[0]"},
      {"fits_page without lines",
       [](Json& j) { j["parameters"][0]["fits_page"]["line_bands"] = Json::array(); },
       "parameters[0].fits_page.line_bands: expected an array of section numbers"},
      {"lines without height",
       [](Json& j) {
         // Both line bands must be flattened, since the tallest one counts: with one left, there
         // would still be a height to divide by.
         j["sections"][1]["height"] = 0;
         j["sections"][3]["height"] = 0;
       },
       "parameters[0].fits_page.line_bands: expected bands with a height > 0"},
      {"a page with no room for a line",
       [](Json& j) { j["sections"][0]["height"] = 76; },
       "parameters[0].fits_page: expected a page with room for lines; only 0 lines of 6 mm "
       "fit on a page of 100 mm with margins of 5 mm and 5 mm beside sections 8, 11 (86 mm)"},
  };
  const Json base = PageDefinition();
  for (const auto& c : cases) {
    // A fresh copy keeps the fault of one case out of the next.
    Json j = base;
    c.change(j);
    // Adds the case's name to a failure, as the messages alone do not tell which edit was made.
    SCOPED_TRACE(c.what);
    EXPECT_THROW_MSG(nrw::ParseDefinition(j.dump(), kFile), nrw::DefinitionError,
                     std::string(kFile) + ": " + c.message);
  }
}

// A report whose stop request is a flag the test can flip between calls.
class StopRequestTest : public ::testing::Test {
 protected:
  StopRequestTest() : report_(engine_test::TestDefinition(), nullptr) {
    report_.AddSink(&sink_);
    // The report is given a function and not a value, so a later change of stop_ is seen at the
    // next call.
    report_.SetStopRequest([this] { return stop_; });
  }
  // Detaches the sink while both members are still alive, as members are destroyed only after this
  // body.
  ~StopRequestTest() override { report_.RemoveSink(&sink_); }

  engine_test::CopyingSink sink_;
  nrw::TnrwReport report_;
  bool stop_ = false;
};

TEST_F(StopRequestTest, NoBandAndNoPageEndOnceAStopIsAsked) {
  // Printed before the stop, so the checks below can tell a refused band from a sink that receives
  // nothing. Section 11 holds just a box and needs no data set.
  report_.PrintSection(11);
  stop_ = true;
  EXPECT_THROW_MSG(report_.PrintSection(11), nrw::ReportError, "Print stopped on request");
  EXPECT_THROW_MSG(report_.EndOfPage(true), nrw::ReportError, "Print stopped on request");
  // Still the first band only: the refused calls threw before the sink was told of a band or a
  // page end.
  EXPECT_EQ(sink_.bands.size(), 1u);
  EXPECT_TRUE(sink_.ended_pages.empty());
  // A refused band is not counted as printed either.
  EXPECT_EQ(report_.SectionsPrinted(), 1);
}

}  // namespace

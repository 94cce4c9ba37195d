// Shared pieces of the report engine tests: a small report definition, a
// sink that keeps copies of what it receives, and file helpers; the scratch
// folder and EXPECT_THROW_MSG come from support/gtest_extra.h.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "nrw/base_dll.h"
#include "nrw/exception.h"
#include "platform/report/definition.h"
#include "platform/report/report.h"
#include "support/gtest_extra.h"

namespace engine_test {

using nrw::test::TempDir;

inline constexpr const char* kDefinitionFile = "layouts/teste.json";

// Three sections: 8 (a header with every element kind that needs no data
// set), 10 (data columns) and 11 (a plain footer).
inline const char* const kDefinitionJson = R"json({
  "title": "Recibo de teste",
  "page": {"width": 210, "height": 297,
           "margins": {"left": 12, "top": 10, "right": 12, "bottom": 10}},
  "fonts": {"default": "normal",
            "normal": {"file": "DejaVuSans.ttf", "size": 8},
            "bold": {"file": "DejaVuSans-Bold.ttf", "size": 9}},
  "parameters": [{"name": "pQuantCopia", "default": "1", "label": "Cópias"},
                 {"name": "R0"},
                 {"name": "pNItens", "default": "23"}],
  "objects": [{"name": "Etiqueta16", "enabled": true, "caption": "Período de férias"},
              {"name": "Memorando1", "enabled": false, "caption": "Declaro"}],
  "sections": [
    {"number": 8, "height": 20, "elements": [
      {"kind": "text", "x": 0, "y": 0, "w": 50, "h": 4, "value": "Empresa:", "font": "bold"},
      {"kind": "variable", "x": 0, "y": 5, "w": 20, "h": 4, "value": "pDiasFerias",
       "object": "Etiqueta16", "align": "right"},
      {"kind": "caption", "x": 0, "y": 10, "w": 30, "h": 4, "value": "Memorando1",
       "wrap": true},
      {"kind": "line", "x": 0, "y": 15, "w": 186, "h": 0, "line_width": 0.5}]},
    {"number": 10, "height": 4, "elements": [
      {"kind": "field", "x": 0, "y": 0, "w": 30, "h": 4, "value": "DataPgto",
       "format": "dd/mm/yyyy"},
      {"kind": "field", "x": 30, "y": 0, "w": 30, "h": 4, "value": "ValorEvento"},
      {"kind": "field", "x": 60, "y": 0, "w": 30, "h": 4, "value": "NomeFunc"}]},
    {"number": 11, "height": 30, "elements": [
      {"kind": "box", "x": 0, "y": 0, "w": 186, "h": 30}]}
  ]
})json";

inline std::shared_ptr<const nrw::ReportDefinition> TestDefinition() {
  return nrw::ParseDefinition(kDefinitionJson, kDefinitionFile);
}

// Keeps a copy of every band and the number of every ended page.
class CopyingSink : public nrw::PageSink {
 public:
  void OnSection(const nrw::SectionSnapshot& band) override { bands.push_back(band); }
  void OnEndPage(int page) override { ended_pages.push_back(page); }
  void Commit() override {}
  void Abort() override {}

  std::vector<nrw::SectionSnapshot> bands;
  std::vector<int> ended_pages;
};

using nrw::test::ReadFile;
using nrw::test::WriteFile;

// A report of the test definition traced into `path`, a CopyingSink beside
// the trace keeping what the trace was given, and the module's calls.
struct TracedReport {
  explicit TracedReport(const std::string& path) : sink(path) {
    report.AddSink(&copies);
    report.AddSink(&sink);
  }
  nrw::TnrwReport report{TestDefinition(), nullptr};
  nrw::TnrwBaseDll base{&report};
  CopyingSink copies;
  nrw::TraceSink sink;
};

// The line the trace holds for a band (without its line end), made
// independently of the trace sink.
inline std::string TraceLineOf(const nrw::SectionSnapshot& band) {
  using Json = nlohmann::ordered_json;
  Json vars = Json::object();
  for (const auto& [name, value] : band.vars) vars[name] = value;
  Json objects = Json::object();
  for (const auto& [name, state] : band.objects) {
    objects[name] = Json({{"enabled", state.enabled}, {"caption", state.caption}});
  }
  Json line = {{"page", band.page}, {"section", band.section}, {"vars", vars}, {"objects", objects}};
  return line.dump(-1, ' ', false, Json::error_handler_t::strict);
}

}  // namespace engine_test

// A band printed while the report has no sink is not made, only checked:
// it fails exactly as a made band would (a column of a field, an image or
// the documents' texts that the data set lacks, no data set), and a data
// set put in its place is checked again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine_support.h"
#include "nrw/exception.h"
#include "platform/data/mem_data_set.h"
#include "platform/report/definition.h"
#include "platform/report/report.h"

namespace {

// Section 8 shows a field, section 9 an image; the documents are keyed and
// titled by columns.
constexpr const char* kDefinition = R"json({
  "fonts": {"default": "f", "f": {"file": "DejaVuSans.ttf"}},
  "objects": [{"name": "Continua", "enabled": false}],
  "documents": {"continued_by": "Continua", "key": "Grupo", "title": "Recibo {Nome}"},
  "sections": [
    {"number": 8, "height": 10, "elements": [
      {"kind": "field", "x": 0, "y": 0, "w": 20, "h": 4, "value": "Valor"}]},
    {"number": 9, "height": 10, "elements": [
      {"kind": "image", "x": 0, "y": 0, "w": 20, "h": 8, "value": "logo-{Empresa}"}]}]
})json";

std::unique_ptr<nrw::MemDataSet> Rows(const std::vector<std::string>& names) {
  std::vector<nrw::ColumnDef> columns;
  for (const std::string& n : names) columns.push_back({n, nrw::FieldType::Text});
  auto rows = std::make_unique<nrw::MemDataSet>(columns);
  rows->BeginLoad();
  rows->AppendRow();
  for (size_t c = 0; c < names.size(); ++c) rows->SetText(static_cast<int>(c), "x");
  rows->EndLoad();
  return rows;
}

// Reads of a band its values only (as the trace does); counts the
// documents it is told have ended.
class ValuesSink : public engine_test::CopyingSink {
 public:
  bool ReadsElements() const override { return false; }
  void OnEndDocument(int, int) override { ++documents_ended; }
  int documents_ended = 0;
};

// Reads the elements too.
class ElementsSink : public ValuesSink {
 public:
  bool ReadsElements() const override { return true; }
};

// The message PrintSection raises ("" when it prints).
std::string Fault(nrw::TnrwReport& report, int section) {
  try {
    report.PrintSection(section);
  } catch (const nrw::ReportError& e) {
    return e.what();
  }
  return "";
}

TEST(UnreadBands, ABandWithNoSinkFailsAsAMadeBandDoes) {
  static const struct {
    std::vector<std::string> columns;  // empty: no data set
    int section;
    const char* fault;  // what both reports raise
  } kCases[] = {
      {{"Grupo", "Nome", "Valor", "Empresa"}, 8, ""},
      {{"Grupo", "Nome", "Valor", "Empresa"}, 9, ""},
      {{"Grupo", "Nome", "Empresa"}, 8,
       "Report definition 'unread.json', section 8: column 'Valor' not found in the main "
       "data set"},
      {{"Grupo", "Nome", "Valor"}, 9,
       "Report definition 'unread.json', section 9, image 'logo-{Empresa}': column 'Empresa' "
       "not found in the main data set"},
      {{"Nome", "Valor", "Empresa"}, 8,
       "Report definition 'unread.json', documents.key: column 'Grupo' not found in the main "
       "data set"},
      {{"Grupo", "Valor", "Empresa"}, 9,
       "Report definition 'unread.json', documents.title: column 'Nome' not found in the main "
       "data set"},
      {{}, 8,
       "Report definition 'unread.json', documents.key: column 'Grupo' needs a main data set"},
  };
  auto definition = nrw::ParseDefinition(kDefinition, "unread.json");
  for (const auto& c : kCases) {
    SCOPED_TRACE("section " + std::to_string(c.section) + ", " +
                 std::to_string(c.columns.size()) + " columns");
    auto rows = c.columns.empty() ? nullptr : Rows(c.columns);
    nrw::TnrwReport unread(definition, rows.get());
    nrw::TnrwReport made(definition, rows.get());
    engine_test::CopyingSink sink;
    made.AddSink(&sink);
    nrw::TnrwReport values(definition, rows.get());
    ValuesSink values_sink;
    values.AddSink(&values_sink);
    EXPECT_EQ(Fault(unread, c.section), c.fault);
    EXPECT_EQ(Fault(made, c.section), c.fault);
    EXPECT_EQ(Fault(values, c.section), c.fault) << "a sink that reads no elements";
    EXPECT_EQ(Fault(values, c.section), c.fault) << "the next band, no elements read";
    // The next band is checked too: it fails again (a fault is not passed
    // over once seen).
    EXPECT_EQ(Fault(unread, c.section), c.fault) << "the next band";
    if (*c.fault == '\0') {
      EXPECT_EQ(Fault(made, c.section), "");
      EXPECT_EQ(unread.SectionsPrinted(), 2);
      EXPECT_EQ(made.SectionsPrinted(), 2);
      EXPECT_EQ(sink.bands.size(), 2u);
      EXPECT_EQ(values_sink.bands.size(), 2u);
    } else {
      EXPECT_EQ(unread.SectionsPrinted(), 0);
    }
  }
}

TEST(UnreadBands, ADataSetPutInPlaceIsCheckedAgain) {
  auto definition = nrw::ParseDefinition(kDefinition, "unread.json");
  auto whole = Rows({"Grupo", "Nome", "Valor", "Empresa"});
  auto lacking = Rows({"Grupo", "Nome", "Empresa"});
  nrw::TnrwReport report(definition, whole.get());
  EXPECT_EQ(Fault(report, 8), "");
  EXPECT_EQ(Fault(report, 9), "");
  report.SetDataSet(lacking.get());
  EXPECT_EQ(Fault(report, 8),
            "Report definition 'unread.json', section 8: column 'Valor' not found in the main "
            "data set");
  EXPECT_EQ(Fault(report, 9), "") << "the image's column is there";
  report.SetDataSet(nullptr);
  EXPECT_EQ(Fault(report, 9),
            "Report definition 'unread.json', documents.key: column 'Grupo' needs a main data set");
  EXPECT_EQ(report.SectionsPrinted(), 3);
}

// Sinks that read no elements get every band's page, section, variables
// and objects as a sink that reads them does, without the elements or the
// documents' ends; a sink that reads them, attached beside them or left
// after one is removed, gets the whole band.
TEST(UnreadBands, SinksThatReadNoElementsGetTheBandsValues) {
  static const struct {
    const char* sinks;  // v: reads values only, e: reads elements; '-': remove the one before
    bool elements;      // what the bands carry
  } kCases[] = {
      {"v", false}, {"vv", false}, {"ve", true}, {"ev", true}, {"ve-", false}, {"ev-", true},
  };
  auto definition = nrw::ParseDefinition(kDefinition, "unread.json");
  auto rows = Rows({"Grupo", "Nome", "Valor", "Empresa"});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sinks);
    nrw::TnrwReport reference(definition, rows.get());
    ElementsSink whole;
    reference.AddSink(&whole);
    nrw::TnrwReport report(definition, rows.get());
    std::vector<std::unique_ptr<ValuesSink>> sinks;
    for (const char* k = c.sinks; *k != '\0'; ++k) {
      if (*k == '-') {
        report.RemoveSink(sinks.back().get());
        sinks.pop_back();
        continue;
      }
      sinks.push_back(*k == 'v' ? std::make_unique<ValuesSink>() : std::make_unique<ElementsSink>());
      report.AddSink(sinks.back().get());
    }
    for (nrw::TnrwReport* r : {&reference, &report}) {
      r->SetValue("Recibo", "1");
      r->PrintSection(8);
      r->EndOfPage(true);
      r->SetValue("Recibo", "2");
      r->SetObjectCaption("Continua", "segue");
      r->PrintSection(9);
      r->EndOfPage(true);
      r->SetObjectEnabled("Continua", nrw::Variant(true));
      r->PrintSection(8);
      r->EndOfPage(true);
      r->SetObjectEnabled("Continua", nrw::Variant(false));
      r->PrintSection(9);
      r->EndOfPage(true);
    }
    ASSERT_EQ(whole.bands.size(), 4u);
    // Two one-page documents, a copy each of the one before (same key),
    // then one of two pages.
    ASSERT_EQ(whole.documents_ended, 3) << "the elements' documents are followed";
    for (const auto& sink : sinks) {
      ASSERT_EQ(sink->bands.size(), whole.bands.size());
      EXPECT_EQ(sink->ended_pages, whole.ended_pages);
      EXPECT_EQ(sink->documents_ended, c.elements ? whole.documents_ended : 0);
      for (size_t b = 0; b < whole.bands.size(); ++b) {
        SCOPED_TRACE("band " + std::to_string(b));
        const nrw::SectionSnapshot& got = sink->bands[b];
        const nrw::SectionSnapshot& want = whole.bands[b];
        EXPECT_EQ(got.page, want.page);
        EXPECT_EQ(got.section, want.section);
        EXPECT_EQ(got.def, want.def);
        EXPECT_EQ(got.vars, want.vars);
        ASSERT_EQ(got.objects.size(), want.objects.size());
        for (size_t o = 0; o < want.objects.size(); ++o) {
          EXPECT_EQ(got.objects[o].first, want.objects[o].first);
          EXPECT_EQ(got.objects[o].second.enabled, want.objects[o].second.enabled);
          EXPECT_EQ(got.objects[o].second.caption, want.objects[o].second.caption);
        }
        if (c.elements) {
          ASSERT_EQ(got.elements.size(), want.elements.size());
          for (size_t k = 0; k < want.elements.size(); ++k) {
            EXPECT_EQ(got.elements[k].text, want.elements[k].text);
            EXPECT_EQ(got.elements[k].visible, want.elements[k].visible);
          }
          EXPECT_EQ(got.document.number, want.document.number);
          EXPECT_EQ(got.document.page, want.document.page);
        } else {
          EXPECT_TRUE(got.elements.empty());
          EXPECT_EQ(got.document.number, 0) << "no document is followed";
        }
      }
    }
  }
}

}  // namespace

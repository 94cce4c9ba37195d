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
    EXPECT_EQ(Fault(unread, c.section), c.fault);
    EXPECT_EQ(Fault(made, c.section), c.fault);
    // The next band is checked too: it fails again (a fault is not passed
    // over once seen).
    EXPECT_EQ(Fault(unread, c.section), c.fault) << "the next band";
    if (*c.fault == '\0') {
      EXPECT_EQ(Fault(made, c.section), "");
      EXPECT_EQ(unread.SectionsPrinted(), 2);
      EXPECT_EQ(made.SectionsPrinted(), 2);
      EXPECT_EQ(sink.bands.size(), 2u);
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

}  // namespace

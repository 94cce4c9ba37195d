// What a band's elements show beyond the raw values: a variable's number
// format, an element's condition on a variable, and an image element's
// file name from the current row.
#include <gtest/gtest.h>

#include "engine_support.h"
#include "nrw/exception.h"
#include "platform/data/mem_data_set.h"
#include "platform/report/definition.h"
#include "platform/report/report.h"

namespace {

// The tests pick these elements by position: 0 is the formatted variable, 1 and 2 are the texts
// with conditions, 3 is the image. A new element belongs at the end.
constexpr const char* kDefinition = R"json({
  "fonts": {"default": "f", "f": {"file": "DejaVuSans.ttf"}},
  "parameters": [{"name": "pQuantCopia", "default": "1"}, {"name": "pSimulacao", "default": "0"}],
  "sections": [{"number": 8, "height": 10, "elements": [
    {"kind": "variable", "x": 0, "y": 0, "w": 20, "h": 4, "value": "pDias", "format": "#,##0.00"},
    {"kind": "text", "x": 0, "y": 5, "w": 20, "h": 4, "value": "SIMULAÇÃO",
     "when": {"variable": "pSimulacao", "equals": "1"}},
    {"kind": "text", "x": 30, "y": 5, "w": 20, "h": 4, "value": "via",
     "when": {"variable": "pQuantCopia", "at_least": 2}},
    {"kind": "image", "x": 60, "y": 0, "w": 20, "h": 8, "value": "logo-{CodigoEmpresa}"}]}]
})json";

// A report over a data set of one row, with a sink that keeps a copy of each printed band for the
// tests to inspect.
class ElementValuesTest : public ::testing::Test {
 protected:
  ElementValuesTest()
      : data_({{"CodigoEmpresa", nrw::FieldType::Integer}}),
        report_(nrw::ParseDefinition(kDefinition, "values.json"), &data_) {
    // The single row holds CodigoEmpresa 7. No positioning follows, so the row is current once
    // loading ends, and the image test reads it as "logo-7".
    data_.BeginLoad();
    data_.AppendRow();
    data_.SetInteger(0, 7);
    data_.EndLoad();
    report_.AddSink(&sink_);
  }

  // Prints the band anew, so values set since the last call take effect. The result refers into
  // the sink's vector, which the next call may reallocate; use it before calling again.
  const nrw::ElementValue& Printed(size_t element) {
    report_.PrintSection(8);
    return sink_.bands.back().elements.at(element);
  }

  // Declared before the report, whose constructor takes its address.
  nrw::MemDataSet data_;
  nrw::TnrwReport report_;
  engine_test::CopyingSink sink_;
};

TEST_F(ElementValuesTest, ANumberFormatShowsEveryNumberInOneStyleAndOtherTextAsItIs) {
  // Input follows Brazilian notation, with comma decimals and dot thousands: "1.234,5" becomes
  // "1.234,50". A leading space is dropped and a percent sign kept. Texts that are not one whole
  // number, such as "14 Dias", "02:27" or "1,2,3", pass unchanged.
  static const struct {
    const char* value;
    const char* shown;
  } kCases[] = {
      {"5", "5,00"},         {"30,00", "30,00"},     {" 8,00", "8,00"},
      {"1.234,5", "1.234,50"}, {"-3", "-3,00"},      {"15%", "15,00%"},
      {"12,5%", "12,50%"},   {"14 Dias", "14 Dias"}, {"02:27", "02:27"},
      {"Vlr fixo", "Vlr fixo"}, {"", ""},            {"1,2,3", "1,2,3"},
  };
  for (const auto& c : kCases) {
    report_.SetValue("pDias", c.value);
    EXPECT_EQ(Printed(0).text, c.shown) << "'" << c.value << "'";
  }
  // The variable itself, as the trace shows it, keeps its text.
  EXPECT_EQ(*sink_.bands.back().FindVar("pDias"), "1,2,3");
}

TEST_F(ElementValuesTest, AConditionShowsAnElementOnlyWhileItsVariableHolds) {
  // "equals" compares texts, while "at_least" compares numbers: "10" satisfies at least 2, though
  // as text it would sort before "2". An empty or non-numeric value such as "duas" does not
  // satisfy it.
  static const struct {
    const char* simulacao;
    const char* copias;
    bool mark, label;
  } kCases[] = {{"0", "1", false, false}, {"1", "1", true, false}, {"1", "2", true, true},
                {"0", "10", false, true}, {"", "", false, false},  {"sim", "duas", false, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.simulacao) + " / " + c.copias);
    report_.SetValue("pSimulacao", c.simulacao);
    report_.SetValue("pQuantCopia", c.copias);
    // A hidden element stays in the band with visible set to false, so the positions of the others
    // do not shift.
    EXPECT_EQ(Printed(1).visible, c.mark);
    EXPECT_EQ(Printed(2).visible, c.label);
  }
}

TEST_F(ElementValuesTest, AnImageNamesItsFileFromTheCurrentRow) {
  EXPECT_EQ(Printed(3).text, "logo-7");
  // This set has a row but lacks the column, so the failure concerns the missing name and not
  // missing data.
  nrw::MemDataSet other({{"Nome", nrw::FieldType::Text}});
  other.BeginLoad();
  other.AppendRow();
  other.EndLoad();
  report_.SetDataSet(&other);
  try {
    report_.PrintSection(8);
    FAIL() << "printed";
  } catch (const nrw::ReportError& e) {
    // The message quotes the image's value as declared, braces included, because no file name
    // could be formed.
    EXPECT_STREQ(e.what(),
                 "Report definition 'values.json', section 8, image 'logo-{CodigoEmpresa}': column "
                 "'CodigoEmpresa' not found in the main data set");
  }
}

}  // namespace

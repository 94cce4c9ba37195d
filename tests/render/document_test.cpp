// Documents of a print (one receipt copy each): "Página x de y" counts the
// pages of each copy, copies carry their labels, the PDF outline has one
// entry per document that is not a further copy, and a document's pages are
// held only until its last one.
#include <gtest/gtest.h>

#include "nrw/exception.h"
#include "platform/data/mem_data_set.h"
#include "platform/render/display_list_sink.h"
#include "platform/render/pages_json_sink.h"
#include "platform/render/pdf_sink.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

using testing::TempDir;

constexpr const char* kDefinition = R"json({
  "title": "Recibos", "author": "Folha", "subject": "Teste",
  "fonts": {"default": "normal", "normal": {"file": "DejaVuSans.ttf", "size": 9}},
  "objects": [{"name": "Continua", "enabled": false}],
  "documents": {
    "continued_by": "Continua", "key": "Grupo",
    "copy_labels": ["1ª via — empregador", "2ª via — empregado", "{copy}ª via"],
    "outline": ["{Empresa}", "{Nome}"],
    "title": "Recibo de {Nome}", "author": "{Empresa}"
  },
  "sections": [
    {"number": 8, "height": 10, "elements": [
      {"kind": "document", "x": 0, "y": 0, "w": 60, "h": 5, "value": "Página {page} de {pages}"},
      {"kind": "document", "x": 100, "y": 0, "w": 60, "h": 5, "value": "{copy_label}"},
      {"kind": "field", "x": 0, "y": 5, "w": 60, "h": 5, "value": "Nome"}]},
    {"number": 11, "height": 10, "elements": [
      {"kind": "caption", "x": 0, "y": 0, "w": 80, "h": 5, "value": "Continua"}]}
  ]
})json";

// One receipt of the print: its row, how many pages a copy takes and how
// many copies are printed.
struct Receipt {
  const char* grupo;
  const char* empresa;
  const char* nome;
  int pages;
  int copies;
};

class DocumentTest : public ::testing::Test {
 protected:
  DocumentTest() : def_(ParseDefinition(kDefinition, "documents.json")) {}

  // Prints the receipts as the receipt module does: every page opens with
  // the header and closes with the footer, which says "continues" on every
  // page of a copy but its last.
  void Print(TnrwReport& report, const std::vector<Receipt>& receipts) {
    data_ = std::make_unique<MemDataSet>(std::vector<ColumnDef>{
        {"Grupo", FieldType::Text}, {"Empresa", FieldType::Text}, {"Nome", FieldType::Text}});
    data_->BeginLoad();
    for (const Receipt& r : receipts) {
      data_->AppendRow();
      data_->SetText(0, r.grupo);
      data_->SetText(1, r.empresa);
      data_->SetText(2, r.nome);
    }
    data_->EndLoad();
    report.SetDataSet(data_.get());
    for (size_t i = 0; i < receipts.size(); ++i) {
      data_->SetRecNo(static_cast<int>(i) + 1);
      for (int copy = 0; copy < receipts[i].copies; ++copy) {
        for (int page = 1; page <= receipts[i].pages; ++page) {
          report.PrintSection(8);
          report.SetObjectEnabled("Continua", Variant(page < receipts[i].pages));
          report.PrintSection(11);
          report.EndOfPage(true);
        }
      }
    }
  }

  std::shared_ptr<const ReportDefinition> def_;
  std::unique_ptr<MemDataSet> data_;
  TempDir dir_;
};

// The first two texts of every page: its page number and its copy's label.
std::vector<std::pair<std::string, std::string>> Marks(const std::string& pages_jsonl) {
  std::vector<std::pair<std::string, std::string>> marks;
  for (const auto& texts : testing::PageTexts(pages_jsonl)) {
    marks.emplace_back(texts.size() > 0 ? texts[0] : "", texts.size() > 1 ? texts[1] : "");
  }
  return marks;
}

TEST_F(DocumentTest, PageOfPagesCountsEachCopyOfAThreePageReceipt) {
  const std::vector<Receipt> receipts = {{"A", "Metalúrgica", "Ana", 3, 2},
                                         {"B", "Metalúrgica", "Bia", 1, 3}};
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Página 1 de 3", "1ª via — empregador"}, {"Página 2 de 3", "1ª via — empregador"},
      {"Página 3 de 3", "1ª via — empregador"}, {"Página 1 de 3", "2ª via — empregado"},
      {"Página 2 de 3", "2ª via — empregado"},  {"Página 3 de 3", "2ª via — empregado"},
      {"Página 1 de 1", "1ª via — empregador"}, {"Página 1 de 1", "2ª via — empregado"},
      {"Página 1 de 1", "3ª via"}};
  // Laid out on the caller's thread, on workers, and by a sink on its own.
  static const struct {
    const char* how;
    int workers;
    bool alone;
  } kCases[] = {{"one thread", 0, false}, {"three workers", 3, false}, {"sink alone", 0, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.how);
    const std::string path = (dir_.path() / (std::string(c.how) + ".jsonl")).string();
    TnrwReport report(def_, nullptr);
    if (c.alone) {
      PagesJsonSink sink(path, def_);
      report.AddSink(&sink);
      Print(report, receipts);
      sink.Commit();
    } else {
      MultiSink multi(def_, nullptr, c.workers);
      multi.Add(std::make_unique<PagesJsonSink>(path, nullptr));
      report.AddSink(&multi);
      Print(report, receipts);
      multi.Commit();
    }
    EXPECT_EQ(Marks(path), expected);
  }
}

TEST_F(DocumentTest, APrintEndingInsideADocumentCountsThePagesItHas) {
  const std::string path = (dir_.path() / "p.jsonl").string();
  TnrwReport report(def_, nullptr);
  MultiSink multi(def_);
  multi.Add(std::make_unique<PagesJsonSink>(path, nullptr));
  report.AddSink(&multi);
  Print(report, {{"A", "E", "Ana", 1, 1}});
  // Two more pages that say they continue, and no end.
  for (int i = 0; i < 2; ++i) {
    report.PrintSection(8);
    report.SetObjectEnabled("Continua", Variant(true));
    report.PrintSection(11);
    report.EndOfPage(true);
  }
  multi.Commit();
  const auto marks = Marks(path);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].first, "Página 1 de 1");
  EXPECT_EQ(marks[1].first, "Página 1 de 2");
  EXPECT_EQ(marks[2].first, "Página 2 de 2");
}

TEST_F(DocumentTest, ADocumentThatNeverEndsStopsThePrintAtTheHoldingLimit) {
  TnrwReport report(def_, nullptr);
  MultiSink multi(def_);
  multi.Add(std::make_unique<PagesJsonSink>((dir_.path() / "p.jsonl").string(), nullptr));
  report.AddSink(&multi);
  Print(report, {{"A", "E", "Ana", 1, 1}});
  try {
    for (int page = 0; page <= kMaxHeldPages; ++page) {
      report.PrintSection(8);
      report.SetObjectEnabled("Continua", Variant(true));
      report.PrintSection(11);
      report.EndOfPage(true);
    }
    FAIL() << "a document longer than the holding limit was held";
  } catch (const ReportError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Page 502: document 2 has more than 500 pages; a definition that shows a "
              "document's page count ({pages}) holds its pages until its last one, and holds "
              "at most 500");
  }
  multi.Abort();
}

TEST_F(DocumentTest, TheOutlineHasOneEntryPerReceiptNestedByCompany) {
  const std::string pdf = (dir_.path() / "r.pdf").string();
  TnrwReport report(def_, nullptr);
  MultiSink multi(def_, nullptr, 2);
  multi.Add(std::make_unique<PdfSink>(pdf, nullptr));
  report.AddSink(&multi);
  Print(report, {{"A", "Metalúrgica", "Ana", 2, 2},
                 {"B", "Metalúrgica", "Bia", 1, 2},
                 {"C", "Comércio", "Caio", 1, 1}});
  multi.Commit();
  ASSERT_EQ(testing::QpdfCheck(pdf).status, 0) << testing::QpdfCheck(pdf).output;

  const auto qpdf = testing::QpdfJson(pdf);
  const auto& outline = qpdf.at("outlines");
  ASSERT_EQ(outline.size(), 2u);
  EXPECT_EQ(outline[0].at("title"), "Metalúrgica");
  EXPECT_EQ(outline[1].at("title"), "Comércio");
  ASSERT_EQ(outline[0].at("kids").size(), 2u);
  // Each receipt opens at the first page of its first copy.
  EXPECT_EQ(outline[0]["kids"][0].at("title"), "Ana");
  EXPECT_EQ(outline[0]["kids"][0].at("destpageposfrom1"), 1);
  EXPECT_EQ(outline[0]["kids"][1].at("title"), "Bia");
  EXPECT_EQ(outline[0]["kids"][1].at("destpageposfrom1"), 5);
  ASSERT_EQ(outline[1].at("kids").size(), 1u);
  EXPECT_EQ(outline[1]["kids"][0].at("destpageposfrom1"), 7);

  const std::string info = testing::Run("pdfinfo " + testing::Quote(pdf)).output;
  EXPECT_NE(info.find("Title:           Recibos\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Folha\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Subject:         Teste\n"), std::string::npos) << info;
}

}  // namespace
}  // namespace nrw::render

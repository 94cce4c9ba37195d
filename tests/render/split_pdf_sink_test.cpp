// One PDF per receipt: file names from the receipt key of the main data
// set's current row, continuation pages and copies in their receipt's
// file, all files appearing together on Commit.
#include "platform/render/split_pdf_sink.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/receipt/split_names.h"
#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "platform/data/mem_data_set.h"
#include "platform/render/display_list_sink.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

using testing::Element;
using testing::TempDir;
using testing::TextBand;

struct Receipt {
  int64_t company;
  int64_t contract;
  int year, month, day;
  int64_t installment;
};

// The key columns of the main query, one row per receipt.
std::unique_ptr<MemDataSet> Receipts(const std::vector<Receipt>& rows) {
  auto data = std::make_unique<MemDataSet>(std::vector<ColumnDef>{
      {"CodigoEmpresa", FieldType::Integer},
      {"CodigoFuncContr", FieldType::Integer},
      {"DataInicialFerias", FieldType::DateTime},
      {"SEQRECIBOFERIAS", FieldType::Integer},
      {"NomeFunc", FieldType::Text}});
  data->BeginLoad(rows.size());
  for (const Receipt& r : rows) {
    data->AppendRow();
    data->SetInteger(0, r.company);
    data->SetInteger(1, r.contract);
    data->SetDateTime(2, EncodeDate(r.year, r.month, r.day));
    data->SetInteger(3, r.installment);
    data->SetText(4, "Empregado " + std::to_string(r.contract));
  }
  data->EndLoad();
  return data;
}

class SplitPdfTest : public ::testing::Test {
 protected:
  SplitPdfTest() : def_(testing::SmallDefinition()) {
    SectionDef header;
    header.number = 8;
    header.height = 20;
    header.elements = {Element(ElementKind::Variable, 0, 0, 150, 6, "")};
    SectionDef line;
    line.number = 10;
    line.height = 6;
    line.elements = {Element(ElementKind::Variable, 0, 0, 150, 6, "")};
    def_->sections[8] = header;
    def_->sections[10] = line;
  }

  // One page: the header band (with the data set on the given row) and a
  // line, as the report prints a receipt's page.
  void Page(PageSink& sink, MemDataSet& data, int row, int page, const std::string& what) {
    data.SetRecNo(row);
    sink.OnSection(TextBand(def_->sections[8], {data.FieldByName("NomeFunc").AsString()}, page));
    sink.OnSection(TextBand(def_->sections[10], {what}, page));
    sink.OnEndPage(page);
  }

  // A sink of the test's folder writing its files on `workers` threads
  // (0: on the printing thread).
  std::unique_ptr<SplitPdfSink> Sink(MemDataSet* data, int workers) {
    return std::make_unique<SplitPdfSink>(dir_.path().string(), def_, data,
                                          receipt::SplitNaming(), PdfOptions(),
                                          SplitWriting{workers, true});
  }

  std::shared_ptr<ReportDefinition> def_;
  TempDir dir_;
};

TEST_F(SplitPdfTest, NamesEachFileFromTheReceiptKey) {
  static const struct {
    Receipt key;
    const char* name;
  } kCases[] = {
      {{1, 123, 2024, 7, 1, 1}, "recibo-ferias-emp001-contr000123-2024-07-01-parc1.pdf"},
      {{12, 4, 2023, 12, 20, 2}, "recibo-ferias-emp012-contr000004-2023-12-20-parc2.pdf"},
      {{1234, 1234567, 2025, 1, 9, 12}, "recibo-ferias-emp1234-contr1234567-2025-01-09-parc12.pdf"},
  };
  for (const auto& c : kCases) {
    auto data = Receipts({c.key});
    EXPECT_EQ(receipt::SplitFileName(*data), c.name);
  }
}

TEST_F(SplitPdfTest, KeepsOnlySafeCharactersOfTextKeys) {
  MemDataSet data(std::vector<ColumnDef>{{"CodigoEmpresa", FieldType::Text},
                                         {"CodigoFuncContr", FieldType::Text},
                                         {"DataInicialFerias", FieldType::Text},
                                         {"SEQRECIBOFERIAS", FieldType::Text}});
  data.BeginLoad();
  data.AppendRow();
  data.SetText(0, "São/José");
  data.SetText(1, "../12 3");
  data.SetText(2, "01/07/2024");
  data.SetText(3, "1ª");
  data.EndLoad();
  EXPECT_EQ(receipt::SplitFileName(data),
            "recibo-ferias-empS__o_Jos__-contr.._12_3-01_07_2024-parc1__.pdf");
}

TEST_F(SplitPdfTest, WritesOneFilePerReceiptWithItsContinuationPagesAndCopies) {
  auto data = Receipts({{1, 123, 2024, 7, 1, 1}, {1, 123, 2024, 7, 1, 2}, {2, 7, 2024, 8, 5, 1}});
  {
    SplitPdfSink sink(dir_.path().string(), def_, data.get(), receipt::SplitNaming());
    Page(sink, *data, 1, 1, "recibo A, página 1");
    Page(sink, *data, 1, 2, "recibo A, página 2");      // continuation
    Page(sink, *data, 1, 3, "recibo A, segunda via");   // copy
    Page(sink, *data, 2, 4, "recibo B");
    Page(sink, *data, 3, 5, "recibo C");
    // Nothing visible before Commit.
    for (const std::string& name : dir_.Entries()) {
      EXPECT_NE(name.find(".tmp-"), std::string::npos) << name;
    }
    sink.Commit();
    EXPECT_EQ(sink.Files().size(), 3u);
  }
  const std::vector<std::string> expected = {
      "recibo-ferias-emp001-contr000123-2024-07-01-parc1.pdf",
      "recibo-ferias-emp001-contr000123-2024-07-01-parc2.pdf",
      "recibo-ferias-emp002-contr000007-2024-08-05-parc1.pdf"};
  std::vector<std::string> listed = expected;
  listed.insert(listed.begin(), ".nrw-report-split");  // what the next print replaces
  ASSERT_EQ(dir_.Entries(), listed);
  const int pages[] = {3, 1, 1};
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string path = dir_ / expected[i];
    testing::CommandResult check = testing::QpdfCheck(path);
    EXPECT_EQ(check.status, 0) << expected[i] << "\n" << check.output;
    EXPECT_EQ(testing::PdfPageCount(path), pages[i]) << expected[i];
  }
  std::string a = testing::PdfText(dir_ / expected[0]);
  EXPECT_NE(a.find("recibo A, segunda via"), std::string::npos) << a;
  EXPECT_EQ(a.find("recibo B"), std::string::npos) << a;
  EXPECT_NE(testing::PdfText(dir_ / expected[2]).find("recibo C"), std::string::npos);
}

TEST_F(SplitPdfTest, FedByAMultiSinkWithLayoutWorkersItWritesTheSameFiles) {
  nrw::test::ScopedEnv epoch("SOURCE_DATE_EPOCH", "1719792000");
  auto data = Receipts({{1, 123, 2024, 7, 1, 1}, {1, 123, 2024, 7, 1, 2}, {2, 7, 2024, 8, 5, 1}});
  // The header of a later page reaches the sink before an earlier page is
  // drawn: each page must still go to the file of its own header.
  auto print = [&](const std::filesystem::path& dir, int workers) {
    std::filesystem::create_directory(dir);
    MultiSink multi(def_, nullptr, workers);
    multi.Add(std::make_unique<SplitPdfSink>(dir.string(), nullptr, data.get(),
                                             receipt::SplitNaming()));
    int page = 0;
    for (int round = 0; round < 4; ++round) {
      for (int row = 1; row <= 3; ++row) {
        ++page;
        Page(multi, *data, row, page, "linha " + std::to_string(page));
      }
    }
    multi.Commit();
  };
  print(dir_.path() / "serial", 0);
  print(dir_.path() / "threaded", 3);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "serial")) {
    if (entry.path().filename().string()[0] != '.') names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 12u);  // a receipt met again gets a numbered file
  for (const std::string& name : names) {
    EXPECT_TRUE(testing::ReadFile((dir_.path() / "serial" / name).string()) ==
                testing::ReadFile((dir_.path() / "threaded" / name).string()))
        << name;
  }
  // Page 10 is the fourth round's first receipt: its fourth file.
  const std::string fourth =
      testing::PdfText(
          (dir_.path() / "threaded" / "recibo-ferias-emp001-contr000123-2024-07-01-parc1-4.pdf").string());
  EXPECT_NE(fourth.find("linha 10"), std::string::npos) << fourth;
}

TEST_F(SplitPdfTest, AReceiptMetAgainLaterGetsANumberedFile) {
  auto data = Receipts({{1, 123, 2024, 7, 1, 1}, {2, 7, 2024, 8, 5, 1}});
  SplitPdfSink sink(dir_.path().string(), def_, data.get(), receipt::SplitNaming());
  Page(sink, *data, 1, 1, "A");
  Page(sink, *data, 2, 2, "B");
  Page(sink, *data, 1, 3, "A de novo");
  sink.Commit();
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{
                                ".nrw-report-split",
                                "recibo-ferias-emp001-contr000123-2024-07-01-parc1-2.pdf",
                                "recibo-ferias-emp001-contr000123-2024-07-01-parc1.pdf",
                                "recibo-ferias-emp002-contr000007-2024-08-05-parc1.pdf"}));
}

// Files the folder already holds are looked up as always (their
// permissions kept, a symlink replaced, never written through); the others
// are made without a look-up. A file that appears while the print runs is
// still replaced whole, and put back when the print is reverted.
TEST_F(SplitPdfTest, AReprintKeepsWhatItReplacesAsAFirstPrintWouldAndRevertsIt) {
  namespace fs = std::filesystem;
  auto data = Receipts({{1, 123, 2024, 7, 1, 1}, {2, 7, 2024, 8, 5, 1}, {3, 9, 2024, 9, 2, 1}});
  const std::string a = "recibo-ferias-emp001-contr000123-2024-07-01-parc1.pdf";
  const std::string b = "recibo-ferias-emp002-contr000007-2024-08-05-parc1.pdf";
  const std::string c = "recibo-ferias-emp003-contr000009-2024-09-02-parc1.pdf";
  testing::WriteFile(dir_ / a, "o recibo anterior");
  fs::permissions(dir_ / a, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  testing::WriteFile(dir_ / "alvo.txt", "fora da pasta");
  fs::create_symlink("alvo.txt", dir_ / b);
  for (int workers : {0, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    auto sink = Sink(data.get(), workers);
    Page(*sink, *data, 1, 1, "A");
    Page(*sink, *data, 2, 2, "B");
    testing::WriteFile(dir_ / c, "feito durante a impressão");
    Page(*sink, *data, 3, 3, "C");
    sink->Finish();
    sink->Install();
    EXPECT_EQ(fs::status(dir_ / a).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::is_symlink(dir_ / b));
    EXPECT_EQ(testing::ReadFile(dir_ / "alvo.txt"), "fora da pasta");
    EXPECT_NE(testing::PdfText(dir_ / c).find("C"), std::string::npos);
    ASSERT_TRUE(sink->Revert().empty());
    EXPECT_EQ(testing::ReadFile(dir_ / a), "o recibo anterior");
    EXPECT_TRUE(fs::is_symlink(dir_ / b));
    EXPECT_EQ(testing::ReadFile(dir_ / c), "feito durante a impressão");
    fs::remove(dir_ / c);
  }
}

TEST_F(SplitPdfTest, AbortAndDestructionRemoveEveryFile) {
  auto data = Receipts({{1, 123, 2024, 7, 1, 1}, {2, 7, 2024, 8, 5, 1}});
  // On the printing thread a file is written as its pages come; workers
  // write it once it is complete (Finish: every file is).
  for (int workers : {0, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    auto two_pages = [&] {
      auto sink = Sink(data.get(), workers);
      Page(*sink, *data, 1, 1, "A");
      Page(*sink, *data, 2, 2, "B");
      if (workers > 0) sink->Finish();
      return sink;
    };
    {
      auto sink = two_pages();
      EXPECT_EQ(dir_.Entries().size(), 2u);
      sink->Abort();
      EXPECT_TRUE(dir_.Entries().empty());
    }
    two_pages();  // the sink is destroyed without Install
    EXPECT_TRUE(dir_.Entries().empty());
  }
}

TEST_F(SplitPdfTest, AMissingKeyColumnIsNamed) {
  MemDataSet data(std::vector<ColumnDef>{{"CodigoEmpresa", FieldType::Integer},
                                         {"CodigoFuncContr", FieldType::Integer}});
  data.BeginLoad();
  data.AppendRow();
  data.SetInteger(0, 1);
  data.SetInteger(1, 2);
  data.EndLoad();
  SplitPdfSink sink(dir_.path().string(), def_, &data, receipt::SplitNaming());
  try {
    sink.OnSection(TextBand(def_->sections[8], {"x"}));
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot name the receipt's PDF file: the main data set has no column "
                 "'DataInicialFerias'");
  }
}

}  // namespace
}  // namespace nrw::render

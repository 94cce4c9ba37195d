// What the PDF writer keeps until Finish: object offsets, the page objects
// and the outline, whose titles move to a temporary file past a budget and
// are written back the same.
#include "platform/render/pdf_bookkeeping.h"
#include "platform/render/pdf_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nrw/exception.h"
#include "render/render_support.h"
#include "support/gtest_extra.h"

namespace nrw::render {
namespace {

using Path = std::vector<std::string>;

// The outline's objects as written: (object, dictionary) in write order.
std::vector<std::pair<int, std::string>> Written(PdfOutline& outline, int root) {
  std::vector<std::pair<int, std::string>> out;
  outline.Write(root, [](const std::string& t) { return "(" + t + ")"; },
                [&](int object, const std::string& text) { out.emplace_back(object, text); });
  return out;
}

TEST(PdfOutlineTest, NestsEntriesByLevelAndLinksSiblingsParentsAndChildren) {
  PdfOutline outline;
  // Pages 10, 20, 30, 40: a company with two employees (the second with a
  // copy entry below it), then a second company.
  outline.Add({"A", "a1"}, 10);
  outline.Add({"A", "a2", "x"}, 20);
  outline.Add({"A", "a2", "x"}, 25);  // the same path again adds nothing
  outline.Add({"B"}, 30);
  outline.Add({"B", "b1"}, 40);
  ASSERT_EQ(outline.size(), 6u);
  // Entries 0..5 are A a1 a2 x B b1, objects 101..106 under root 100.
  const std::vector<std::pair<int, std::string>> expected = {
      {101, "<< /Title (A) /Parent 100 0 R /Next 105 0 R /First 102 0 R /Last 103 0 R /Count 2"
            " /Dest [10 0 R /Fit] >>\nendobj\n"},
      {105, "<< /Title (B) /Parent 100 0 R /Prev 101 0 R /First 106 0 R /Last 106 0 R /Count 1"
            " /Dest [30 0 R /Fit] >>\nendobj\n"},
      {102, "<< /Title (a1) /Parent 101 0 R /Next 103 0 R /Dest [10 0 R /Fit] >>\nendobj\n"},
      {103, "<< /Title (a2) /Parent 101 0 R /Prev 102 0 R /First 104 0 R /Last 104 0 R"
            " /Count -1 /Dest [20 0 R /Fit] >>\nendobj\n"},
      {104, "<< /Title (x) /Parent 103 0 R /Dest [20 0 R /Fit] >>\nendobj\n"},
      {106, "<< /Title (b1) /Parent 105 0 R /Dest [40 0 R /Fit] >>\nendobj\n"},
      {100, "<< /Type /Outlines /First 101 0 R /Last 105 0 R /Count 5 >>\nendobj\n"},
  };
  EXPECT_EQ(Written(outline, 100), expected);
}

// A run of many receipts: companies, employees, some with entries below.
void AddReceipts(PdfOutline& outline, unsigned seed) {
  std::mt19937 random(seed);
  int page = 5;
  for (int company = 0; company < 40; ++company) {
    const std::string name = "Empresa Ação " + std::to_string(company);
    for (int employee = 0; employee < 300; ++employee) {
      Path path = {name, "Funcionário " + std::to_string(employee) + " — contrato " +
                             std::to_string(random() % 100000)};
      if (random() % 4 == 0) path.push_back("cópia " + std::to_string(random() % 3));
      outline.Add(path, page);
      page += 2 + static_cast<int>(random() % 3);
    }
  }
}

TEST(PdfOutlineTest, TitlesPastTheBudgetGoToAFileAndAreWrittenTheSame) {
  PdfOutline in_memory;
  AddReceipts(in_memory, 7);
  ASSERT_FALSE(in_memory.Spilled());
  for (size_t budget : {size_t{1}, size_t{100}, size_t{4096}}) {
    PdfOutline spilled;
    spilled.SetMemoryBudget(budget);
    AddReceipts(spilled, 7);
    EXPECT_TRUE(spilled.Spilled()) << budget;
    EXPECT_TRUE(spilled.RecordsSpilled()) << budget;
    ASSERT_EQ(spilled.size(), in_memory.size());
    EXPECT_EQ(Written(spilled, 9), Written(in_memory, 9)) << budget;
  }
}

TEST(PdfOutlineTest, WithoutATemporaryFileTheTitlesStayInMemory) {
  PdfOutline in_memory;
  AddReceipts(in_memory, 5);
  nrw::test::ScopedEnv tmp("TMPDIR", "/nonexistent/folder");
  PdfOutline outline;
  outline.SetMemoryBudget(64);
  AddReceipts(outline, 5);
  EXPECT_FALSE(outline.Spilled());
  EXPECT_EQ(Written(outline, 2), Written(in_memory, 2));
}

TEST(PdfOutlineTest, ClearForgetsEveryEntry) {
  PdfOutline outline;
  outline.SetMemoryBudget(10);
  AddReceipts(outline, 3);
  outline.Clear();
  EXPECT_TRUE(outline.empty());
  outline.Add({"Only"}, 3);
  EXPECT_EQ(Written(outline, 1).back().second,
            "<< /Type /Outlines /First 2 0 R /Last 2 0 R /Count 1 >>\nendobj\n");
}

// A file of many receipts, each a page with its outline entry, as the
// writer writes it with the titles in memory or in the temporary file.
std::string WriteReceipts(const std::string& path, const char* budget) {
  nrw::test::ScopedEnv epoch("SOURCE_DATE_EPOCH", "1719792000");
  std::optional<nrw::test::ScopedEnv> forced;
  if (budget != nullptr) forced.emplace("NRW_PDF_OUTLINE_BUDGET", budget);
  PdfWriter writer(path, PdfInfo{}, 0);
  std::mt19937 random(3);
  for (int receipt = 1; receipt <= 3000; ++receipt) {
    auto start = std::make_shared<DocumentStart>();
    start->outline = {"Empresa " + std::to_string(receipt / 700),
                      "Funcionário Conceição " + std::to_string(random() % 100000)};
    DisplayPage page;
    page.number = receipt;
    page.width = 595;
    page.height = 842;
    page.document.number = receipt;
    page.document.page = 1;
    page.document.start = start;
    writer.AddPage(page);
  }
  writer.Commit();
  return testing::ReadFile(path);
}

TEST(PdfOutlineTest, AWriterWithItsTitlesInAFileWritesTheSameBytes) {
  testing::TempDir dir;
  const std::string in_memory = WriteReceipts(dir / "memory.pdf", nullptr);
  const std::string spilled = WriteReceipts(dir / "spilled.pdf", "16");
  ASSERT_NE(in_memory.find("/Title (Funcion\\341rio Concei\\347\\343o "), std::string::npos);
  EXPECT_TRUE(in_memory == spilled);
}

// Kept: the blocks of offsets kept in memory (0: as the writer keeps them).
class PdfObjectOffsetsTest : public ::testing::TestWithParam<size_t> {};

TEST_P(PdfObjectOffsetsTest, KeepsOffsetsUpToFiveBytesAcrossBlocks) {
  PdfObjectOffsets offsets;
  if (GetParam() != 0) offsets.SetKeptBlocks(GetParam());
  offsets.Assign(5);
  std::vector<uint64_t> expected(5, 0);
  std::mt19937_64 random(11);
  for (int i = 0; i < 40000; ++i) {
    const uint64_t v = random() >> (24 + i % 40);
    offsets.push_back(v);
    expected.push_back(v);
  }
  offsets.Set(3, (uint64_t{1} << 40) - 1);
  expected[3] = (uint64_t{1} << 40) - 1;
  offsets.Set(20000, 123456789012ull);
  expected[20000] = 123456789012ull;
  ASSERT_EQ(offsets.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(offsets[i], expected[i]) << i;
  EXPECT_THROW(offsets.Set(4, uint64_t{1} << 40), ReportError);
  // 40 005 offsets fill three blocks: two kept, the third in the file.
  EXPECT_EQ(offsets.Spilled(), GetParam() == 2);
}

INSTANTIATE_TEST_SUITE_P(Kept, PdfObjectOffsetsTest, ::testing::Values(0, 2));

TEST(PdfPageObjectsTest, GivesThePageObjectsBackInOrder) {
  const std::vector<int> pages = {7, 9, 11, 14, 400000, 400002, 12, 13, 2000000000, 5};
  PdfPageObjects objects;
  for (int p : pages) objects.push_back(p);
  std::vector<int> back;
  objects.ForEach([&](int p) { back.push_back(p); });
  EXPECT_EQ(back, pages);
  EXPECT_EQ(objects.size(), pages.size());
}

}  // namespace
}  // namespace nrw::render

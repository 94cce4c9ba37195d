// The split files written on worker threads, with the parts they share (the
// logo, font subsets of equal glyph sets, the PDF/A profile) made once: the
// same bytes as each file written alone on the printing thread, and a print
// that fails in the middle leaves no file of its own.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nrw/exception.h"
#include "platform/data/mem_data_set.h"
#include "platform/render/display_list_sink.h"
#include "platform/render/pdf_shared_parts.h"
#include "platform/render/split_pdf_sink.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kLogos = std::string(NRW_SOURCE_DIR) + "/layouts/logos";

// A receipt's header: company 1's logo (a PNG with alpha) and the
// employee's name in bold; a line below it in the normal font.
std::shared_ptr<ReportDefinition> ReceiptDefinition() {
  auto def = testing::SmallDefinition();
  def->image_folder = kLogos;
  SectionDef header;
  header.number = 8;
  header.height = 20;
  ElementDef logo = testing::Element(ElementKind::Image, 0, 0, 40, 10, "{Empresa}");
  logo.pieces = {{"Empresa", true, ""}};
  ElementDef name = testing::Element(ElementKind::Variable, 50, 0, 120, 8, "nome");
  name.font = "bold";
  header.elements = {logo, name};
  SectionDef line;
  line.number = 10;
  line.height = 6;
  line.elements = {testing::Element(ElementKind::Variable, 0, 0, 180, 6, "linha")};
  def->sections[8] = header;
  def->sections[10] = line;
  return def;
}

struct ReceiptPages {
  std::string file;  // the file name the receipt gets
  std::string name;  // the employee's name in its header
  std::vector<std::string> lines;  // one page each
};

// Receipts whose names repeat (equal glyph sets: subsets reused) and differ
// (subsets of their own), one with a continuation page.
const std::vector<ReceiptPages> kReceipts = {
    {"r-1.pdf", "Ana Souza", {"Férias de 2024: 30 dias"}},
    {"r-2.pdf", "Ana Souza", {"Férias de 2024: 30 dias"}},
    {"r-3.pdf", "Bruno Lima", {"Férias de 2024: 20 dias", "Abono: 10 dias"}},
    {"r-4.pdf", "Ana Souza", {"Férias de 2024: 30 dias"}},
    {"r-5.pdf", "Çeliné Ötz", {"Adiantamento do 13º"}},
    {"r-6.pdf", "Bruno Lima", {"Férias de 2024: 20 dias", "Abono: 10 dias"}},
};

struct Printed {
  std::map<std::string, std::string> files;  // name -> bytes
  PdfSharedParts::Counts counts;
  bool shared = false;
};

// Prints receipts into dir through a MultiSink with layout_workers; a line
// "" ends the print with an error-free Commit, as the report would.
void PrintInto(const fs::path& dir, const std::vector<ReceiptPages>& receipts, int layout_workers,
               SplitWriting writing, bool pdfa, Printed* printed) {
  auto def = ReceiptDefinition();
  MemDataSet main(std::vector<ColumnDef>{{"Arquivo", FieldType::Text}});
  main.BeginLoad();
  main.AppendRow();
  main.SetText(0, "");
  main.EndLoad();
  std::string current;
  SplitNaming naming;
  naming.first_band = 8;
  naming.prefix = "r-";
  naming.suffix = ".pdf";
  naming.name_of = [&current](TDataSet&) { return current; };
  naming.lone_name = "r-0.pdf";
  PdfOptions options;
  options.pdfa = pdfa;
  MultiSink multi(def, nullptr, layout_workers);
  auto& sink = static_cast<SplitPdfSink&>(multi.Add(
      std::make_unique<SplitPdfSink>(dir.string(), nullptr, &main, naming, options, writing)));
  try {
    int page = 0;
    for (const ReceiptPages& r : receipts) {
      current = r.file;
      for (const std::string& line : r.lines) {
        ++page;
        testing::BandValues values;
        values.fields["Empresa"] = "1";
        values.vars["nome"] = r.name;
        values.vars["linha"] = line;
        multi.OnSection(testing::MakeBand(*def, 8, values, page));
        multi.OnSection(testing::MakeBand(*def, 10, values, page));
        multi.OnEndPage(page);
      }
    }
    multi.Commit();
  } catch (...) {
    multi.Abort();
    throw;
  }
  if (!printed) return;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.') printed->files[name] = testing::ReadFile(entry.path());
  }
  printed->shared = sink.SharedParts() != nullptr;
  if (printed->shared) printed->counts = sink.SharedParts()->Used();
}

TEST(SplitReuse, FilesAreTheSameWithOrWithoutReuseOnAnyNumberOfWorkers) {
  nrw::test::ScopedEnv epoch("SOURCE_DATE_EPOCH", "1719792000");
  static const struct {
    int layout_workers;
    SplitWriting writing;
  } kCases[] = {
      {0, {0, true}},  {0, {1, true}}, {0, {3, true}},  {2, {0, true}},
      {2, {4, true}},  {3, {8, true}}, {2, {4, false}},
  };
  for (bool pdfa : {false, true}) {
    SCOPED_TRACE(pdfa ? "PDF/A" : "PDF");
    TempDir dir;
    // The reference: every file made alone, on the printing thread.
    Printed reference;
    PrintInto(dir.path() / "reference", kReceipts, 0, SplitWriting{0, false}, pdfa, &reference);
    ASSERT_EQ(reference.files.size(), kReceipts.size());
    for (const auto& [name, bytes] : reference.files) {
      const std::string path = (dir.path() / "reference" / name).string();
      testing::CommandResult check = testing::QpdfCheck(path);
      EXPECT_EQ(check.status, 0) << name << "\n" << check.output;
    }
    EXPECT_EQ(testing::PdfPageCount((dir.path() / "reference" / "r-3.pdf").string()), 2);
    int n = 0;
    for (const auto& c : kCases) {
      SCOPED_TRACE("layout workers " + std::to_string(c.layout_workers) + ", file workers " +
                   std::to_string(c.writing.workers) + (c.writing.reuse_parts ? ", reuse" : ""));
      Printed printed;
      PrintInto(dir.path() / std::to_string(++n), kReceipts, c.layout_workers, c.writing, pdfa,
                &printed);
      ASSERT_EQ(printed.files.size(), reference.files.size());
      for (const auto& [name, bytes] : reference.files) {
        EXPECT_TRUE(printed.files[name] == bytes) << name << " differs";
      }
      ASSERT_EQ(printed.shared, c.writing.reuse_parts);
      if (!printed.shared) continue;
      // Each file has two fonts: r-2, r-4 and r-6 repeat a set of r-1 or
      // r-3 (both fonts), the others are new.
      EXPECT_EQ(printed.counts.font_made, 6u);
      EXPECT_EQ(printed.counts.font_hits, 6u);
      EXPECT_EQ(printed.counts.image_made + printed.counts.image_hits, kReceipts.size());
      EXPECT_LE(printed.counts.image_made, static_cast<size_t>(std::max(1, c.layout_workers)));
    }
  }
}

TEST(SplitReuse, APrintThatFailsInTheMiddleLeavesTheFolderAsItWas) {
  nrw::test::ScopedEnv epoch("SOURCE_DATE_EPOCH", "1719792000");
  // A PDF/A file may not show a character its font lacks: the third
  // receipt's stops the print after the first two were written.
  std::vector<ReceiptPages> failing = kReceipts;
  failing[2].lines[1] = "Abono: 中";
  static const struct {
    int layout_workers;
    SplitWriting writing;
  } kCases[] = {{0, {0, true}}, {0, {3, true}}, {2, {4, true}}, {2, {4, false}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE("layout workers " + std::to_string(c.layout_workers) + ", file workers " +
                 std::to_string(c.writing.workers));
    TempDir dir;
    const fs::path out = dir.path() / "out";
    // An earlier print's files, which the failed one must leave as they were.
    std::vector<ReceiptPages> earlier(kReceipts.begin(), kReceipts.begin() + 2);
    earlier[0].file = "r-9.pdf";
    Printed before;
    PrintInto(out, earlier, 0, SplitWriting{0, false}, true, &before);
    const std::vector<std::string> entries_before = [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
    }();
    const std::string manifest = testing::ReadFile(out / ".nrw-report-split");
    try {
      PrintInto(out, failing, c.layout_workers, c.writing, true, nullptr);
      FAIL() << "the print did not fail";
    } catch (const ReportError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("Cannot write the PDF/A file '" + (out / "r-3.pdf").string() + "'"),
                std::string::npos)
          << what;
    }
    std::vector<std::string> entries_after;
    for (const auto& e : fs::directory_iterator(out)) {
      entries_after.push_back(e.path().filename().string());
    }
    std::sort(entries_after.begin(), entries_after.end());
    EXPECT_EQ(entries_after, entries_before);
    for (const auto& [name, bytes] : before.files) {
      EXPECT_TRUE(testing::ReadFile(out / name) == bytes) << name << " was changed";
    }
    EXPECT_EQ(testing::ReadFile(out / ".nrw-report-split"), manifest);
  }
}

}  // namespace
}  // namespace nrw::render

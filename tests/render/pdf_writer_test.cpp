// The streaming PDF writer through PdfSink: files qpdf accepts, text that
// extracts with its accents, fonts embedded as subsets, deterministic bytes,
// and safe output (temporary name, nothing left after a failure, an earlier
// good file never touched).
#include "platform/render/pdf_sink.h"
#include "platform/render/pdf_writer.h"
#include "platform/render/layout.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "nrw/exception.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

using testing::Element;
using testing::ReadFile;
using testing::TempDir;
using testing::TextBand;
using nrw::test::ScopedEnv;

const char* const kEpoch = "1719792000";  // 2024-07-01 00:00:00 UTC

// A definition of one band with a bold title, two lines of text, a
// right-aligned amount, a box and a line.
class PdfTest : public ::testing::Test {
 protected:
  PdfTest() : def_(testing::SmallDefinition()) {
    SectionDef s;
    s.number = 8;
    s.height = 40;
    ElementDef title = Element(ElementKind::Text, 0, 0, 190, 6, "", Align::Center);
    title.font = "bold";
    s.elements = {title,
                  Element(ElementKind::Variable, 0, 8, 120, 5, ""),
                  Element(ElementKind::Variable, 0, 14, 120, 5, ""),
                  Element(ElementKind::Variable, 150, 14, 40, 5, "", Align::Right),
                  Element(ElementKind::Box, 0, 20, 190, 10, ""),
                  Element(ElementKind::Line, 0, 35, 190, 0, "")};
    def_->sections[8] = s;
  }

  // Writes pages through a PdfSink used on its own, as the report drives it.
  void Print(PdfSink& sink, int pages) {
    for (int p = 1; p <= pages; ++p) {
      sink.OnSection(TextBand(def_->sections[8],
                              {"Recibo de Férias", "Agência: 12-5 Conta: 987-0",
                               "São José, 5 de julho de 2024 — página " + std::to_string(p),
                               "1.234,56"},
                              p));
      sink.OnEndPage(p);
    }
  }

  std::string WritePdf(const std::string& path, int pages) {
    PdfSink sink(path, def_);
    Print(sink, pages);
    sink.Commit();
    return path;
  }

  std::shared_ptr<ReportDefinition> def_;
  TempDir dir_;
};

TEST_F(PdfTest, PassesQpdfCheckAndExtractsTheTextWithItsAccents) {
  std::string pdf = WritePdf(dir_ / "recibos.pdf", 3);
  testing::CommandResult check = testing::QpdfCheck(pdf);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos)
      << check.output;
  EXPECT_EQ(testing::PdfPageCount(pdf), 3);

  std::string text = testing::PdfText(pdf);
  for (const char* expected : {"Recibo de Férias", "Agência: 12-5 Conta: 987-0",
                               "São José, 5 de julho de 2024 — página 1", "1.234,56"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_NE(testing::PdfText(pdf, 2).find("página 2"), std::string::npos);
  EXPECT_EQ(testing::PdfText(pdf, 2).find("página 3"), std::string::npos);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"recibos.pdf"});
}

TEST_F(PdfTest, EmbedsEachFontAsASubsetWithAUnicodeMap) {
  std::string pdf = WritePdf(dir_ / "fontes.pdf", 1);
  std::string fonts = testing::Run("pdffonts " + testing::Quote(pdf)).output;
  // name type encoding emb sub uni
  for (const char* name : {"+DejaVuSans ", "+DejaVuSans-Bold "}) {
    auto at = fonts.find(name);
    ASSERT_NE(at, std::string::npos) << fonts;
    std::string line = fonts.substr(at, fonts.find('\n', at) - at);
    EXPECT_NE(line.find("CID TrueType"), std::string::npos) << line;
    EXPECT_NE(line.find("Identity-H"), std::string::npos) << line;
    EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;
  }
  // A subset, not the whole font (DejaVu Sans is about 740 kB).
  EXPECT_LT(ReadFile(pdf).size(), 120u * 1024);
}

TEST_F(PdfTest, PlacesWordsWhereTheLayoutPutThem) {
  std::string pdf = WritePdf(dir_ / "posicoes.pdf", 1);
  // pdftotext's word boxes come from the PDF's own widths and kerning
  // adjustments: the right-aligned amount must end at the element's right
  // edge, (left margin + 150 + 40) mm.
  std::string html = testing::Run("pdftotext -bbox " + testing::Quote(pdf) + " -").output;
  auto at = html.find(">1.234,56<");
  ASSERT_NE(at, std::string::npos) << html;
  auto start = html.rfind("<word", at);
  std::string word = html.substr(start, at - start);
  auto xmax_at = word.find("xMax=\"");
  ASSERT_NE(xmax_at, std::string::npos) << word;
  double x_max = std::atof(word.c_str() + xmax_at + 6);
  EXPECT_NEAR(x_max, (def_->margin_left + 190) * kPointsPerMm, 0.01) << word;
  auto xmin_at = html.find("xMin=\"", html.rfind("<word", html.find(">Conta:<")));
  double x_min = std::atof(html.c_str() + xmin_at + 6);
  EXPECT_GT(x_min, def_->margin_left * kPointsPerMm + 10);
}

TEST_F(PdfTest, SameInputGivesTheSameBytesWithSourceDateEpoch) {
  ScopedEnv epoch("SOURCE_DATE_EPOCH", kEpoch);
  std::string a = ReadFile(WritePdf(dir_ / "a.pdf", 2));
  std::string b = ReadFile(WritePdf(dir_ / "b.pdf", 2));
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_NE(a.find("/CreationDate (D:20240701000000Z)"), std::string::npos);
  EXPECT_NE(a.find("/Creator (nrw-report)"), std::string::npos);
  // The title with its accent, as UTF-16.
  EXPECT_NE(a.find("/Title <FEFF00520065006300690062006F00200064006500200046"), std::string::npos)
      << a.substr(a.find("/Title"), 80);
  std::string info = testing::Run("pdfinfo " + testing::Quote(dir_ / "a.pdf")).output;
  auto entry = [&](const std::string& key) {
    auto at = info.find(key + ":");
    if (at == std::string::npos) return std::string();
    at = info.find_first_not_of(' ', at + key.size() + 1);
    return info.substr(at, info.find('\n', at) - at);
  };
  EXPECT_EQ(entry("Title"), "Recibo de Férias") << info;
  EXPECT_EQ(entry("Producer"), "nrw-report PDF writer") << info;
}

TEST_F(PdfTest, DifferentContentGivesADifferentIdentifier) {
  ScopedEnv epoch("SOURCE_DATE_EPOCH", kEpoch);
  std::string two = ReadFile(WritePdf(dir_ / "a.pdf", 2));
  std::string three = ReadFile(WritePdf(dir_ / "b.pdf", 3));
  auto id = [](const std::string& pdf) { return pdf.substr(pdf.rfind("/ID ["), 40); };
  EXPECT_NE(id(two), id(three));
}

TEST_F(PdfTest, WritesUnderATemporaryNameUntilCommit) {
  const std::string path = dir_ / "recibos.pdf";
  PdfSink sink(path, def_);
  Print(sink, 2);
  std::vector<std::string> entries = dir_.Entries();
  ASSERT_EQ(entries.size(), 1u);
  long pid = 0;
  EXPECT_TRUE(IsTemporaryName(entries[0], &pid)) << entries[0];
  EXPECT_EQ(pid, ::getpid());
  EXPECT_EQ(entries[0].rfind("recibos.pdf.tmp-", 0), 0u) << entries[0];
  sink.Commit();
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"recibos.pdf"});
  EXPECT_EQ(sink.PageCount(), 2);
}

TEST_F(PdfTest, AbortAndDestructionLeaveNoFile) {
  {
    PdfSink sink(dir_ / "abortado.pdf", def_);
    Print(sink, 2);
    sink.Abort();
    EXPECT_TRUE(dir_.Entries().empty());
  }
  {
    PdfSink sink(dir_ / "esquecido.pdf", def_);
    Print(sink, 1);
  }
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST_F(PdfTest, AnEarlierFileStaysWhenThePrintIsAborted) {
  const std::string path = dir_ / "recibos.pdf";
  testing::WriteFile(path, "versão anterior");
  {
    PdfSink sink(path, def_);
    Print(sink, 2);
    sink.Abort();
  }
  EXPECT_EQ(ReadFile(path), "versão anterior");
}

// Takes away the process's right to write where the permissions say no
// (root writes everywhere): the effective user becomes nobody for the
// object's life.
class AsUnprivilegedUser {
 public:
  AsUnprivilegedUser() {
    if (::geteuid() == 0) switched_ = ::seteuid(65534) == 0;
  }
  ~AsUnprivilegedUser() {
    if (switched_ && ::seteuid(0) != 0) std::abort();
  }

 private:
  bool switched_ = false;
};

TEST_F(PdfTest, AReadOnlyFolderFailsNamingTheFileAndKeepsTheEarlierOne) {
  const std::string path = dir_ / "recibos.pdf";
  testing::WriteFile(path, "versão anterior");
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  std::string message;
  {
    AsUnprivilegedUser nobody;
    try {
      PdfSink sink(path, def_);
      Print(sink, 1);
      sink.Commit();
    } catch (const ReportError& e) {
      message = e.what();
    }
  }
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(message, "Cannot create file '" + path + "': Permission denied");
  EXPECT_EQ(ReadFile(path), "versão anterior");
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"recibos.pdf"});
}

TEST_F(PdfTest, AFullDeviceFailsNamingTheFile) {
  std::string message;
  try {
    PdfSink sink("/dev/full", def_);
    Print(sink, 2);
    sink.Commit();
  } catch (const ReportError& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Cannot write file '/dev/full': No space left on device");
  // Written in place: nothing was created beside the device.
  EXPECT_FALSE(std::filesystem::exists("/dev/full.tmp-" + std::to_string(::getpid())));
}

TEST_F(PdfTest, AWriteErrorOnAFileKeepsTheEarlierOneAndLeavesNoTemporaryFile) {
  const std::string path = dir_ / "recibos.pdf";
  testing::WriteFile(path, "versão anterior");
  std::string message;
  {
    // Files may not grow past 4 kB for a moment: the write fails as on a
    // full disk.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    try {
      PdfSink sink(path, def_);
      Print(sink, 3);
      sink.Commit();
    } catch (const ReportError& e) {
      message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
  }
  EXPECT_EQ(message, "Cannot write file '" + path + "': File too large");
  EXPECT_EQ(ReadFile(path), "versão anterior");
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"recibos.pdf"});
}

TEST_F(PdfTest, AFolderThatDoesNotExistFailsAtOnce) {
  const std::string path = dir_ / "nao-existe/recibos.pdf";
  try {
    PdfSink sink(path, def_);
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file '" + path + "': No such file or directory");
  }
}

// Pages laid out from the test band, each with its own texts, for the
// writer on its own. The layout keeps the fonts of the pages alive.
std::vector<DisplayPage> LaidOut(PageLayout& layout, int pages) {
  const ReportDefinition* def = &layout.Definition();
  std::vector<DisplayPage> out;
  for (int p = 1; p <= pages; ++p) {
    layout.Add(TextBand(def->sections.at(8),
                        {"Recibo de Férias", "Funcionário " + std::to_string(p * 7919),
                         "Líquido " + std::to_string(p * 104729 % 99991), std::to_string(p)},
                        p));
    out.push_back(layout.Finish(p));
  }
  return out;
}

TEST_F(PdfTest, TheBytesDoNotDependOnTheCompressionWorkers) {
  ScopedEnv epoch("SOURCE_DATE_EPOCH", kEpoch);
  PageLayout layout(def_);
  const std::vector<DisplayPage> pages = LaidOut(layout, 60);
  auto write = [&](int workers) {
    const std::string path = dir_ / ("w" + std::to_string(workers) + ".pdf");
    PdfWriter writer(path, {}, workers);
    for (const DisplayPage& page : pages) writer.AddPage(page);
    writer.Commit();
    EXPECT_EQ(writer.PageCount(), 60);
    return ReadFile(path);
  };
  const std::string serial = write(0);
  ASSERT_FALSE(serial.empty());
  for (int workers : {1, 3, 8}) {
    EXPECT_TRUE(write(workers) == serial) << workers << " workers";
  }
  testing::CommandResult check = testing::QpdfCheck(dir_ / "w8.pdf");
  EXPECT_EQ(check.status, 0) << check.output;
  const std::string text = testing::Run("pdftotext -f 60 -l 60 " + testing::Quote(dir_ / "w8.pdf") + " -").output;
  EXPECT_NE(text.find("Funcionário " + std::to_string(60 * 7919)), std::string::npos) << text;
}

TEST_F(PdfTest, AbortingWithPagesStillBeingCompressedLeavesNoFile) {
  PageLayout layout(def_);
  const std::vector<DisplayPage> pages = LaidOut(layout, 40);
  {
    PdfWriter writer(dir_ / "abortado.pdf", {}, 4);
    for (const DisplayPage& page : pages) writer.AddPage(page);
    writer.Abort();
    EXPECT_THROW(writer.AddPage(pages[0]), ReportError);
  }
  {
    PdfWriter writer(dir_ / "esquecido.pdf", {}, 4);
    for (const DisplayPage& page : pages) writer.AddPage(page);
  }
  EXPECT_TRUE(dir_.Entries().empty());
}

// Pages that name their resources late: the bold font only from page 5 on,
// a grey translucent turned background from page 9, a second opacity from
// page 13, so a font, a graphics state and the order of their names depend on
// the order the pages are written in.
std::vector<std::shared_ptr<const DisplayPage>> VariedPages(PageLayout& layout, int pages) {
  std::vector<std::shared_ptr<const DisplayPage>> out;
  for (DisplayPage& page : LaidOut(layout, pages)) {
    const int p = page.number;
    if (p < 5) {
      std::erase_if(page.runs, [](const GlyphRun& run) { return run.font_key == "bold"; });
    }
    if (p >= 9 && !page.runs.empty()) {
      GlyphRun mark = page.runs.back();
      mark.color = 0x808080;
      mark.opacity = p >= 13 && p % 2 == 0 ? 0.5 : 0.25;
      mark.angle = 30;
      mark.pivot_x = mark.x;
      mark.pivot_y = mark.y;
      page.background.push_back(mark);
      page.runs.front().color = 0x204060;
    }
    out.push_back(std::make_shared<const DisplayPage>(std::move(page)));
  }
  return out;
}

TEST_F(PdfTest, PagesTheWriterKeepsGiveTheSameBytesAndAreLetGoOnceWritten) {
  ScopedEnv epoch("SOURCE_DATE_EPOCH", kEpoch);
  PageLayout layout(def_);
  const auto pages = VariedPages(layout, 40);
  auto write = [&](int workers, bool kept) {
    const std::string path =
        dir_ / ("v" + std::to_string(workers) + (kept ? "k" : "") + ".pdf");
    PdfWriter writer(path, {}, workers);
    for (const auto& page : pages) {
      if (kept) {
        writer.AddPage(page);
      } else {
        writer.AddPage(*page);
      }
    }
    writer.Commit();
    for (const auto& page : pages) EXPECT_EQ(page.use_count(), 1) << "page " << page->number;
    return ReadFile(path);
  };
  const std::string serial = write(0, false);
  ASSERT_FALSE(serial.empty());
  // Both graphics states, the colours and the turned text are in the file.
  EXPECT_EQ(testing::QpdfCheck(dir_ / "v0.pdf").status, 0);
  const std::string content =
      testing::Run("qpdf --qdf --object-streams=disable " + testing::Quote(dir_ / "v0.pdf") +
                   " -").output;
  for (const char* expected : {"/GS1 gs", "/GS2 gs", "0.502 0.502 0.502 rg", " Tm", "/F2 "}) {
    EXPECT_NE(content.find(expected), std::string::npos) << expected;
  }
  for (int workers : {0, 1, 3, 8}) {
    for (bool kept : {false, true}) {
      if (workers == 0 && !kept) continue;
      EXPECT_TRUE(write(workers, kept) == serial) << workers << " workers, kept " << kept;
    }
  }
}

// How far ahead of the writer a page is prepared: 0 just before it is
// added, k once the k pages before it are (a layout worker that runs ahead).
TEST_F(PdfTest, PagesPreparedAheadGiveTheSameBytesAndOnlyPagesWithNewNamesAreNot) {
  ScopedEnv epoch("SOURCE_DATE_EPOCH", kEpoch);
  PageLayout layout(def_);
  auto pages = VariedPages(layout, 40);
  // A letter the pages before have not shown on every odd page from 21 on,
  // first met inside a cluster (no text of its own), with its text on the
  // next page: the map must take it from there.
  for (int p = 20; p <= 40; ++p) {
    layout.Add(TextBand(def_->sections.at(8),
                        {"Recibo de Férias", std::string("Nome ") + char('A' + (p - 19) / 2) + "x",
                         "Líquido 1", std::to_string(p)},
                        p));
    DisplayPage page = layout.Finish(p);
    GlyphRun& name = page.runs[1];
    ASSERT_EQ(name.text.substr(0, 5), "Nome ");
    if (p % 2 == 1) name.glyphs[5].cluster = name.glyphs[4].cluster;
    pages[static_cast<size_t>(p - 1)] = std::make_shared<const DisplayPage>(std::move(page));
  }
  auto serial_write = [&](const std::string& name) {
    PdfWriter writer(dir_ / name, {}, 0);
    for (const auto& page : pages) writer.AddPage(*page);
    writer.Commit();
    return ReadFile(dir_ / name);
  };
  const std::string serial = serial_write("serial.pdf");
  ASSERT_FALSE(serial.empty());
  for (int ahead : {0, 1, 3}) {
    const std::string path = dir_ / ("ahead" + std::to_string(ahead) + ".pdf");
    PdfWriter writer(path, {}, 2);
    std::vector<PdfWriter::PreparedPage> prepared(pages.size());
    std::vector<bool> ready(pages.size(), false);
    std::vector<int> not_ready;
    size_t next_prepared = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
      for (; next_prepared < pages.size() && next_prepared <= i + ahead; ++next_prepared) {
        ready[next_prepared] =
            writer.Prepare(*pages[next_prepared], static_cast<int>(next_prepared % 3),
                           prepared[next_prepared]);
        if (!ready[next_prepared]) not_ready.push_back(static_cast<int>(next_prepared) + 1);
      }
      if (ready[i]) {
        writer.AddPage(prepared[i]);
      } else {
        writer.AddPage(pages[i]);
      }
    }
    writer.Commit();
    EXPECT_TRUE(ReadFile(path) == serial) << "prepared " << ahead << " pages ahead";
    // Only the pages that name a font or a graphics state first, and those
    // that use it and were prepared before it was named (the bold font from
    // page 5, the first opacity from page 9, the second on the even pages
    // from 14), are left to the writer; and those before the first page.
    std::vector<int> expected;
    for (int p = 1; p <= 1 + ahead; ++p) expected.push_back(p);
    for (int first : {5, 9, 14}) {
      for (int p = first; p <= first + ahead; ++p) {
        if (p > 1 + ahead && (first != 14 || p % 2 == 0)) expected.push_back(p);
      }
    }
    EXPECT_EQ(not_ready, expected) << "prepared " << ahead << " pages ahead";
  }
}

// The page with a glyph its font does not have (glyph 0).
void BreakAGlyphOf(std::shared_ptr<const DisplayPage>& page) {
  DisplayPage broken = *page;
  broken.runs.back().glyphs.front().gid = 0;
  page = std::make_shared<const DisplayPage>(std::move(broken));
}

TEST_F(PdfTest, APageWithAMissingGlyphIsNotPreparedForAPdfaFileAndFailsWhereItIsAdded) {
  PageLayout layout(def_);
  auto pages = VariedPages(layout, 3);
  BreakAGlyphOf(pages[2]);
  for (bool pdfa : {false, true}) {
    PdfInfo info;
    info.options.pdfa = pdfa;
    PdfWriter writer(dir_ / "pdfa.pdf", info, 0);
    writer.AddPage(pages[0]);
    PdfWriter::PreparedPage prepared;
    ASSERT_TRUE(writer.Prepare(*pages[1], 0, prepared));
    writer.AddPage(prepared);
    PdfWriter::PreparedPage missing;
    EXPECT_EQ(writer.Prepare(*pages[2], 0, missing), !pdfa) << "PDF/A " << pdfa;
    if (pdfa) {
      EXPECT_THROW(writer.AddPage(pages[2]), ReportError);
    } else {
      writer.AddPage(missing);
      EXPECT_EQ(writer.PageCount(), 3);
    }
    writer.Abort();
  }
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST_F(PdfTest, AKeptPageWithAMissingGlyphFailsAPdfaFileWhereItIsAdded) {
  PageLayout layout(def_);
  auto pages = VariedPages(layout, 12);
  BreakAGlyphOf(pages[9]);
  PdfInfo info;
  info.options.pdfa = true;
  PdfWriter writer(dir_ / "pdfa.pdf", info, 3);
  for (size_t i = 0; i < 9; ++i) writer.AddPage(pages[i]);
  try {
    writer.AddPage(pages[9]);
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("a PDF/A file may not show the missing-glyph box"),
              std::string::npos)
        << e.what();
  }
  writer.Abort();
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST_F(PdfTest, APrintWithoutPagesIsStillAValidFile) {
  std::string pdf = WritePdf(dir_ / "vazio.pdf", 0);
  testing::CommandResult check = testing::QpdfCheck(pdf);
  EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
}  // namespace nrw::render

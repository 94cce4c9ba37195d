// A writer's finished file handed over (PdfWriter::TakeFile): the writer can
// go while the file waits to be installed with others, as the split files
// of a print do; the file is the one Commit would have put in place, and
// one never installed leaves nothing behind.
#include "platform/render/pdf_writer.h"
#include "platform/render/layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "nrw/exception.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

using nrw::test::ScopedEnv;
using testing::Element;
using testing::ReadFile;
using testing::TempDir;
using testing::TextBand;

class PdfTakeFileTest : public ::testing::Test {
 protected:
  PdfTakeFileTest() : def_(testing::SmallDefinition()), epoch_("SOURCE_DATE_EPOCH", "1719792000") {
    SectionDef s;
    s.number = 8;
    s.height = 40;
    s.elements = {Element(ElementKind::Variable, 0, 0, 120, 5, ""),
                  Element(ElementKind::Variable, 0, 8, 120, 5, "")};
    def_->sections[8] = s;
    layout_ = std::make_unique<PageLayout>(def_);
    for (int p = 1; p <= 2; ++p) {
      layout_->Add(TextBand(def_->sections.at(8),
                            {"Recibo de Férias", "Funcionário " + std::to_string(p * 7919)}, p));
      pages_.push_back(layout_->Finish(p));
    }
  }

  // A writer of the pages, its file taken and the writer gone.
  OutputFile Taken(const std::string& path) {
    auto writer = std::make_unique<PdfWriter>(path, PdfInfo{}, 0);
    for (const DisplayPage& page : pages_) writer->AddPage(page);
    OutputFile file = writer->TakeFile();
    writer.reset();
    return file;
  }

  std::shared_ptr<ReportDefinition> def_;
  ScopedEnv epoch_;
  std::unique_ptr<PageLayout> layout_;
  std::vector<DisplayPage> pages_;
  TempDir dir_;
};

TEST_F(PdfTakeFileTest, TheTakenFileIsTheOneCommitPutsInPlace) {
  {
    PdfWriter writer(dir_ / "committed.pdf", PdfInfo{}, 0);
    for (const DisplayPage& page : pages_) writer.AddPage(page);
    writer.Commit();
  }
  const std::string committed = ReadFile(dir_ / "committed.pdf");
  ASSERT_FALSE(committed.empty());

  OutputFile file = Taken(dir_ / "taken.pdf");
  // Still under its temporary name until installed.
  EXPECT_EQ(dir_.Entries().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "taken.pdf"));
  file.Install();
  file.Settle();
  EXPECT_TRUE(ReadFile(dir_ / "taken.pdf") == committed);
  EXPECT_EQ(dir_.Entries().size(), 2u);
}

TEST_F(PdfTakeFileTest, ATakenFileNeverInstalledLeavesNothing) {
  struct Case {
    const char* what;
    bool abort;  // aborted, or just dropped
  };
  for (const Case& c : {Case{"aborted", true}, Case{"dropped", false}}) {
    {
      OutputFile file = Taken(dir_ / "recibo.pdf");
      if (c.abort) file.Abort();
    }
    EXPECT_TRUE(dir_.Entries().empty()) << c.what;
  }
}

TEST_F(PdfTakeFileTest, TheWriterTakesNoPageOnceItsFileIsTaken) {
  PdfWriter writer(dir_ / "recibo.pdf", PdfInfo{}, 0);
  writer.AddPage(pages_[0]);
  OutputFile file = writer.TakeFile();
  EXPECT_THROW(writer.AddPage(pages_[1]), ReportError);
  file.Commit();
  EXPECT_FALSE(ReadFile(dir_ / "recibo.pdf").empty());
}

}  // namespace
}  // namespace nrw::render

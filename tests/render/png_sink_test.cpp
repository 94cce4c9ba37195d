// PNG previews: one file per page, the page size for the resolution, drawn
// at the layout's positions, written under temporary names until Commit.
#include "platform/render/png_sink.h"

#include <gtest/gtest.h>

#include "nrw/exception.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

using testing::CairoPng;
using testing::Element;
using testing::TempDir;
using testing::TextBand;

class PngTest : public ::testing::Test {
 protected:
  PngTest() : def_(testing::SmallDefinition()) {
    SectionDef s;
    s.number = 8;
    s.height = 50;
    ElementDef box = Element(ElementKind::Box, 20, 10, 100, 30, "");
    box.line_width = 1;
    s.elements = {Element(ElementKind::Text, 30, 20, 80, 10, "RECIBO DE FÉRIAS"), box};
    def_->sections[8] = s;
  }

  void Print(PngSink& sink, int pages) {
    for (int p = 1; p <= pages; ++p) {
      sink.OnSection(TextBand(def_->sections[8], {}, p));
      sink.OnEndPage(p);
    }
  }

  std::shared_ptr<ReportDefinition> def_;
  TempDir dir_;
};

TEST_F(PngTest, WritesOneDecodablePngPerPageAtThePageSizeForTheResolution) {
  static const struct {
    double dpi;
    int width, height;
  } kCases[] = {{72, 595, 842}, {150, 1240, 1754}, {200, 1654, 2339}};
  for (const auto& c : kCases) {
    TempDir dir;
    PngSink sink(dir / "previas", def_, c.dpi);
    Print(sink, 2);
    sink.Commit();
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"previas"}) << c.dpi;
    for (const char* name : {"page-0001.png", "page-0002.png"}) {
      CairoPng::Image image = CairoPng::Read(dir / (std::string("previas/") + name));
      ASSERT_EQ(image.status, 0) << name << " at " << c.dpi;
      EXPECT_EQ(image.width, c.width) << c.dpi;
      EXPECT_EQ(image.height, c.height) << c.dpi;
    }
  }
}

TEST_F(PngTest, DrawsTheDisplayListWhereTheLayoutPutIt) {
  const double dpi = 150;
  PngSink sink(dir_.path().string(), def_, dpi);
  Print(sink, 1);
  sink.Commit();
  CairoPng::Image image = CairoPng::Read(dir_ / "page-0001.png");
  ASSERT_EQ(image.status, 0);
  auto px = [&](double mm) { return static_cast<int>(mm * dpi / 25.4); };
  // The box's left edge at (margin 10 + 20) mm, its top at (10 + 10) mm.
  const int left = px(30), top = px(20);
  EXPECT_GT(image.Ink(left, px(30)), 128);
  EXPECT_GT(image.Ink(px(70), top), 128);
  // Inside the box, off the text: white.
  EXPECT_EQ(image.Ink(left + 10, top + 10), 0);
  // The text (from x 40 mm, in a band of 10 mm from y 30 mm) has ink.
  int ink = 0;
  for (int y = px(30); y < px(40); ++y) {
    for (int x = px(40); x < px(80); ++x) ink += image.Ink(x, y) > 100;
  }
  EXPECT_GT(ink, 200);
  // Outside the page's drawing: white.
  EXPECT_EQ(image.Ink(px(150), px(200)), 0);
}

TEST_F(PngTest, KeepsPagesUnderTemporaryNamesUntilCommitAndAbortRemovesThem) {
  {
    PngSink sink(dir_.path().string(), def_);
    Print(sink, 2);
    const std::vector<std::string> entries = dir_.Entries();
    ASSERT_EQ(entries.size(), 2u);
    for (size_t i = 0; i < entries.size(); ++i) {
      long pid = 0;
      EXPECT_TRUE(IsTemporaryName(entries[i], &pid)) << entries[i];
      EXPECT_EQ(pid, ::getpid());
      EXPECT_EQ(entries[i].rfind(PngSink::FileName(static_cast<int>(i) + 1) + ".tmp-", 0), 0u)
          << entries[i];
    }
    sink.Abort();
    EXPECT_TRUE(dir_.Entries().empty());
  }
  {
    PngSink sink(dir_.path().string(), def_);
    Print(sink, 1);
  }  // destroyed without Commit
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST_F(PngTest, RefusesAResolutionOutOfRange) {
  try {
    PngSink sink(dir_.path().string(), def_, 5000);
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(), "PNG resolution 5000 dpi is out of range (10 to 1200)");
  }
}

// A page too large to preview at the resolution asked for is refused with
// its size in words, before gigabytes of memory are taken for it.
TEST_F(PngTest, APageTooLargeToPreviewSaysWhyAndWhatToChange) {
  def_->page_width = 5000;
  def_->page_height = 5000;
  PngSink sink(dir_ / "previas", def_, 1200);
  try {
    Print(sink, 1);
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(),
                 ("Cannot draw '" + (dir_ / "previas/page-0001.png") +
                  "': a page of 5000 x 5000 mm at 1200 dpi is 236220 x 236220 pixels; a PNG "
                  "preview holds at most 32767 pixels a side and 100 million pixels: lower --dpi")
                     .c_str());
  }
}

TEST_F(PngTest, AFolderThatCannotBeCreatedIsNamed) {
  testing::WriteFile(dir_ / "arquivo", "x");
  const std::string folder = dir_ / "arquivo/previas";
  try {
    PngSink sink(folder, def_);
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create folder '" + folder + "': ", 0), 0u)
        << e.what();
  }
}

TEST(PngSinkNames, NumberPagesWithFourDigits) {
  EXPECT_EQ(PngSink::FileName(1), "page-0001.png");
  EXPECT_EQ(PngSink::FileName(123), "page-0123.png");
  EXPECT_EQ(PngSink::FileName(12345), "page-12345.png");
}

}  // namespace
}  // namespace nrw::render

// PNG previews drawn and encoded for speed: grey files for pages without
// colour, the same pixels as drawn, the same bytes whatever the number of
// threads, and nothing left behind by a print that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "nrw/exception.h"
#include "platform/render/display_list_sink.h"
#include "platform/render/layout.h"
#include "platform/render/page_raster.h"
#include "platform/render/png_encoder.h"
#include "platform/render/png_sink.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

using testing::CairoPng;
using testing::Element;
using testing::TempDir;
using testing::TextBand;

const std::string kLogos = std::string(NRW_SOURCE_DIR) + "/layouts/logos";

// The PNG colour type of a file: 0 grey, 2 RGB (the byte after the IHDR's
// size and depth).
int ColourType(const std::string& png) {
  return png.size() > 25 ? static_cast<unsigned char>(png[25]) : -1;
}

// A receipt's band: a title, a box and a rule in black, a name (element 3)
// and whatever `extra` adds.
std::shared_ptr<ReportDefinition> Definition(std::vector<ElementDef> extra = {}) {
  auto def = testing::SmallDefinition();
  def->image_folder = kLogos;
  SectionSnapshot band;
  SectionDef s;
  s.number = 8;
  s.height = 60;
  ElementDef box = Element(ElementKind::Box, 0, 12, 120, 30, "");
  box.line_width = 1;
  ElementDef rule = Element(ElementKind::Line, 0, 50, 190, 0, "");
  rule.line_width = 0.5;
  s.elements = {Element(ElementKind::Text, 0, 0, 80, 8, "RECIBO DE FÉRIAS"), box, rule,
                Element(ElementKind::Text, 5, 20, 60, 8, "")};
  for (ElementDef& e : extra) s.elements.push_back(std::move(e));
  def->sections[8] = s;
  return def;
}

ElementDef Logo() {
  ElementDef logo = Element(ElementKind::Image, 150, 0, 40, 10, "1");
  logo.pieces = {{"1", false, ""}};
  return logo;
}

ElementDef Coloured(uint32_t colour, double opacity = 1, double angle = 0) {
  ElementDef mark = Element(ElementKind::Text, 20, 25, 150, 30, "SIMULAÇÃO", Align::Center);
  mark.color = colour;
  mark.opacity = opacity;
  mark.angle = angle;
  return mark;
}

// The pixels of a decoded file and of the raster, red, green and blue only
// (the top byte of an RGB24 pixel is not defined).
bool SamePixels(const CairoPng::Image& image, const PageRaster& raster) {
  if (image.width != raster.Width() || image.height != raster.Height()) return false;
  for (int y = 0; y < image.height; ++y) {
    const auto* a = reinterpret_cast<const uint32_t*>(image.data.data() +
                                                      static_cast<size_t>(y) * image.stride);
    const auto* b = reinterpret_cast<const uint32_t*>(raster.Data() +
                                                      static_cast<size_t>(y) * raster.Stride());
    for (int x = 0; x < image.width; ++x) {
      if ((a[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF)) return false;
    }
  }
  return true;
}

// A page is grey exactly when nothing on it has a colour; either way the
// file decodes to the very pixels drawn, as the RGB file of the same page
// did.
TEST(PngPreview, APageWithoutColourIsGreyAndEveryFileDecodesToThePixelsDrawn) {
  static const struct {
    const char* name;
    std::vector<ElementDef> extra;
    int colour_type;
  } kCases[] = {
      {"black text, box and rule", {}, 0},
      {"a grey half-opaque mark turned 45 degrees", {Coloured(0x808080, 0.5, 45)}, 0},
      {"the colour logo", {Logo()}, 2},
      {"a dark red text", {Coloured(0x800000)}, 2},
      {"a blue text nearly transparent", {Coloured(0x0000FF, 0.05)}, 2},
  };
  for (const auto& c : kCases) {
    for (double dpi : {72.0, 96.0}) {
      auto def = Definition(c.extra);
      PageLayout layout(def);
      layout.Add(TextBand(def->sections[8], {"", "", "", "João Augusto Camargo Oliveira"}));
      const DisplayPage page = layout.Finish(1);
      TempDir dir;
      PageRaster raster(dpi);
      raster.Draw(page, dir / "x.png");
      PngSink sink(dir / "png", def, dpi);
      sink.OnPage(page);
      sink.Commit();
      const std::string file = dir / "png/page-0001.png";
      EXPECT_EQ(ColourType(testing::ReadFile(file)), c.colour_type) << c.name << " at " << dpi;
      const CairoPng::Image image = CairoPng::Read(file);
      ASSERT_EQ(image.status, 0) << c.name;
      EXPECT_TRUE(SamePixels(image, raster)) << c.name << " at " << dpi;
    }
  }
}

TEST(PngPreview, TheEncoderTellsGreyPixelsFromColouredOnesExactly) {
  const int width = 5, height = 3, stride = 32;
  std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height, 0);
  auto at = [&](int x, int y) -> uint32_t& {
    return *reinterpret_cast<uint32_t*>(&pixels[static_cast<size_t>(y) * stride + x * 4]);
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) at(x, y) = 0x00FFFFFF;
  }
  at(1, 1) = 0xFF404040;  // the top byte is not a colour
  pixels[20] = 0x12;      // past the row's pixels: padding
  EXPECT_TRUE(PngEncoder::IsGrey(pixels.data(), width, height, stride));
  for (uint32_t odd : {0x00FEFFFFu, 0x00FFFEFFu, 0x00FFFFFEu}) {
    at(4, 2) = odd;
    EXPECT_FALSE(PngEncoder::IsGrey(pixels.data(), width, height, stride)) << std::hex << odd;
  }
}

// The pages in a preview folder, by name (the folder's list of its pages
// left out).
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> Pages(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("page-", 0) == 0) files[name] = testing::ReadFile(entry.path().string());
  }
  return files;
}

// Pages of a print, some with the logo and some without.
class PngWorkersTest : public ::testing::Test {
 protected:
  PngWorkersTest() : def_(Definition({Logo()})) {}

  // The texts of page p: every third page hides the logo (an empty name).
  SectionSnapshot Band(int p) {
    SectionSnapshot band = TextBand(
        def_->sections[8], {"", "", "", "Empregado " + std::to_string(p * 37), p % 3 ? "1" : ""},
        p);
    return band;
  }

  // Prints `pages` pages into dir/png through a MultiSink of layout_workers
  // and a PngSink of png_workers; returns the files by name.
  std::map<std::string, std::string> Print(const TempDir& dir, int layout_workers,
                                           int png_workers, int pages) {
    MultiSink multi(def_, nullptr, layout_workers);
    multi.Add(std::make_unique<PngSink>(dir / "png", nullptr, 96, png_workers));
    for (int p = 1; p <= pages; ++p) {
      multi.OnSection(Band(p));
      multi.OnEndPage(p);
    }
    multi.Commit();
    return Pages(dir / "png");
  }

  std::shared_ptr<ReportDefinition> def_;
};

TEST_F(PngWorkersTest, TheFilesAreTheSameBytesWhateverTheNumberOfWorkers) {
  const int pages = 14;
  TempDir one;
  const auto reference = Print(one, 0, 0, pages);
  ASSERT_EQ(reference.size(), static_cast<size_t>(pages));
  EXPECT_EQ(reference.begin()->first, "page-0001.png");
  EXPECT_EQ(reference.rbegin()->first, "page-0014.png");
  // Grey where the logo is left out, colour where it is shown.
  for (int p = 1; p <= pages; ++p) {
    EXPECT_EQ(ColourType(reference.at(PngSink::FileName(p))), p % 3 ? 2 : 0) << p;
  }
  static const struct {
    int layout, png;
  } kCases[] = {{0, 1}, {0, 5}, {3, 0}, {3, 1}, {2, 7}};
  for (const auto& c : kCases) {
    TempDir dir;
    EXPECT_TRUE(Print(dir, c.layout, c.png, pages) == reference)
        << c.layout << " layout workers, " << c.png << " PNG workers";
  }
}

// A print that stops (here at page 6, on a text cut in a strict print)
// leaves no page of its own and the previous print's pages as they were,
// with workers drawing the pages before it.
TEST_F(PngWorkersTest, APrintThatFailsLeavesNoPngAndThePreviousPagesAsTheyWere) {
  TempDir dir;
  const auto before = Print(dir, 0, 0, 2);
  const std::vector<std::string> entries = Entries(dir / "png");
  ASSERT_EQ(entries.size(), 3u);
  for (int png_workers : {0, 4}) {
    MultiSink multi(def_, nullptr, 2);
    multi.SetStrict(true);
    multi.Add(std::make_unique<PngSink>(dir / "png", nullptr, 96, png_workers));
    std::string error;
    try {
      for (int p = 1; p <= 9; ++p) {
        SectionSnapshot band = Band(p);
        if (p == 6) band.elements[3].text = std::string(200, 'M');
        multi.OnSection(band);
        multi.OnEndPage(p);
      }
      multi.Commit();
    } catch (const ReportError& e) {
      error = e.what();
      multi.Abort();
    }
    EXPECT_EQ(error.rfind("Layout warning on page 6, section 8, element 3", 0), 0u) << error;
    // Every file as it was: the pages and the folder's list of them.
    EXPECT_EQ(Entries(dir / "png"), entries);
    const auto after = Pages(dir / "png");
    EXPECT_TRUE(after == before) << png_workers << " workers: " << after.size() << " files";
  }
}

// A sink with workers destroyed before Commit (the report failed) removes
// the pages its workers wrote.
TEST_F(PngWorkersTest, ASinkWithWorkersDroppedBeforeCommitLeavesNothing) {
  TempDir dir;
  {
    PngSink sink(dir / "png", def_, 96, 3);
    for (int p = 1; p <= 8; ++p) {
      sink.OnSection(Band(p));
      sink.OnEndPage(p);
    }
  }
  EXPECT_TRUE(!std::filesystem::exists(dir / "png") ||
              std::filesystem::is_empty(dir / "png"));
}

}  // namespace
}  // namespace nrw::render

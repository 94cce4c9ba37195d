// Text in a colour, an opacity and an angle, beneath the rest of the page
// (the simulation watermark), and PDF/A-2b files.
#include <gtest/gtest.h>

#include <algorithm>

#include "nrw/exception.h"
#include "platform/render/display_list_sink.h"
#include "platform/render/layout.h"
#include "platform/render/pdf_sink.h"
#include "platform/render/png_sink.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Taken from the source tree through a build-time macro, so the tests find the logos whatever
// folder they run in.
const std::string kLogos = std::string(NRW_SOURCE_DIR) + "/layouts/logos";

// A page with a line of black text and, beneath it, a grey half-opaque
// mark turned 45 degrees about the centre of its 150 x 60 mm element.
std::shared_ptr<ReportDefinition> MarkedDefinition() {
  auto def = testing::SmallDefinition();
  def->fonts.push_back(FontDef{"big", "DejaVuSans-Bold.ttf", 40});
  def->image_folder = kLogos;
  SectionDef s;
  s.number = 8;
  // The section must be tall enough for the mark, whose box ends 30 + 60 = 90 mm down.
  s.height = 100;
  ElementDef text = testing::Element(ElementKind::Text, 0, 0, 60, 6, "Recibo de férias");
  ElementDef mark = testing::Element(ElementKind::Text, 20, 30, 150, 60, "SIMULAÇÃO", Align::Center);
  // Must match the name of the FontDef added above.
  mark.font = "big";
  mark.color = 0x808080;
  mark.opacity = 0.5;
  mark.angle = 45;
  mark.background = true;
  ElementDef logo = testing::Element(ElementKind::Image, 150, 0, 40, 10, "1");
  logo.pieces = {{"1", false, ""}};
  // The mark stands after the text in the list, so when it comes out beneath, that is due to its
  // background flag and not to the order of the elements.
  s.elements = {text, mark, logo};
  def->sections[8] = s;
  return def;
}

TEST(PageLook, ABackgroundMarkIsLaidOutBeneathTheRestTurnedAboutItsCentre) {
  auto def = MarkedDefinition();
  PageLayout layout(def);
  layout.Add(testing::MakeBand(*def, 8, {}));
  const DisplayPage page = layout.Finish(1);
  // The mark goes to its own list and the black line to the ordinary runs; the logo counts in
  // neither.
  ASSERT_EQ(page.background.size(), 1u);
  ASSERT_EQ(page.runs.size(), 1u);
  EXPECT_EQ(page.runs[0].text, "Recibo de férias");
  EXPECT_EQ(page.runs[0].angle, 0);
  const GlyphRun& mark = page.background[0];
  EXPECT_EQ(mark.text, "SIMULAÇÃO");
  EXPECT_EQ(mark.color, 0x808080u);
  EXPECT_EQ(mark.opacity, 0.5);
  EXPECT_EQ(mark.angle, 45);
  // The element's centre: margins 10 mm, x 20 + 75 mm, y 30 + 30 mm.
  EXPECT_NEAR(mark.pivot_x, 105 * kPointsPerMm, 1e-6);
  // 10 + 30 + 30 = 70 mm, measured downwards from the top of the page, as the element's own
  // position is.
  EXPECT_NEAR(mark.pivot_y, 70 * kPointsPerMm, 1e-6);
}

TEST(PageLook, PdfAndPreviewDrawTheMarkGreyHalfOpaqueAndTurned) {
  auto def = MarkedDefinition();
  TempDir dir;
  const fs::path pdf = dir.path() / "r.pdf", png = dir.path() / "png";
  {
    // Both sinks get the same band, so the PDF and the preview show one page. The block ends the
    // sinks before the files are read back.
    MultiSink out(def);
    out.Add(std::make_unique<PdfSink>(pdf.string(), nullptr));
    out.Add(std::make_unique<PngSink>(png.string(), nullptr, 72));
    out.OnSection(testing::MakeBand(*def, 8, {}));
    out.OnEndPage(1);
    out.Commit();
  }
  ASSERT_EQ(testing::QpdfCheck(pdf.string()).status, 0) << testing::QpdfCheck(pdf.string()).output;
  // The content, decoded: the mark first, in its own graphics state.
  const auto qpdf = testing::QpdfJson(pdf.string());
  const std::string content = nrw::test::StreamData(
      pdf.string(), qpdf.at("pages").at(0).at("contents").at(0).get<std::string>());
  // A turned run is found by its matrix, cos 45 = sin 45 = 0.70711, with one minus sign; an
  // upright run has 1 0 0 1. Content drawn earlier lies beneath, hence the order checked below.
  const size_t mark = content.find("0.70711 0.70711 -0.70711 0.70711 ");
  const size_t text = content.find("1 0 0 1 ");
  ASSERT_NE(mark, std::string::npos) << content;
  ASSERT_NE(text, std::string::npos) << content;
  EXPECT_LT(mark, text) << content;
  EXPECT_LT(content.find("q\nBT\n"), content.find("/Im1 Do"));  // mark, then the image
  // 0x80 is 128, and 128 / 255 rounds to 0.502 for each of red, green and blue.
  EXPECT_NE(content.find("0.502 0.502 0.502 rg\n/GS1 gs\n"), std::string::npos) << content;
  bool opacity = false;
  // The second entry of qpdf's array maps object names to objects. Which one holds the graphics
  // states isn't fixed, so all are searched; /ca is the opacity of fills and /CA that of strokes.
  for (const auto& [id, o] : qpdf.at("qpdf").at(1).items()) {
    if (o.contains("value") && o["value"].is_object() && o["value"].contains("/ExtGState")) {
      const auto& gs = o["value"]["/ExtGState"]["/GS1"];
      opacity = gs.at("/ca") == 0.5 && gs.at("/CA") == 0.5;
    }
  }
  EXPECT_TRUE(opacity);

  // The preview: the mark is grey, never black, and runs up the page at
  // 45 degrees (taller than one line of it).
  const auto image = testing::CairoPng::Read((png / "page-0001.png").string());
  ASSERT_EQ(image.status, 0);
  // The extremes start reversed, so a preview without ink gives a negative height and fails the
  // last check.
  int top = image.height, bottom = 0, darkest = 0;
  // At 72 pixels an inch the logo's box, the lower of the two at the top, ends 10 + 10 = 20 mm
  // down, about pixel 57, so only the mark is measured.
  for (int y = 60; y < image.height; ++y) {  // below the black text line
    for (int x = 0; x < image.width; ++x) {
      const int ink = image.Ink(x, y);
      darkest = std::max(darkest, ink);
      if (ink > 20) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  EXPECT_GT(darkest, 30);
  // Half-opaque 0x80 over white is about 191, some 64 steps from white, where black would be 255
  // steps away.
  EXPECT_LT(darkest, 140);
  // An unturned line of this 40 point font would be far less than 150 pixels tall.
  EXPECT_GT(bottom - top, 150);
}

TEST(PdfA, AFileWithImagesAndOpacityHasThePartsOfPdfA2b) {
  auto def = MarkedDefinition();
  def->author = "Departamento de Pessoal";
  TempDir dir;
  const fs::path pdf = dir.path() / "a.pdf";
  PdfOptions options;
  options.pdfa = true;
  {
    MultiSink out(def);
    out.Add(std::make_unique<PdfSink>(pdf.string(), nullptr, options));
    out.OnSection(testing::MakeBand(*def, 8, {}));
    out.OnEndPage(1);
    out.Commit();
  }
  ASSERT_EQ(testing::QpdfCheck(pdf.string()).status, 0) << testing::QpdfCheck(pdf.string()).output;
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // faults found.
  EXPECT_EQ(nrw::test::PdfaFaults(pdf.string(), kDefaultIccProfile), std::vector<std::string>());
  // The same print without --pdfa has none of it.
  const fs::path plain = dir.path() / "p.pdf";
  {
    MultiSink out(def);
    out.Add(std::make_unique<PdfSink>(plain.string(), nullptr));
    out.OnSection(testing::MakeBand(*def, 8, {}));
    out.OnEndPage(1);
    out.Commit();
  }
  const auto faults = nrw::test::PdfaFaults(plain.string(), kDefaultIccProfile);
  // This also shows that the checker does report faults; the strings must match its wording
  // exactly.
  EXPECT_NE(std::find(faults.begin(), faults.end(), "no XMP metadata"), faults.end());
  EXPECT_NE(std::find(faults.begin(), faults.end(), "no output intent"), faults.end());
}

TEST(PdfA, ACharacterWithoutAGlyphOrAMissingProfileIsRefused) {
  auto def = MarkedDefinition();
  TempDir dir;
  PdfOptions options;
  options.pdfa = true;
  {
    const fs::path pdf = dir.path() / "cjk.pdf";
    MultiSink out(def);
    out.Add(std::make_unique<PdfSink>(pdf.string(), nullptr, options));
    SectionSnapshot band = testing::MakeBand(*def, 8, {});
    // Only this band's text changes; the definition keeps its own.
    band.elements[0].text = "Empresa 中文";
    out.OnSection(band);
    // The refusal may come at the end of the page or at the commit, so both calls are inside the
    // try.
    try {
      out.OnEndPage(1);
      out.Commit();
      ADD_FAILURE() << "written";
    } catch (const ReportError& e) {
      out.Abort();
      EXPECT_NE(std::string(e.what()).find("the text \"Empresa 中文\" has a character the font"),
                std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("a PDF/A file may not show the missing-glyph box"),
                std::string::npos);
    }
    EXPECT_FALSE(fs::exists(pdf));
  }
  // PDF/A stays on and only the profile changes, to a file that is never created. This refusal
  // comes from the sink's constructor, before any page.
  options.icc_profile = (dir.path() / "none.icc").string();
  try {
    PdfSink sink((dir.path() / "x.pdf").string(), def, options);
    ADD_FAILURE() << "made";
  } catch (const ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("the output intent's profile '" +
                                         (dir.path() / "none.icc").string() + "' cannot be read"),
              std::string::npos)
        << e.what();
  }
  // Covers both refusals: neither a target nor a temporary file may remain.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace nrw::render

// Image elements: a PNG (transparency kept) or a JPEG from the definition's
// image folder, embedded once per PDF however many pages show it, drawn in
// the PNG previews, left out when there is no such file; a damaged file
// stops the print naming it.
#include <gtest/gtest.h>

#include <algorithm>

#include "nrw/exception.h"
#include "platform/render/display_list_sink.h"
#include "platform/render/image.h"
#include "platform/render/pdf_sink.h"
#include "platform/render/png_sink.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

const std::string kLogos = std::string(NRW_SOURCE_DIR) + "/layouts/logos";

// A header band with the company's logo in a 40 x 10 mm box at the top left.
std::shared_ptr<ReportDefinition> LogoDefinition(const std::string& folder) {
  auto def = testing::SmallDefinition();
  def->image_folder = folder;
  SectionDef s;
  s.number = 8;
  s.height = 20;
  ElementDef logo = testing::Element(ElementKind::Image, 0, 0, 40, 10, "{Empresa}");
  logo.pieces = {{"Empresa", true, ""}};
  s.elements = {logo, testing::Element(ElementKind::Text, 50, 0, 80, 10, "Recibo")};
  def->sections[8] = s;
  return def;
}

// Prints pages pages showing company empresa's logo into the sinks.
void Print(const std::shared_ptr<ReportDefinition>& def, MultiSink& out, const char* empresa,
           int pages) {
  testing::BandValues values;
  values.fields["Empresa"] = empresa;
  for (int p = 1; p <= pages; ++p) {
    out.OnSection(testing::MakeBand(*def, 8, values, p));
    out.OnEndPage(p);
  }
  out.Commit();
}

uintmax_t PdfSize(const std::string& folder, const char* empresa, int pages, const fs::path& pdf) {
  auto def = LogoDefinition(folder);
  MultiSink out(def);
  out.Add(std::make_unique<PdfSink>(pdf.string(), nullptr));
  Print(def, out, empresa, pages);
  EXPECT_EQ(testing::QpdfCheck(pdf.string()).status, 0) << testing::QpdfCheck(pdf.string()).output;
  return fs::file_size(pdf);
}

TEST(ImageElement, ALogoOnEveryPageIsEmbeddedOnce) {
  // Company 1's logo is a PNG with an alpha channel (an image and its soft
  // mask), company 2's a JPEG; company 9 has none.
  static const struct {
    const char* empresa;
    size_t image_objects;
  } kCases[] = {{"1", 2}, {"2", 1}};
  TempDir dir;
  const uintmax_t none_1 = PdfSize(kLogos, "9", 1, dir.path() / "n1.pdf");
  const uintmax_t none_100 = PdfSize(kLogos, "9", 100, dir.path() / "n100.pdf");
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("company ") + c.empresa);
    const fs::path one = dir.path() / "one.pdf", hundred = dir.path() / "hundred.pdf";
    const uintmax_t logo_1 = PdfSize(kLogos, c.empresa, 1, one);
    const uintmax_t logo_100 = PdfSize(kLogos, c.empresa, 100, hundred);
    const uintmax_t image = logo_1 - none_1;  // the image, and its use on one page
    EXPECT_GT(image, 1000u);
    // A hundred pages add the image once, and the few bytes per page that
    // place it (some 30 compressed); a copy per page would add it 100 times.
    EXPECT_LT(logo_100 - none_100, image + 100 * 48);
    const auto qpdf = testing::QpdfJson(hundred.string());
    EXPECT_EQ(testing::ObjectsOf(qpdf, "/Subtype", "/Image").size(), c.image_objects);
  }
  // The JPEG is passed through as it is: its bytes stand once in the file.
  const std::string jpeg = testing::ReadFile(kLogos + "/2.jpg");
  const std::string pdf = testing::ReadFile(dir.path() / "hundred.pdf");
  const size_t at = pdf.find(jpeg);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(pdf.find(jpeg, at + 1), std::string::npos);
  EXPECT_NE(pdf.find("/Filter /DCTDecode"), std::string::npos);
}

TEST(ImageElement, ThePreviewShowsTheLogoAndNothingWhenThereIsNone) {
  TempDir dir;
  auto ink_of_logo_box = [&](const char* empresa) {
    const fs::path folder = dir.path() / empresa;
    auto def = LogoDefinition(kLogos);
    MultiSink out(def);
    out.Add(std::make_unique<PngSink>(folder.string(), nullptr, 72));
    Print(def, out, empresa, 1);
    const auto png = testing::CairoPng::Read((folder / "page-0001.png").string());
    EXPECT_EQ(png.status, 0);
    // The box starts at the margins (10 mm) and is 40 x 10 mm: 113 x 28
    // points; the logo keeps its 4:1 proportions, 40 x 10 mm.
    long ink = 0;
    for (int y = 30; y < 55; ++y) {
      for (int x = 30; x < 135; ++x) ink += png.Ink(x, y);
    }
    return ink;
  };
  EXPECT_GT(ink_of_logo_box("1"), 100000);
  EXPECT_GT(ink_of_logo_box("2"), 10000);
  EXPECT_EQ(ink_of_logo_box("9"), 0);
}

TEST(ImageElement, ADamagedOrMisnamedImageStopsThePrintNamingIt) {
  TempDir dir;
  const std::string png = testing::ReadFile(kLogos + "/1.png");
  testing::WriteFile(dir.path() / "3.png", "not an image at all");
  testing::WriteFile(dir.path() / "4.png", png.substr(0, png.size() / 2));
  testing::WriteFile(dir.path() / "5.jpg", "\xFF\xD8\xFF\xE0 truncated");
  static const struct {
    const char* empresa;
    std::string message;
  } kCases[] = {
      {"3", "Image '" + (dir.path() / "3.png").string() + "': neither a PNG nor a JPEG image"},
      {"4", "Image '" + (dir.path() / "4.png").string() + "': a damaged PNG image"},
      {"5", "Image '" + (dir.path() / "5.jpg").string() + "': not a readable JPEG image"},
      {"../logos/1", "Image name '../logos/1' is not a file name of the folder"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.empresa);
    auto def = LogoDefinition(dir.path().string());
    MultiSink out(def);
    const fs::path pdf = dir.path() / "r.pdf";
    out.Add(std::make_unique<PdfSink>(pdf.string(), nullptr));
    testing::BandValues values;
    values.fields["Empresa"] = c.empresa;
    try {
      out.OnSection(testing::MakeBand(*def, 8, values, 1));
      out.OnEndPage(1);
      out.Commit();
      ADD_FAILURE() << "printed";
    } catch (const ReportError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    out.Abort();
    EXPECT_FALSE(fs::exists(pdf));
  }
}

TEST(ImageSet, FindsANameWithoutExtensionAsPngThenJpegAndReadsEachFileOnce) {
  ImageSet images(kLogos);
  auto png = images.Find("1");
  auto jpeg = images.Find("2");
  ASSERT_TRUE(png && jpeg);
  EXPECT_EQ(png->ImageFormat(), Image::Format::Png);
  EXPECT_EQ(png->Path(), kLogos + "/1.png");
  EXPECT_FALSE(png->Alpha().empty());  // the demo logo is transparent around its shapes
  EXPECT_EQ(jpeg->ImageFormat(), Image::Format::Jpeg);
  EXPECT_EQ(jpeg->Components(), 3);
  EXPECT_EQ(images.Find("1"), png);  // the same image for every page
  EXPECT_EQ(images.Find("2.jpg")->Path(), kLogos + "/2.jpg");
  EXPECT_EQ(images.Find("7"), nullptr);
  EXPECT_EQ(images.Find(""), nullptr);
}

}  // namespace
}  // namespace nrw::render

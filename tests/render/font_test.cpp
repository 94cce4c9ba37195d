// The font cache: shaping without ligatures, kerning, clusters, caching and
// the errors a user sees for a bad font.
#include "platform/render/font.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "nrw/exception.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

// The glyph counts, the 2048 units per em and the PostScript name expected below belong to this
// face, so tests using it need the file installed at this path.
const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// googletest builds a new fixture for each test, so one test can drop font_ without the next one
// missing it.
class FontTest : public ::testing::Test {
 protected:
  std::shared_ptr<Font> font_ = Font::Open(kSans);
};

// Glyphs are counted against characters, not bytes: "Férias" is 7 bytes of UTF-8 but 6 glyphs, and
// a ligature would turn the 2 of "fi" into 1.
TEST_F(FontTest, ShapesOneGlyphPerCharacterWithoutLigatures) {
  // DejaVu Sans has fi, fl and ffi ligatures; text must extract as typed.
  static const struct {
    const char* text;
    size_t glyphs;
  } kCases[] = {{"fi", 2}, {"ffi", 3}, {"fl", 2}, {"office", 6}, {"Férias", 6}};
  for (const auto& c : kCases) {
    auto shaped = font_->Shape(c.text);
    EXPECT_EQ(shaped->glyphs.size(), c.glyphs) << c.text;
    // Glyph 0 is what a font shows for a character it lacks, so a right count alone would not
    // prove that the text was found.
    for (const ShapedGlyph& g : shaped->glyphs) EXPECT_NE(g.gid, 0u) << c.text;
  }
}

TEST_F(FontTest, AppliesKerningFromTheFont) {
  auto pair = font_->Shape("AV");
  auto a = font_->Shape("A");
  auto v = font_->Shape("V");
  EXPECT_LT(pair->advance, a->advance + v->advance);
  // The kerning must sit in the glyphs' own advances: their sum gives the narrowed width, with no
  // separate correction.
  EXPECT_EQ(pair->advance, pair->glyphs[0].x_advance + pair->glyphs[1].x_advance);
}

TEST_F(FontTest, ClustersAreByteOffsetsOfTheUtf8Text) {
  // "é" takes bytes 0 and 1, "A" byte 2, the space byte 3, and "ç" starts at 4, so counting
  // characters would give 0, 1, 2, 3 instead.
  auto shaped = font_->Shape("éA ç");
  ASSERT_EQ(shaped->glyphs.size(), 4u);
  EXPECT_EQ(shaped->glyphs[0].cluster, 0u);
  EXPECT_EQ(shaped->glyphs[1].cluster, 2u);
  EXPECT_EQ(shaped->glyphs[2].cluster, 3u);
  EXPECT_EQ(shaped->glyphs[3].cluster, 4u);
}

TEST_F(FontTest, RepeatedStringsAreShapedOnce) {
  auto first = font_->Shape("Proventos");
  auto again = font_->Shape("Proventos");
  // Comparing addresses shows the cached object came back; equal glyphs could also come from
  // shaping twice.
  EXPECT_EQ(first.get(), again.get());
  // Thousands of one-off strings later the cache is bounded and a label
  // shaped all along is still the same object.
  for (int i = 0; i < 20000; ++i) {
    font_->Shape("valor " + std::to_string(i));
    // Each use is followed by about a thousand new strings before the next, so the label survives
    // only if a recent use protects it from being dropped.
    if (i % 1000 == 0) font_->Shape("Proventos");
  }
  EXPECT_EQ(font_->Shape("Proventos").get(), first.get());
}

TEST_F(FontTest, ReadsMetricsInFontUnits) {
  EXPECT_EQ(font_->UnitsPerEm(), 2048);
  EXPECT_GT(font_->Ascender(), 0);
  EXPECT_LT(font_->Descender(), 0);
  EXPECT_EQ(font_->PostScriptName(), "DejaVuSans");
  auto space = font_->Shape(" ");
  EXPECT_EQ(font_->Advance(space->glyphs[0].gid), space->glyphs[0].x_advance);
}

TEST_F(FontTest, CopiesForOtherThreadsShapeAlikeAndOutliveTheOriginal) {
  const std::vector<std::string> texts = {
      "Recebi da empresa Metalúrgica Horizonte Ltda, a importância líquida de R$ 2.345,67",
      "AVA Tóquio", "Férias gozadas", "1.234,56", "WAVE Yo"};
  std::vector<std::vector<ShapedGlyph>> expected;
  // The glyphs are copied out here, so the comparison does not need font_ after it is reset.
  for (const std::string& text : texts) expected.push_back(font_->Shape(text)->glyphs);

  std::vector<std::shared_ptr<Font>> copies;
  // Two rounds ask for ten different strings, more than a cache of 8 holds.
  for (int i = 0; i < 4; ++i) copies.push_back(font_->CopyForThread(8));
  font_.reset();  // the copies keep the file's faces
  std::vector<std::thread> threads;
  // Each thread writes only its own counter, so no lock is needed; the counters are read after the
  // joins.
  std::vector<int> mismatches(copies.size(), 0);
  for (size_t i = 0; i < copies.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        for (size_t t = 0; t < texts.size(); ++t) {
          // A tiny cache: strings are shaped again, not only looked up.
          const std::string text = texts[t] + (round % 2 ? "" : " " + std::to_string(round));
          const auto& glyphs = copies[i]->Shape(text)->glyphs;
          // Only odd rounds use the plain texts that have expected glyphs; even rounds add a
          // number, as in "WAVE Yo 2", to push entries out.
          if (round % 2 == 1) {
            // A different length counts once and skips the glyph loop, which would otherwise index
            // past the end of the expected glyphs.
            if (glyphs.size() != expected[t].size()) {
              ++mismatches[i];
              continue;
            }
            for (size_t g = 0; g < glyphs.size(); ++g) {
              if (glyphs[g].gid != expected[t][g].gid ||
                  glyphs[g].x_advance != expected[t][g].x_advance) {
                ++mismatches[i];
              }
            }
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(mismatches[i], 0) << "copy " << i;
  EXPECT_EQ(copies[0]->Path(), kSans);
  EXPECT_GT(copies[0]->Advance(copies[0]->Shape("A")->glyphs[0].gid), 0);
}

TEST(FontOpen, NamesAMissingFile) {
  try {
    Font::Open("/nonexistent/Fonte.ttf");
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(), "Cannot open font file '/nonexistent/Fonte.ttf': No such file or directory");
  }
}

TEST(FontOpen, RejectsAFileThatIsNotAFont) {
  testing::TempDir dir;
  std::string path = dir / "nota.ttf";
  // The file exists and opens, so the error must come from reading its contents.
  testing::WriteFile(path, "isto não é uma fonte");
  try {
    Font::Open(path);
    FAIL() << "no error";
  } catch (const ReportError& e) {
    // What FreeType's code means, not its number alone.
    EXPECT_EQ(std::string(e.what()), "Cannot read font file '" + path +
                                         "': unknown file format (not a font file) "
                                         "(FreeType error 2)");
  }
}

TEST(FontSetTest, ResolvesFilesAndKeys) {
  auto def = testing::SmallDefinition();
  FontSet fonts(*def);
  EXPECT_EQ(fonts.Get("").key, "normal");
  EXPECT_EQ(fonts.Get("bold").font->PostScriptName(), "DejaVuSans-Bold");
  EXPECT_EQ(fonts.Get("bold").size, 10);
  // Two keys of one file share the font.
  def->fonts.push_back(FontDef{"title", "DejaVuSans-Bold.ttf", 14});
  // A new set is built to take in the added key; "title" and "bold" differ in size, 14 and 10, yet
  // must share one font object.
  FontSet again(*def);
  EXPECT_EQ(again.Get("title").font.get(), again.Get("bold").font.get());
}

// An undeclared key fails when it is asked for, while a declared font with no file already fails
// when the set is built.
TEST(FontSetTest, ErrorsNameTheFontAndFile) {
  auto def = testing::SmallDefinition();
  FontSet fonts(*def);
  try {
    fonts.Get("italic");
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(), "Font 'italic' is not declared in the report definition");
  }
  def->fonts.push_back(FontDef{"script", "NaoExiste.ttf", 9});
  try {
    FontSet missing(*def);
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(),
                 "Font 'script' of the report definition 'in-code.json': font file "
                 "'NaoExiste.ttf' not found");
  }
}

}  // namespace
}  // namespace nrw::render

// PageLayout: bands stacked from the top margin, alignment inside w,
// wrapping that never passes w, cutting of texts too wide, and the warnings a
// test reads to catch a layout that does not fit.
#include "platform/render/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "nrw/exception.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

using testing::Element;
using testing::TextBand;

constexpr double k = kPointsPerMm;
constexpr double kTolerance = 1e-6;

const char* const kDeclaration =
    "Recebi da empresa Indústria e Comércio São José Ltda, a importância líquida de R$ "
    "12.345,67, (doze mil, trezentos e quarenta e cinco reais e sessenta e sete centavos), "
    "correspondente ao pagamento líquido da parcela 001/002 das Férias, acima detalhada, "
    "gozadas de acordo com a descrição acima e correspondente aviso de férias. Para clareza e "
    "documento, firmo o presente recibo dando plena e geral quitação desta parcela.";

// The end of a run: where the pen stands after its last glyph.
double RunEnd(const GlyphRun& run) {
  const PlacedGlyph& last = run.glyphs.back();
  return last.x + run.font->Advance(last.gid) * run.size / run.font->UnitsPerEm();
}

class LayoutTest : public ::testing::Test {
 protected:
  LayoutTest() : def_(testing::SmallDefinition()) {}

  // Adds a section of the given elements and height; returns it.
  const SectionDef& Section(int number, double height, std::vector<ElementDef> elements) {
    SectionDef s;
    s.number = number;
    s.height = height;
    s.elements = std::move(elements);
    def_->sections[number] = std::move(s);
    return def_->sections[number];
  }

  PageLayout& Layout() {
    if (!layout_) layout_ = std::make_unique<PageLayout>(def_);
    return *layout_;
  }

  // Width in points of a text in the default font (10 pt).
  double Measure(const std::string& text) {
    return MeasureText(*Layout().Fonts()->Get("").font, 10, text);
  }

  std::shared_ptr<ReportDefinition> def_;
  std::unique_ptr<PageLayout> layout_;
};

TEST_F(LayoutTest, RightAlignedTextEndsAtTheRightEdge) {
  static const char* const kTexts[] = {"1,00", "1.234,56", "99.999.999,99", "Férias", "AVA"};
  const SectionDef& s = Section(10, 5, {Element(ElementKind::Variable, 20, 0, 40, 5, "v",
                                                Align::Right)});
  for (const char* text : kTexts) {
    Layout().Add(TextBand(s, {text}));
    DisplayPage page = Layout().Finish(1);
    ASSERT_EQ(page.runs.size(), 1u) << text;
    const GlyphRun& run = page.runs[0];
    const double right = (def_->margin_left + 20 + 40) * k;
    EXPECT_NEAR(run.x + run.width, right, kTolerance) << text;
    EXPECT_NEAR(RunEnd(run), right, kTolerance) << text;
    EXPECT_EQ(run.text, text);
    EXPECT_TRUE(page.warnings.empty()) << text;
  }
}

TEST_F(LayoutTest, AlignsLeftAndCentreInsideTheElement) {
  const SectionDef& s = Section(9, 5, {Element(ElementKind::Text, 0, 0, 50, 5, "Descrição"),
                                       Element(ElementKind::Text, 60, 0, 50, 5, "Descrição",
                                               Align::Center)});
  Layout().Add(TextBand(s, {}));
  DisplayPage page = Layout().Finish(1);
  ASSERT_EQ(page.runs.size(), 2u);
  EXPECT_NEAR(page.runs[0].x, def_->margin_left * k, kTolerance);
  const double left = (def_->margin_left + 60) * k;
  const GlyphRun& centred = page.runs[1];
  EXPECT_NEAR(centred.x - left, left + 50 * k - (centred.x + centred.width), kTolerance);
  EXPECT_GT(centred.x, left);
}

TEST_F(LayoutTest, StacksBandsFromTheTopMarginAndCentresTextInItsHeight) {
  ElementDef box = Element(ElementKind::Box, 5, 2, 30, 10, "");
  ElementDef line = Element(ElementKind::Line, 0, 1, 100, 0, "");
  line.line_width = 0.5;
  const SectionDef& header = Section(8, 30, {box});
  const SectionDef& event = Section(10, 4.5, {line, Element(ElementKind::Variable, 0, 0, 40, 4.5, "v")});
  Layout().Add(TextBand(header, {}));
  Layout().Add(TextBand(event, {"", "Salário"}));
  Layout().Add(TextBand(event, {"", "Salário"}));
  EXPECT_NEAR(Layout().CursorMm(), def_->margin_top + 30 + 4.5 + 4.5, 1e-9);
  DisplayPage page = Layout().Finish(3);
  EXPECT_EQ(page.number, 3);

  ASSERT_EQ(page.boxes.size(), 1u);
  EXPECT_NEAR(page.boxes[0].x, (def_->margin_left + 5) * k, kTolerance);
  EXPECT_NEAR(page.boxes[0].y, (def_->margin_top + 2) * k, kTolerance);
  EXPECT_NEAR(page.boxes[0].w, 30 * k, kTolerance);
  EXPECT_NEAR(page.boxes[0].h, 10 * k, kTolerance);
  ASSERT_EQ(page.lines.size(), 2u);
  EXPECT_NEAR(page.lines[1].y1, (def_->margin_top + 30 + 4.5 + 1) * k, kTolerance);
  EXPECT_NEAR(page.lines[1].x2 - page.lines[1].x1, 100 * k, kTolerance);
  EXPECT_NEAR(page.lines[1].width, 0.5 * k, kTolerance);

  ASSERT_EQ(page.runs.size(), 2u);
  EXPECT_NEAR(page.runs[1].y - page.runs[0].y, 4.5 * k, kTolerance);
  // The text's line box (ascender to descender) is centred in the 4.5 mm.
  const Font& font = *page.runs[0].font;
  const double scale = 10.0 / font.UnitsPerEm();
  const double top = (def_->margin_top + 30) * k;
  const double above = page.runs[0].y - font.Ascender() * scale - top;
  const double below = top + 4.5 * k - (page.runs[0].y - font.Descender() * scale);
  EXPECT_NEAR(above, below, kTolerance);

  // The next page starts at the top again.
  EXPECT_NEAR(Layout().CursorMm(), def_->margin_top, 1e-9);
}

TEST_F(LayoutTest, WrappedTextNeverPassesItsWidth) {
  static const double kWidths[] = {18, 35, 60, 100, 186};
  for (double w : kWidths) {
    def_->sections.clear();
    layout_.reset();
    const SectionDef& s =
        Section(11, 80, {Element(ElementKind::Caption, 3, 0, w, 80, "Memorando1", Align::Left, true)});
    Layout().Add(TextBand(s, {kDeclaration}));
    DisplayPage page = Layout().Finish(1);
    ASSERT_GT(page.runs.size(), 1u) << w;
    const double left = (def_->margin_left + 3) * k;
    std::string joined;
    for (size_t i = 0; i < page.runs.size(); ++i) {
      const GlyphRun& run = page.runs[i];
      EXPECT_GE(run.x, left - kTolerance) << w << " line " << i;
      EXPECT_LE(RunEnd(run), left + w * k + kTolerance) << w << " line " << i;
      EXPECT_LE(run.x + run.width, left + w * k + kTolerance) << w << " line " << i;
      if (i > 0) {
        EXPECT_NEAR(run.y - page.runs[i - 1].y, 1.2 * 10, kTolerance) << w;
      }
      EXPECT_NE(run.text.front(), ' ') << w << " line " << i;
      EXPECT_NE(run.text.back(), ' ') << w << " line " << i;
      joined += (i ? " " : "") + run.text;
    }
    // Nothing lost, nothing added: the lines are the text broken at blanks
    // (and inside the words wider than the narrowest element).
    auto no_blanks = [](std::string t) {
      t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
      return t;
    };
    EXPECT_EQ(no_blanks(joined), no_blanks(kDeclaration)) << w;
    if (w >= 35) {
      EXPECT_EQ(joined, kDeclaration) << w;
    }
    // Lines are as full as they go: the next word would not have fit.
    for (size_t i = 0; w >= 35 && i + 1 < page.runs.size(); ++i) {
      std::string next_word = page.runs[i + 1].text.substr(0, page.runs[i + 1].text.find(' '));
      double with_next = Measure(page.runs[i].text + " " + next_word);
      EXPECT_GT(with_next, w * k) << w << " line " << i;
    }
  }
}

TEST_F(LayoutTest, BreaksAWordLongerThanTheWidthBetweenCharacters) {
  const std::string word = "Pneumoultramicroscopicossilicovulcanoconiótico";
  const SectionDef& s =
      Section(11, 40, {Element(ElementKind::Text, 0, 0, 20, 40, "", Align::Right, true)});
  Layout().Add(TextBand(s, {"de " + word + " fim"}));
  DisplayPage page = Layout().Finish(1);
  ASSERT_GE(page.runs.size(), 3u);
  std::string joined;
  for (const GlyphRun& run : page.runs) {
    EXPECT_LE(run.width, 20 * k + kTolerance) << run.text;
    EXPECT_NEAR(run.x + run.width, (def_->margin_left + 20) * k, kTolerance) << run.text;
    joined += run.text + "|";
  }
  // "de" alone (the word does not fit beside it), the word in pieces, and
  // "fim" after the last piece.
  EXPECT_EQ(page.runs.front().text, "de") << joined;
  std::string pieces;
  for (size_t i = 1; i < page.runs.size(); ++i) pieces += page.runs[i].text;
  EXPECT_EQ(pieces, word + " fim") << joined;
  EXPECT_TRUE(page.warnings.empty());
}

TEST_F(LayoutTest, HonoursLineBreaksAndReportsAParagraphTallerThanItsElement) {
  const SectionDef& s =
      Section(11, 40, {Element(ElementKind::Text, 0, 0, 100, 9, "", Align::Left, true)});
  Layout().Add(TextBand(s, {"primeira\n\nterceira linha\nquarta"}));
  DisplayPage page = Layout().Finish(2);
  ASSERT_EQ(page.runs.size(), 3u);
  EXPECT_EQ(page.runs[0].text, "primeira");
  EXPECT_EQ(page.runs[1].text, "terceira linha");
  EXPECT_NEAR(page.runs[1].y - page.runs[0].y, 2 * 12.0, kTolerance);
  ASSERT_EQ(page.warnings.size(), 1u);
  EXPECT_EQ(page.warnings[0].page, 2);
  EXPECT_EQ(page.warnings[0].section, 11);
  EXPECT_EQ(page.warnings[0].element, 0);
  EXPECT_EQ(page.warnings[0].message, "paragraph of 4 lines needs 16.8 mm, its element 9.0 mm");
}

TEST_F(LayoutTest, CutsASingleLineTextAtItsWidthAndSaysSo) {
  const SectionDef& s = Section(10, 5, {Element(ElementKind::Variable, 10, 0, 15, 5, "v",
                                                Align::Right)});
  const std::string text = "Indústria e Comércio São José";
  Layout().Add(TextBand(s, {text}));
  DisplayPage page = Layout().Finish(1);
  ASSERT_EQ(page.runs.size(), 1u);
  const GlyphRun& run = page.runs[0];
  const double left = (def_->margin_left + 10) * k;
  EXPECT_NEAR(run.x, left, kTolerance);  // laid from x, whatever the alignment
  EXPECT_LE(RunEnd(run), left + 15 * k + kTolerance);
  EXPECT_LT(run.glyphs.size(), 29u);
  EXPECT_EQ(text.rfind(run.text, 0), 0u) << run.text;  // the start is kept
  // The next character would not have fit.
  EXPECT_GT(Measure(text.substr(0, run.text.size() + 1)), 15 * k);
  ASSERT_EQ(page.warnings.size(), 1u);
  EXPECT_EQ(page.warnings[0].message.rfind("text \"Indústria e Comércio São José\" is ", 0), 0u)
      << page.warnings[0].message;
  EXPECT_NE(page.warnings[0].message.find("its element 15.0 mm: cut at the element's width"),
            std::string::npos);
}

TEST_F(LayoutTest, RecordsABandPastTheBottomMarginAndStillPlacesIt) {
  const SectionDef& s = Section(10, 10, {Element(ElementKind::Variable, 0, 0, 40, 5, "v")});
  for (int i = 0; i < 27; ++i) Layout().Add(TextBand(s, {"linha " + std::to_string(i)}));
  EXPECT_TRUE(Layout().Warnings().empty());  // 10 + 27 x 10 = 280, inside 287
  Layout().Add(TextBand(s, {"linha 27"}));
  DisplayPage page = Layout().Finish(4);
  EXPECT_EQ(page.runs.size(), 28u);
  ASSERT_EQ(page.warnings.size(), 1u);
  EXPECT_EQ(page.warnings[0].message,
            "section 10 ends at 290.0 mm, below the bottom margin at 287.0 mm");
  EXPECT_EQ(page.warnings[0].element, -1);
  ASSERT_EQ(Layout().Warnings().size(), 1u);
  EXPECT_EQ(Layout().Warnings()[0].page, 4);
}

TEST_F(LayoutTest, SkipsHiddenAndEmptyElements) {
  const SectionDef& s = Section(10, 5, {Element(ElementKind::Variable, 0, 0, 40, 5, "a"),
                                        Element(ElementKind::Variable, 50, 0, 40, 5, "b"),
                                        Element(ElementKind::Box, 0, 0, 40, 5, "")});
  SectionSnapshot band = TextBand(s, {"visível", "oculto", ""});
  band.elements[1].visible = false;
  band.elements[2].visible = false;
  SectionSnapshot empty = TextBand(s, {"", "", ""});
  Layout().Add(band);
  Layout().Add(empty);
  DisplayPage page = Layout().Finish(1);
  ASSERT_EQ(page.runs.size(), 1u);
  EXPECT_EQ(page.runs[0].text, "visível");
  EXPECT_EQ(page.boxes.size(), 1u);  // the empty band's box
}

TEST_F(LayoutTest, ASectionOutsideTheDefinitionIsAnError) {
  SectionSnapshot band;
  band.section = 42;
  try {
    Layout().Add(band);
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(), "Section 42 is not in the report definition 'in-code.json'");
  }
}

}  // namespace
}  // namespace nrw::render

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

// Definitions give positions and sizes in millimetres while the display list holds points, so an
// expected place is worked out as (margin + offset) * k. With 72 points to 25.4 mm, an element 15
// mm wide has about 42.5 points of room.
constexpr double k = kPointsPerMm;
// In points; wide enough for the rounding left by adding up glyph advances, far too small to hide
// a misplaced glyph.
constexpr double kTolerance = 1e-6;

// Holds no line break and no double blank, so wrapped lines joined by single blanks can be
// compared with it directly.
const char* const kDeclaration =
    "Recebi da empresa Indústria e Comércio São José Ltda, a importância líquida de R$ "
    "12.345,67, (doze mil, trezentos e quarenta e cinco reais e sessenta e sete centavos), "
    "correspondente ao pagamento líquido da parcela 001/002 das Férias, acima detalhada, "
    "gozadas de acordo com a descrição acima e correspondente aviso de férias. Para clareza e "
    "documento, firmo o presente recibo dando plena e geral quitação desta parcela.";

// The end of a run: where the pen stands after its last glyph.
double RunEnd(const GlyphRun& run) {
  // The run must hold at least one glyph: back() on an empty vector is undefined, so callers first
  // assert that the page has runs.
  const PlacedGlyph& last = run.glyphs.back();
  // Glyph x is measured from the page edge, not from the start of the run. The advance is in font
  // units: 1024 units of a 2048-unit em at 10 pt add 5 points.
  return last.x + run.font->Advance(last.gid) * run.size / run.font->UnitsPerEm();
}

// Tests describe sections in def_ through Section(), feed bands to the layout returned by Layout()
// and check the page that Finish() hands back. A test that loops over cases clears the sections
// and resets layout_ between them, so that no case sees the sections or the warnings of the one
// before.
class LayoutTest : public ::testing::Test {
 protected:
  LayoutTest() : def_(testing::SmallDefinition()) {}

  // Adds a section of the given elements and height; returns it.
  const SectionDef& Section(int number, double height, std::vector<ElementDef> elements) {
    // A section already stored under this number is replaced. The reference returned points into
    // def_->sections and dies when a test clears them; one test holds such a reference while
    // adding a second section, so the container must not move its entries on insertion.
    SectionDef s;
    s.number = number;
    s.height = height;
    s.elements = std::move(elements);
    def_->sections[number] = std::move(s);
    return def_->sections[number];
  }

  // Built at the first call, which lets a test fill def_ beforehand. After layout_.reset() the
  // next call builds a new layout over the definition as it then stands.
  PageLayout& Layout() {
    if (!layout_) layout_ = std::make_unique<PageLayout>(def_);
    return *layout_;
  }

  // Width in points of a text in the default font (10 pt unless told).
  double Measure(const std::string& text, double size = 10) {
    // Takes the font from the layout under test, so expected widths rest on the same metrics that
    // placed the glyphs. Calling it creates the layout if there is none yet.
    return MeasureText(*Layout().Fonts()->Get("").font, size, text);
  }

  std::shared_ptr<ReportDefinition> def_;
  std::unique_ptr<PageLayout> layout_;
};

// The right edge is checked twice: through the width stored in the run, and through the last
// glyph's place plus its advance. If kerning, as in "AVA", moved glyphs without changing the
// stored width, the two would disagree.
TEST_F(LayoutTest, RightAlignedTextEndsAtTheRightEdge) {
  static const char* const kTexts[] = {"1,00", "1.234,56", "99.999.999,99", "Férias", "AVA"};
  // x 20 and w 40 put the right edge 60 mm from the left margin, whatever the length of the text.
  const SectionDef& s = Section(10, 5, {Element(ElementKind::Variable, 20, 0, 40, 5, "v",
                                                Align::Right)});
  for (const char* text : kTexts) {
    Layout().Add(TextBand(s, {text}));
    // The same layout serves all five texts. Finding exactly one run each time also shows that
    // Finish() empties the page it hands over.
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
  // The band passes no texts, so the two runs can come only from the "Descrição" held in the
  // definition.
  Layout().Add(TextBand(s, {}));
  DisplayPage page = Layout().Finish(1);
  ASSERT_EQ(page.runs.size(), 2u);
  EXPECT_NEAR(page.runs[0].x, def_->margin_left * k, kTolerance);
  const double left = (def_->margin_left + 60) * k;
  const GlyphRun& centred = page.runs[1];
  // Centred means equal gaps: the left one is the run's start minus the element's left edge, the
  // right one the element's right edge minus the run's end.
  EXPECT_NEAR(centred.x - left, left + 50 * k - (centred.x + centred.width), kTolerance);
  // Equal gaps could also be zero or negative; this asks for real room on the left.
  EXPECT_GT(centred.x, left);
}

TEST_F(LayoutTest, StacksBandsFromTheTopMarginAndCentresTextInItsHeight) {
  ElementDef box = Element(ElementKind::Box, 5, 2, 30, 10, "");
  ElementDef line = Element(ElementKind::Line, 0, 1, 100, 0, "");
  line.line_width = 0.5;
  // The header comes first and is 30 mm high, so the event bands below it must start 30 mm under
  // the top margin, although its box ends after 12 mm.
  const SectionDef& header = Section(8, 30, {box});
  const SectionDef& event = Section(10, 4.5, {line, Element(ElementKind::Variable, 0, 0, 40, 4.5, "v")});
  Layout().Add(TextBand(header, {}));
  Layout().Add(TextBand(event, {"", "Salário"}));
  Layout().Add(TextBand(event, {"", "Salário"}));
  // The cursor moves by the section's height, not by what is drawn in it: 30 + 4.5 + 4.5 = 39 mm
  // below the margin.
  EXPECT_NEAR(Layout().CursorMm(), def_->margin_top + 30 + 4.5 + 4.5, 1e-9);
  DisplayPage page = Layout().Finish(3);
  // The number is the one passed to Finish(), not a count of pages made so far.
  EXPECT_EQ(page.number, 3);

  ASSERT_EQ(page.boxes.size(), 1u);
  EXPECT_NEAR(page.boxes[0].x, (def_->margin_left + 5) * k, kTolerance);
  EXPECT_NEAR(page.boxes[0].y, (def_->margin_top + 2) * k, kTolerance);
  EXPECT_NEAR(page.boxes[0].w, 30 * k, kTolerance);
  EXPECT_NEAR(page.boxes[0].h, 10 * k, kTolerance);
  ASSERT_EQ(page.lines.size(), 2u);
  // The second event band starts after the header and one event band, and its line lies 1 mm
  // lower: 35.5 mm below the top margin.
  EXPECT_NEAR(page.lines[1].y1, (def_->margin_top + 30 + 4.5 + 1) * k, kTolerance);
  EXPECT_NEAR(page.lines[1].x2 - page.lines[1].x1, 100 * k, kTolerance);
  // Line widths are in millimetres in the definition too, and are scaled like positions.
  EXPECT_NEAR(page.lines[1].width, 0.5 * k, kTolerance);

  ASSERT_EQ(page.runs.size(), 2u);
  // Equal bands keep their baselines exactly one section height apart.
  EXPECT_NEAR(page.runs[1].y - page.runs[0].y, 4.5 * k, kTolerance);
  // The text's line box (ascender to descender) is centred in the 4.5 mm.
  const Font& font = *page.runs[0].font;
  const double scale = 10.0 / font.UnitsPerEm();
  const double top = (def_->margin_top + 30) * k;
  // y is the baseline and grows downwards, so subtracting the ascender gives the top of the line
  // box. The descender is negative, so subtracting it gives the bottom.
  const double above = page.runs[0].y - font.Ascender() * scale - top;
  const double below = top + 4.5 * k - (page.runs[0].y - font.Descender() * scale);
  EXPECT_NEAR(above, below, kTolerance);

  // The next page starts at the top again.
  EXPECT_NEAR(Layout().CursorMm(), def_->margin_top, 1e-9);
}

TEST_F(LayoutTest, WrappedTextNeverPassesItsWidth) {
  // From 35 mm up each word fits on a line of its own; at 18 mm some must be broken inside, which
  // is why the stricter checks below leave that width out.
  static const double kWidths[] = {18, 35, 60, 100, 186};
  for (double w : kWidths) {
    def_->sections.clear();
    layout_.reset();
    // The height must keep the text at 10 pt even at 18 mm, since a paragraph too tall would
    // shrink and the 12 pt line step checked below would fail. 270 mm are about 765 points, or 63
    // such steps, and still end above the bottom margin.
    const SectionDef& s =
        Section(11, 270, {Element(ElementKind::Caption, 3, 0, w, 270, "Memorando1", Align::Left, true)});
    Layout().Add(TextBand(s, {kDeclaration}));
    DisplayPage page = Layout().Finish(1);
    ASSERT_GT(page.runs.size(), 1u) << w;
    const double left = (def_->margin_left + 3) * k;
    std::string joined;
    for (size_t i = 0; i < page.runs.size(); ++i) {
      const GlyphRun& run = page.runs[i];
      EXPECT_GE(run.x, left - kTolerance) << w << " line " << i;
      // The glyphs and the stored width are held to the edge separately, as a wrong width could
      // otherwise hide a glyph standing outside.
      EXPECT_LE(RunEnd(run), left + w * k + kTolerance) << w << " line " << i;
      EXPECT_LE(run.x + run.width, left + w * k + kTolerance) << w << " line " << i;
      // Baselines are 1.2 times the font size apart; the first line has none before it to compare
      // with.
      if (i > 0) {
        EXPECT_NEAR(run.y - page.runs[i - 1].y, 1.2 * 10, kTolerance) << w;
      }
      // The blank at which a line breaks belongs to neither line. One left at the end would also
      // push a right-aligned line away from its edge.
      EXPECT_NE(run.text.front(), ' ') << w << " line " << i;
      EXPECT_NE(run.text.back(), ' ') << w << " line " << i;
      joined += (i ? " " : "") + run.text;
    }
    // Nothing lost, nothing added: the lines are the text broken at blanks
    // (and inside the words wider than the narrowest element).
    auto no_blanks = [](std::string t) {
      // Where a word was broken, joining the lines puts a blank inside it, so blanks are dropped
      // on both sides before comparing. Working byte by byte is fine here: in UTF-8 a blank is
      // never part of a longer character.
      t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
      return t;
    };
    EXPECT_EQ(no_blanks(joined), no_blanks(kDeclaration)) << w;
    if (w >= 35) {
      EXPECT_EQ(joined, kDeclaration) << w;
    }
    // Lines are as full as they go: the next word would not have fit.
    for (size_t i = 0; w >= 35 && i + 1 < page.runs.size(); ++i) {
      // On a line of a single word find() returns npos, and substr() then takes the whole line.
      // The last line is not tested, as no word follows it.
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
  // "de" and at least two pieces of the word.
  ASSERT_GE(page.runs.size(), 3u);
  std::string joined;
  for (const GlyphRun& run : page.runs) {
    EXPECT_LE(run.width, 20 * k + kTolerance) << run.text;
    // Alignment applies to each line by itself, so the pieces of the broken word end at the right
    // edge as well.
    EXPECT_NEAR(run.x + run.width, (def_->margin_left + 20) * k, kTolerance) << run.text;
    joined += run.text + "|";
  }
  // "de" alone (the word does not fit beside it), the word in pieces, and
  // "fim" after the last piece.
  EXPECT_EQ(page.runs.front().text, "de") << joined;
  std::string pieces;
  for (size_t i = 1; i < page.runs.size(); ++i) pieces += page.runs[i].text;
  // The pieces are joined with nothing between them, so the blank before "fim" can come only from
  // inside a run: "fim" shares the line of the last piece.
  EXPECT_EQ(pieces, word + " fim") << joined;
  // Breaking inside a word loses no text and is not reported.
  EXPECT_TRUE(page.warnings.empty());
}

TEST_F(LayoutTest, HonoursLineBreaks) {
  const SectionDef& s =
      Section(11, 40, {Element(ElementKind::Text, 0, 0, 100, 20, "", Align::Left, true)});
  Layout().Add(TextBand(s, {"primeira\n\nterceira linha\nquarta"}));
  DisplayPage page = Layout().Finish(2);
  // Four lines but three runs: the empty line draws nothing.
  ASSERT_EQ(page.runs.size(), 3u);
  EXPECT_EQ(page.runs[0].text, "primeira");
  EXPECT_EQ(page.runs[1].text, "terceira linha");
  // The empty line still takes its height, so the third line stands two steps of 12 points below
  // the first.
  EXPECT_NEAR(page.runs[1].y - page.runs[0].y, 2 * 12.0, kTolerance);
  EXPECT_EQ(page.runs[0].size, 10);
  EXPECT_TRUE(page.warnings.empty());
}

// A paragraph taller than its element is set smaller until it fits; one
// that does not fit at the smallest size (7 pt of 10) is drawn at that size
// and reported.
TEST_F(LayoutTest, ShrinksAParagraphTallerThanItsElementDownToTheFloor) {
  // Four lines take three steps of 1.2 plus one line box, 4.764 times the size. In 14 mm (39.7
  // points) that gives about 8.33 pt. In 9 mm (25.5 points) it would give 5.4 pt, under the floor,
  // so 7 pt is used and needs 33.3 points, the 11.8 mm of the message.
  static const struct {
    double h;          // mm
    double min, max;   // the size it is set in, points
    const char* warning;
  } kCases[] = {
      {20, 10, 10, nullptr},
      {14, 8.0, 8.4, nullptr},  // 4 lines need 4.764 x size points
      {9, 7, 7,
       "paragraph of 4 lines needs 11.8 mm at 7.0 pt (the smallest size it may shrink to), "
       "its element 9.0 mm"},
  };
  for (const auto& c : kCases) {
    def_->sections.clear();
    layout_.reset();
    // The section stays 40 mm high while the element varies, so a paragraph that overflows its
    // element cannot also raise the warning about the bottom margin.
    const SectionDef& s =
        Section(11, 40, {Element(ElementKind::Text, 0, 0, 100, c.h, "", Align::Left, true)});
    Layout().Add(TextBand(s, {"primeira\n\nterceira linha\nquarta"}));
    DisplayPage page = Layout().Finish(2);
    ASSERT_EQ(page.runs.size(), 3u) << c.h;
    const double size = page.runs[0].size;
    EXPECT_GE(size, c.min - kTolerance) << c.h;
    EXPECT_LE(size, c.max + kTolerance) << c.h;
    EXPECT_EQ(page.runs[2].text, "quarta") << c.h;
    // The line step shrinks with the letters: at 8.33 pt it is about 10 points instead of 12.
    EXPECT_NEAR(page.runs[1].y - page.runs[0].y, 2 * 1.2 * size, kTolerance) << c.h;
    if (!c.warning) {
      // The message after << is built only when the check fails, which means there is a warning,
      // so warnings[0] is not read from an empty list.
      EXPECT_TRUE(page.warnings.empty()) << c.h << ": " << page.warnings[0].message;
      // The last line's descent ends inside the element.
      const Font& font = *page.runs[2].font;
      const double bottom = page.runs[2].y - font.Descender() * size / font.UnitsPerEm();
      EXPECT_LE(bottom, (def_->margin_top + c.h) * k + kTolerance) << c.h;
    } else {
      // One warning for the whole paragraph, not one per line. It names page, section and the
      // element's index in the section, and is not fatal because no text is lost.
      ASSERT_EQ(page.warnings.size(), 1u) << c.h;
      EXPECT_EQ(page.warnings[0].page, 2);
      EXPECT_EQ(page.warnings[0].section, 11);
      EXPECT_EQ(page.warnings[0].element, 0);
      EXPECT_FALSE(page.warnings[0].fatal);
      EXPECT_EQ(page.warnings[0].message, c.warning);
    }
  }
}

TEST_F(LayoutTest, CutsATextTooWideAtTheSmallestSizeAndSaysSo) {
  const SectionDef& s = Section(10, 5, {Element(ElementKind::Variable, 10, 0, 15, 5, "v",
                                                Align::Right)});
  const std::string text = "Indústria e Comércio São José";
  Layout().Add(TextBand(s, {text}));
  DisplayPage page = Layout().Finish(1);
  ASSERT_EQ(page.runs.size(), 1u);
  const GlyphRun& run = page.runs[0];
  EXPECT_NEAR(run.size, 7.0, kTolerance);  // the floor: 70 % of 10 pt
  const double left = (def_->margin_left + 10) * k;
  EXPECT_NEAR(run.x, left, kTolerance);  // laid from x, whatever the alignment
  EXPECT_LE(RunEnd(run), left + 15 * k + kTolerance);
  // The text has 29 characters but more bytes, so the count is made on glyphs.
  EXPECT_LT(run.glyphs.size(), 29u);
  // rfind(x, 0) looks at position 0 alone, which makes it a test for "begins with".
  EXPECT_EQ(text.rfind(run.text, 0), 0u) << run.text;  // the start is kept
  // The next character would not have fit.
  EXPECT_GT(Measure(text.substr(0, run.text.size() + 1), 7), 15 * k);
  ASSERT_EQ(page.warnings.size(), 1u);
  EXPECT_FALSE(page.warnings[0].fatal);
  // The message quotes the whole text, not the part that was drawn, so the reader can tell what
  // was lost.
  EXPECT_EQ(page.warnings[0].message.rfind("text \"Indústria e Comércio São José\" is ", 0), 0u)
      << page.warnings[0].message;
  // The measured width stands between the two parts that are checked and depends on the font, so
  // it is left out of the comparison.
  EXPECT_NE(page.warnings[0].message.find(
                " mm wide at 7.0 pt (the smallest size it may shrink to), its element 15.0 mm: "
                "cut at the element's width"),
            std::string::npos)
      << page.warnings[0].message;
}

// What becomes of a single line: the first two draw the whole text without a warning, the last two
// draw part of it at the smallest size with exactly one.
enum class Fit { kAsIs, kShrunk, kCut, kFatal };

// A single-line text too wide for its element is shrunk to fit it exactly,
// down to 70 % of its size; an amount or a date that does not fit even then
// is a fatal warning (a text is cut with a warning that is not).
TEST_F(LayoutTest, ShrinksATextTooWideAndNeverCutsDigitsSilently) {
  static const struct {
    const char* text;
    double w;  // mm
    Fit outcome;
  } kCases[] = {
      {"1.234,56", 40, Fit::kAsIs},
      {"1.234.567.890,12", 26, Fit::kShrunk},       // 31.4 mm at 10 pt
      {"R$ 1.234.567.890,12", 30, Fit::kShrunk},
      {"Indústria e Comércio", 33, Fit::kShrunk},
      {"1.234.567.890,12", 20, Fit::kFatal},         // needs 22.0 mm at 7 pt
      {"01/07/2024", 10, Fit::kFatal},
      {"-30,00", 5, Fit::kFatal},
      {"30 dias", 5, Fit::kCut},
      {"Indústria e Comércio São José Ltda", 20, Fit::kCut},
  };
  for (const auto& c : kCases) {
    def_->sections.clear();
    layout_.reset();
    const SectionDef& s =
        Section(10, 5, {Element(ElementKind::Variable, 10, 0, c.w, 5, "v", Align::Right)});
    Layout().Add(TextBand(s, {c.text}));
    DisplayPage page = Layout().Finish(1);
    ASSERT_EQ(page.runs.size(), 1u) << c.text;
    const GlyphRun& run = page.runs[0];
    const double left = (def_->margin_left + 10) * k, right = left + c.w * k;
    EXPECT_LE(RunEnd(run), right + kTolerance) << c.text;
    switch (c.outcome) {
      case Fit::kAsIs:
        EXPECT_EQ(run.size, 10) << c.text;
        break;
      case Fit::kShrunk:
        EXPECT_LT(run.size, 10) << c.text;
        EXPECT_GE(run.size, 7) << c.text;
        // Shrinking finds a size from a width, so the edge is met less exactly than by plain
        // placing; hence the wider tolerance.
        EXPECT_NEAR(RunEnd(run), right, 1e-3) << c.text;  // right aligned, exactly as wide
        EXPECT_NEAR(Measure(c.text, run.size), c.w * k, 1e-3) << c.text;
        break;
      case Fit::kCut:
      case Fit::kFatal:
        EXPECT_NEAR(run.size, 7, kTolerance) << c.text;
        break;
    }
    const bool complete = c.outcome == Fit::kAsIs || c.outcome == Fit::kShrunk;
    // Also demands that a fatal amount is drawn incomplete: the layout goes on and records the
    // warning, and stopping is left to whoever reads it.
    EXPECT_EQ(run.text == c.text, complete) << c.text << " drawn as " << run.text;
    if (complete) {
      EXPECT_TRUE(page.warnings.empty()) << c.text << ": " << page.warnings[0].message;
      continue;
    }
    ASSERT_EQ(page.warnings.size(), 1u) << c.text;
    EXPECT_EQ(page.warnings[0].fatal, c.outcome == Fit::kFatal) << c.text;
    const std::string what = c.outcome == Fit::kFatal ? "amount or date \"" : "text \"";
    EXPECT_EQ(page.warnings[0].message.rfind(what + c.text + "\" is ", 0), 0u)
        << page.warnings[0].message;
    const std::string end = c.outcome == Fit::kFatal ? "its digits would be cut"
                                                          : "cut at the element's width";
    EXPECT_TRUE(page.warnings[0].message.ends_with(end)) << page.warnings[0].message;
  }
}

// The answer is true for texts with a digit and no words, where a leading "R$" is allowed but is
// not enough alone. The non-breaking space is written as a literal of its own because a hex escape
// takes all the hex digits that follow: "\xA05" would be read as one escape.
TEST(IsNumberOrDate, TellsAmountsAndDatesFromOtherTexts) {
  static const struct {
    const char* text;
    bool number;
  } kCases[] = {
      {"1.234,56", true},   {"R$ 1.234,56", true}, {"01/07/2024", true}, {"-30,00", true},
      {"001/002", true},    {"12:30", true},       {"7", true},          {"R$\xC2\xA0" "5,00", true},
      {"", false},          {" ", false},          {"R$", false},        {"30 dias", false},
      {"Férias", false},    {"1,2,3 e 4", false},  {"CNPJ 12.345", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsNumberOrDate(c.text), c.number) << c.text;
}

TEST_F(LayoutTest, ReportsCharactersTheFontHasNoGlyphFor) {
  // Two elements, one of them wrapping, so that the single warning expected must belong to the
  // element whose text has the missing characters.
  const SectionDef& s = Section(10, 5, {Element(ElementKind::Variable, 0, 0, 100, 5, "v"),
                                        Element(ElementKind::Variable, 0, 0, 100, 5, "w",
                                                Align::Left, true)});
  Layout().Add(TextBand(s, {"Empresa 中文 Ltda", "Aço"}));
  DisplayPage page = Layout().Finish(3);
  ASSERT_EQ(page.warnings.size(), 1u);
  EXPECT_EQ(page.warnings[0].element, 0);
  EXPECT_FALSE(page.warnings[0].fatal);
  // Both missing characters go into one warning, listed by code point in the order of the text.
  EXPECT_EQ(page.warnings[0].message,
            "text \"Empresa 中文 Ltda\" has characters the font 'DejaVuSans.ttf' has no glyph "
            "for: U+4E2D, U+6587");
  // The message itself does not say where it happened; DescribeWarning() puts page, section and
  // element in front.
  EXPECT_EQ(DescribeWarning(page.warnings[0]),
            "page 3, section 10, element 0: " + page.warnings[0].message);
}

TEST_F(LayoutTest, RecordsABandPastTheBottomMarginAndStillPlacesIt) {
  const SectionDef& s = Section(10, 10, {Element(ElementKind::Variable, 0, 0, 40, 5, "v")});
  for (int i = 0; i < 27; ++i) Layout().Add(TextBand(s, {"linha " + std::to_string(i)}));
  EXPECT_TRUE(Layout().Warnings().empty());  // 10 + 27 x 10 = 280, inside 287
  // The 28th band would end at 290 mm, 3 mm past the margin.
  Layout().Add(TextBand(s, {"linha 27"}));
  DisplayPage page = Layout().Finish(4);
  EXPECT_EQ(page.runs.size(), 28u);
  ASSERT_EQ(page.warnings.size(), 1u);
  EXPECT_EQ(page.warnings[0].message,
            "section 10 ends at 290.0 mm, below the bottom margin at 287.0 mm");
  // -1 because the warning is about the band as a whole and not one of its elements.
  EXPECT_EQ(page.warnings[0].element, -1);
  ASSERT_EQ(Layout().Warnings().size(), 1u);
  // The layout keeps its warnings after Finish() has handed over the page, and they carry the page
  // number although the band was added before that number was given.
  EXPECT_EQ(Layout().Warnings()[0].page, 4);
}

TEST_F(LayoutTest, SkipsHiddenAndEmptyElements) {
  const SectionDef& s = Section(10, 5, {Element(ElementKind::Variable, 0, 0, 40, 5, "a"),
                                        Element(ElementKind::Variable, 50, 0, 40, 5, "b"),
                                        Element(ElementKind::Box, 0, 0, 40, 5, "")});
  SectionSnapshot band = TextBand(s, {"visível", "oculto", ""});
  // A hidden text is skipped although it has a value, and so is a hidden box.
  band.elements[1].visible = false;
  band.elements[2].visible = false;
  SectionSnapshot empty = TextBand(s, {"", "", ""});
  Layout().Add(band);
  Layout().Add(empty);
  DisplayPage page = Layout().Finish(1);
  ASSERT_EQ(page.runs.size(), 1u);
  EXPECT_EQ(page.runs[0].text, "visível");
  // A box needs no text to be drawn, while an empty text yields no run.
  EXPECT_EQ(page.boxes.size(), 1u);  // the empty band's box
}

TEST_F(LayoutTest, ASectionOutsideTheDefinitionIsAnError) {
  // Filled by hand, since Section() would add the number to the definition.
  SectionSnapshot band;
  band.section = 42;
  try {
    Layout().Add(band);
    // Reached only if Add() did not throw. FAIL() returns from the test without throwing, so the
    // catch below cannot swallow it.
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(), "Section 42 is not in the report definition 'in-code.json'");
  }
}

}  // namespace
}  // namespace nrw::render

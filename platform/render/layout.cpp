/*
 * Turns the bands of a report into display pages: lines, boxes, images and glyph runs placed in
 * points, with warnings for what does not fit. Add places one band at a cursor kept in millimetres
 * and moves it down by the section's height; Finish hands the page over and starts an empty one.
 * PlaceText sets a single line and passes wrapped text to PlaceWrapped, which shapes a paragraph
 * once and breaks it again for each size tried. Shaped widths are in font units, so another size
 * is only another factor.
 */
#include "platform/render/layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/utf8.h"

namespace nrw::render {
namespace {

// Slack in comparisons, so that rounding in a sum of widths does not push out text that exactly
// fills its element.
constexpr double kEpsilon = 1e-6;  // points
constexpr double kLineSpacing = 1.2;
constexpr double kFitFloorScale = 0.7;
constexpr double kFitFloorPoints = 5.0;
constexpr double kFitStep = 0.1;  // points, when a paragraph is set smaller
constexpr size_t kMissingListed = 5;

std::string Points(double points) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", points);
  return buffer;
}

// U+XXXX of the character at byte i of a UTF-8 text.
std::string CodePoint(const std::string& text, size_t i) {
  const utf8::Character c = utf8::Decode(text, i);
  if (!c.valid) return nrw::Tr("a malformed byte");
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c.code));
  return buffer;
}

std::string Mm(double points) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", points / kPointsPerMm);
  return buffer;
}

// Control characters of a single line become blanks.
std::string OneLine(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return out;
}

// With the box at 50 and 100 wide, a text of 60 starts at 70 when centred and at 90 when set
// right.
double AlignedStart(Align align, double left, double box_width, double text_width) {
  switch (align) {
    case Align::Center:
      return left + (box_width - text_width) / 2;
    case Align::Right:
      return left + box_width - text_width;
    case Align::Left:
      break;
  }
  return left;
}

// A run of glyphs [b, e) of a shaped text in size points, the pen starting
// at x.
GlyphRun MakeRun(const FontFace& face, double size, const ShapedText& shaped, size_t b,
                 size_t e, const std::string& text, double x, double baseline) {
  // Points per font unit: 10 points in a font of 2000 units give 0.005, so an advance of 1000 is 5
  // points.
  const double scale = size / face.font->UnitsPerEm();
  GlyphRun run;
  run.font = face.font.get();
  run.font_key = face.key;
  run.size = size;
  run.x = x;
  run.y = baseline;
  // Clusters are byte offsets that do not decrease along the line, so the first glyph of the run
  // and the first one after it bound its bytes. A run that reaches the last glyph takes the text
  // to its end.
  const uint32_t text_begin = b < shaped.glyphs.size() ? shaped.glyphs[b].cluster : 0;
  const uint32_t text_end =
      e < shaped.glyphs.size() ? shaped.glyphs[e].cluster : static_cast<uint32_t>(text.size());
  run.text = text.substr(text_begin, text_end - text_begin);
  run.glyphs.reserve(e - b);
  double pen = x;
  for (size_t i = b; i < e; ++i) {
    const ShapedGlyph& g = shaped.glyphs[i];
    // Offsets point up in the font but y grows down the page, hence the minus. Clusters are made
    // relative to run.text, which starts at text_begin.
    run.glyphs.push_back(PlacedGlyph{g.gid, pen + g.x_offset * scale,
                                     baseline - g.y_offset * scale, g.cluster - text_begin});
    pen += g.x_advance * scale;
  }
  run.width = pen - x;
  return run;
}

// End of the cluster group that starts at glyph i (glyphs of one cluster
// are never separated).
size_t GroupEnd(const ShapedText& shaped, size_t i) {
  // Needs i to be a valid glyph index. The result is at least i + 1, so loops that step by it come
  // to an end.
  size_t j = i + 1;
  while (j < shaped.glyphs.size() && shaped.glyphs[j].cluster == shaped.glyphs[i].cluster) ++j;
  return j;
}

double Advance(const ShapedText& shaped, size_t b, size_t e, double scale) {
  // Summed as integers and scaled once, so rounding does not build up over a long text.
  int64_t sum = 0;
  for (size_t i = b; i < e; ++i) sum += shaped.glyphs[i].x_advance;
  return sum * scale;
}

}  // namespace

double MeasureText(Font& font, double size, const std::string& text) {
  // The width at the size given, without the shrinking PlaceText may apply.
  return font.Shape(text)->advance * size / font.UnitsPerEm();
}

double FitFloor(double size) {
  // At 10 points the floor is 7. At 6 points 70% would be 4.2, so the 5 point limit holds. At 4
  // points the floor is 4: text that starts below the limit is not enlarged, and not shrunk
  // either.
  return std::min(size, std::max(size * kFitFloorScale, kFitFloorPoints));
}

bool IsNumberOrDate(const std::string& text) {
  // "R$ 1.234,56" and "10:30" qualify; "12 kg" fails on its letters, and "--" because at least one
  // digit is required.
  bool digit = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == 'R' && i + 1 < text.size() && text[i + 1] == '$') {
      ++i;
    } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      ++i;  // no-break space
    } else if (c == '\0' || !std::strchr(" .,/:+-", c)) {
      return false;
    }
  }
  return digit;
}

std::string DescribeWarning(const LayoutWarning& warning) {
  // An element of -1 marks a warning about a whole section, such as the one Add gives for a
  // section below the bottom margin.
  const std::string where =
      warning.element >= 0
          ? nrw::Tr("page %1, section %2, element %3", warning.page, warning.section,
                    warning.element)
          : nrw::Tr("page %1, section %2", warning.page, warning.section);
  return where + ": " + warning.message;
}

PageLayout::PageLayout(std::shared_ptr<const ReportDefinition> definition,
                       std::shared_ptr<FontSet> fonts, std::shared_ptr<ImageSet> images)
    : definition_(std::move(definition)), fonts_(std::move(fonts)), images_(std::move(images)) {
  if (!definition_) throw ReportError(nrw::Tr("Page layout without a report definition"));
  // Opened here only when the caller passes none. A FontSet that is passed in must not be shaping
  // on another thread at the same time, since its fonts hold the buffer and cache.
  if (!fonts_) fonts_ = std::make_shared<FontSet>(*definition_);
  if (!images_) images_ = std::make_shared<ImageSet>(definition_->image_folder);
  page_.width = definition_->page_width * kPointsPerMm;
  page_.height = definition_->page_height * kPointsPerMm;
  cursor_mm_ = definition_->margin_top;
}

void PageLayout::Warn(int section, int element, std::string message, bool fatal) {
  // Page 0 means not numbered yet; Finish fills the number in. The page keeps all its warnings,
  // while the list kept across pages stops growing at kMaxWarnings.
  LayoutWarning warning{0, section, element, std::move(message), fatal};
  page_.warnings.push_back(warning);
  if (warnings_.size() < kMaxWarnings) warnings_.push_back(std::move(warning));
}

const SectionDef& PageLayout::SectionOf(const SectionSnapshot& band) const {
  // A band that carries its own definition needs no lookup; the others are found by section
  // number.
  if (band.def) return *band.def;
  auto it = definition_->sections.find(band.section);
  if (it == definition_->sections.end()) {
    throw ReportError(nrw::Tr("Section %1 is not in the report definition '%2'", band.section,
                              definition_->file));
  }
  return it->second;
}

void PageLayout::Add(const SectionSnapshot& band) {
  const SectionDef* section = &SectionOf(band);
  const double band_top = cursor_mm_;
  // A band without a document number leaves the earlier one in place, so the page ends up with the
  // last numbered document placed on it.
  if (band.document.number > 0) page_.document = band.document;
  for (size_t i = 0; i < band.elements.size(); ++i) {
    const ElementValue& value = band.elements[i];
    if (!value.visible || !value.def) continue;
    const ElementDef& e = *value.def;
    // Element positions are millimetres from the left margin and the top of the band; everything
    // stored in the page is in points.
    const double left = (definition_->margin_left + e.x) * kPointsPerMm;
    const double top = (band_top + e.y) * kPointsPerMm;
    switch (e.kind) {
      case ElementKind::Line:
        // w and h are the offsets to the end point: h = 0 gives a horizontal line, w = 0 a
        // vertical one.
        page_.lines.push_back(LineItem{left, top, left + e.w * kPointsPerMm,
                                       top + e.h * kPointsPerMm, e.line_width * kPointsPerMm});
        break;
      case ElementKind::Box:
        page_.boxes.push_back(BoxItem{left, top, e.w * kPointsPerMm, e.h * kPointsPerMm,
                                      e.line_width * kPointsPerMm});
        break;
      case ElementKind::Image:
        PlaceImage(e, value.text, left, top);
        break;
      case ElementKind::Text:
      case ElementKind::Variable:
      case ElementKind::Caption:
      case ElementKind::Field:
      case ElementKind::Document: {
        // Marks where this element's runs begin. A wrapped paragraph adds several and an empty
        // text none, so the styling below goes by range.
        const size_t first = page_.runs.size();
        if (e.kind == ElementKind::Document) {
          PlaceText(e, section->number, static_cast<int>(i),
                    DocumentText(*definition_, e.pieces, band.document), left, top);
        } else {
          PlaceText(e, section->number, static_cast<int>(i), value.text, left, top);
        }
        if (e.color == 0 && e.opacity == 1 && e.angle == 0 && !e.background) break;
        for (size_t r = first; r < page_.runs.size(); ++r) {
          GlyphRun& run = page_.runs[r];
          run.color = e.color;
          run.opacity = e.opacity;
          run.angle = e.angle;
          // All runs of the element turn about the centre of its box, so a rotated paragraph stays
          // together as one block.
          run.pivot_x = left + e.w * kPointsPerMm / 2;
          run.pivot_y = top + e.h * kPointsPerMm / 2;
        }
        if (e.background) {
          for (size_t r = first; r < page_.runs.size(); ++r) {
            // Background runs leave the ordinary list; the resize after the loop drops the emptied
            // entries they leave at its end.
            page_.background.push_back(std::move(page_.runs[r]));
          }
          page_.runs.resize(first);
        }
        break;
      }
    }
  }
  // The declared height counts, not what the elements used: hidden elements and overflowing text
  // do not move the next band.
  cursor_mm_ += section->height;
  const double limit = definition_->page_height - definition_->margin_bottom;
  // The small tolerance keeps rounding in the added heights from raising a warning when the bands
  // exactly fill the page. On a page of 297 mm with a bottom margin of 10 the limit is 287. The
  // band stays where it was placed.
  if (cursor_mm_ > limit + 1e-9) {
    char end[32], bottom[32];
    std::snprintf(end, sizeof end, "%.1f", cursor_mm_);
    std::snprintf(bottom, sizeof bottom, "%.1f", limit);
    Warn(section->number, -1,
         nrw::Tr("section %1 ends at %2 mm, below the bottom margin at %3 mm", section->number,
                 end, bottom));
  }
}

void PageLayout::PlaceImage(const ElementDef& def, const std::string& name, double left,
                            double top) {
  std::shared_ptr<const Image> image = images_->Find(name);
  if (!image) return;
  const double box_w = def.w * kPointsPerMm;
  const double box_h = def.h * kPointsPerMm;
  // The smaller ratio keeps the proportions: an image of 400 x 100 pixels in a box of 100 x 50
  // points takes 0.25, becomes 100 x 25 and is set 12.5 points below the top of the box.
  const double scale = std::min(box_w / image->Width(), box_h / image->Height());
  const double w = image->Width() * scale;
  const double h = image->Height() * scale;
  // An element without width or height scales the image to nothing. Written as a negation, the
  // test also stops a NaN.
  if (!(w > 0 && h > 0)) return;
  page_.images.push_back(
      ImageItem{AlignedStart(def.align, left, box_w, w), top + (box_h - h) / 2, w, h, image});
}

void PageLayout::WarnMissingGlyphs(const FontFace& face, const ShapedText& shaped,
                                   const std::string& text, int section, int index) {
  std::vector<std::string> missing;
  size_t count = 0;
  for (const ShapedGlyph& g : shaped.glyphs) {
    // Glyph 0 is .notdef, which HarfBuzz gives for a character the font does not map.
    if (g.gid != 0) continue;
    std::string cp = CodePoint(text, g.cluster);
    if (std::find(missing.begin(), missing.end(), cp) != missing.end()) continue;
    ++count;
    if (missing.size() < kMissingListed) missing.push_back(std::move(cp));
  }
  if (missing.empty()) return;
  std::string list;
  for (const std::string& cp : missing) list += (list.empty() ? "" : ", ") + cp;
  if (count > missing.size()) list = nrw::Tr("%1 and %2 more", list, count - missing.size());
  const std::string file = std::filesystem::path(face.font->Path()).filename().string();
  Warn(section, index,
       nrw::Tr("text \"%1\" has characters the font '%2' has no glyph for: %3", text, file, list));
}

void PageLayout::PlaceText(const ElementDef& def, int section, int index,
                           const std::string& text, double left, double top) {
  // Leaves before the font is looked up, so an empty text does not raise an error about an
  // undeclared font key.
  if (text.empty()) return;
  const FontFace& face = fonts_->Get(def.font);
  if (def.wrap) {
    PlaceWrapped(def, face, section, index, text, left, top);
    return;
  }
  const std::string line = OneLine(text);
  Font& font = *face.font;
  const double box_width = def.w * kPointsPerMm;
  const double box_height = def.h * kPointsPerMm;

  auto shaped = font.Shape(line);
  WarnMissingGlyphs(face, *shaped, line, section, index);
  // Shrunk to fit, down to the floor.
  double size = face.size;
  bool too_wide = false;
  {
    const double width = shaped->advance * (size / font.UnitsPerEm());
    if (width > box_width + kEpsilon) {
      // Width grows in proportion to size, so one division finds the size that fits. In a box of
      // 100, a 10 point text 120 wide is set at 8.33; one 160 wide would need 6.25, below the
      // floor of 7, so it is set at 7 and cut.
      const double fitted = size * box_width / width;
      const double floor = FitFloor(face.size);
      too_wide = fitted < floor;
      size = too_wide ? floor : fitted;
    }
  }
  const double scale = size / font.UnitsPerEm();
  const double ascender = font.Ascender() * scale;
  const double line_height = (font.Ascender() - font.Descender()) * scale;
  // The line is centred in its element when there is room: with a height of 20, an ascender of 9
  // and a descender of -3, the baseline lies 4 + 9 = 13 below the top. A line taller than the
  // element starts at the top and hangs out below.
  const double baseline =
      top + (box_height > line_height ? (box_height - line_height) / 2 : 0) + ascender;
  const double width = shaped->advance * scale;
  size_t end = shaped->glyphs.size();
  double start = left;
  if (!too_wide) {
    start = AlignedStart(def.align, left, box_width, width);
  } else {
    // Keep whole clusters while they fit; drop the rest.
    double pen = 0;
    size_t i = 0;
    while (i < shaped->glyphs.size()) {
      size_t j = GroupEnd(*shaped, i);
      double advance = Advance(*shaped, i, j, scale);
      if (pen + advance > box_width + kEpsilon) break;
      pen += advance;
      i = j;
    }
    end = i;
    // This is also the fatal flag: an amount that loses digits reads as a different amount, while
    // shortened words only call for a warning. The part that fits is placed in both cases.
    const bool digits = IsNumberOrDate(line);
    Warn(section, index,
         digits ? nrw::Tr("amount or date \"%1\" is %2 mm wide at %3 pt (the smallest size it may "
                          "shrink to), its element %4 mm: its digits would be cut",
                          line, Mm(width), Points(size), Mm(box_width))
                : nrw::Tr("text \"%1\" is %2 mm wide at %3 pt (the smallest size it may shrink "
                          "to), its element %4 mm: cut at the element's width",
                          line, Mm(width), Points(size), Mm(box_width)),
         digits);
  }
  // Reached when not even the first cluster fits or shaping gave no glyphs; no run is added.
  if (end == 0) return;
  page_.runs.push_back(MakeRun(face, size, *shaped, 0, end, line, start, baseline));
}

namespace {

// A paragraph broken into lines at one size: each line of the text (between
// line breaks) shaped once, and the pieces it is broken into, glyphs [b, e)
// of width points.
struct WrappedPiece {
  size_t b = 0, e = 0;
  double width = 0;
};
struct HardLine {
  std::string text;
  std::shared_ptr<const ShapedText> shaped;
  std::vector<WrappedPiece> pieces;  // none: an empty line, which keeps its place
};
struct Paragraph {
  std::vector<HardLine> hard;
  // Counts the pieces and one more for each empty line, as PlaceWrapped needs it for the height.
  int lines = 0;
  bool cut = false;  // a glyph wider than the element
};

Paragraph ShapeParagraph(Font& font, const std::string& text) {
  // A text ending in a line break gets a last empty line: "a\n" gives "a" and "". With "\r\n" the
  // carriage return becomes a trailing blank, which Wrap leaves out.
  Paragraph p;
  size_t from = 0;
  while (from <= text.size()) {
    size_t newline = text.find('\n', from);
    if (newline == std::string::npos) newline = text.size();
    HardLine hard;
    hard.text = text.substr(from, newline - from);
    for (char& c : hard.text) {
      if (c == '\r' || c == '\t') c = ' ';
    }
    hard.shaped = font.Shape(hard.text);
    p.hard.push_back(std::move(hard));
    from = newline + 1;
    if (newline >= text.size()) break;
  }
  return p;
}

// Breaks every line of the paragraph into pieces no wider than box_width
// at scale (points per font unit).
void Wrap(Paragraph& p, double scale, double box_width) {
  // The results of an earlier size are cleared, so a paragraph can be wrapped again without being
  // shaped again.
  p.lines = 0;
  p.cut = false;
  for (HardLine& hard : p.hard) {
    hard.pieces.clear();
    const ShapedText& shaped = *hard.shaped;
    const auto& glyphs = shaped.glyphs;
    // Looks at the byte where the glyph's cluster begins. A no-break space begins with another
    // byte and so does not separate words.
    auto is_space = [&](size_t i) { return hard.text[glyphs[i].cluster] == ' '; };

    // The line being filled, as glyphs [line_b, line_e) and its width; these count only while open
    // is true. The blanks after its last word are not included.
    size_t line_b = 0, line_e = 0;
    double line_w = 0;
    bool open = false;
    auto emit = [&](size_t b, size_t e, double w) {
      hard.pieces.push_back(WrappedPiece{b, e, w});
      ++p.lines;
    };
    // Starts a line with a word, breaking a word wider than the element
    // between characters; the last piece stays open for the next words.
    auto start_word = [&](size_t b, size_t e, double w) {
      if (w <= box_width + kEpsilon) {
        line_b = b;
        line_e = e;
        line_w = w;
        open = true;
        return;
      }
      // In a box of 10, a word of five glyphs each 4 wide gives two pieces of two glyphs, and the
      // fifth stays open as the start of a line.
      size_t i = b;
      while (i < e) {
        size_t piece_e = i;
        double piece_w = 0;
        while (piece_e < e) {
          size_t j = GroupEnd(shaped, piece_e);
          double advance = Advance(shaped, piece_e, j, scale);
          // The first cluster of a piece is taken whatever its width. Without that test a glyph
          // wider than the element would give empty pieces for ever.
          if (piece_e > i && piece_w + advance > box_width + kEpsilon) break;
          if (advance > box_width + kEpsilon) p.cut = true;  // one glyph wider than w
          piece_w += advance;
          piece_e = j;
        }
        if (piece_e >= e) {
          line_b = i;
          line_e = piece_e;
          line_w = piece_w;
          open = true;
          return;
        }
        emit(i, piece_e, piece_w);
        i = piece_e;
      }
    };

    size_t i = 0;
    while (i < glyphs.size()) {
      if (is_space(i)) {
        ++i;
        continue;
      }
      size_t word_b = i;
      while (i < glyphs.size() && !is_space(i)) ++i;
      size_t word_e = i;
      double word_w = Advance(shaped, word_b, word_e, scale);
      if (!open) {
        start_word(word_b, word_e, word_w);
        continue;
      }
      // The width of the blanks between the line and the next word. It counts only if the word
      // joins the line; at a break these blanks belong to neither piece.
      double gap = Advance(shaped, line_e, word_b, scale);
      if (line_w + gap + word_w <= box_width + kEpsilon) {
        line_e = word_e;
        line_w += gap + word_w;
      } else {
        emit(line_b, line_e, line_w);
        open = false;
        start_word(word_b, word_e, word_w);
      }
    }
    if (open) emit(line_b, line_e, line_w);
    // A line that is empty or only blanks has no piece but still takes up height.
    if (hard.pieces.empty()) ++p.lines;
  }
}

}  // namespace

void PageLayout::PlaceWrapped(const ElementDef& def, const FontFace& face, int section,
                              int index, const std::string& text, double left, double top) {
  Font& font = *face.font;
  const double box_width = def.w * kPointsPerMm;
  const double box_height = def.h * kPointsPerMm;
  Paragraph p = ShapeParagraph(font, text);
  // Done once, before the sizes are tried, so a missing glyph is not reported again for each of
  // them.
  for (const HardLine& hard : p.hard) WarnMissingGlyphs(face, *hard.shaped, hard.text, section, index);

  auto needed = [&](double size) {
    const double scale = size / font.UnitsPerEm();
    // The distances between baselines plus the height of one line: three lines at 10 points, with
    // an ascender of 9 and a descender of -2, need 2 x 12 + 11 = 35 points. It reads p.lines, so
    // Wrap must have run at the same size first.
    return (p.lines - 1) * kLineSpacing * size + (font.Ascender() - font.Descender()) * scale;
  };
  // Set in smaller sizes until the paragraph fits its height, down to the
  // floor.
  double size = face.size;
  Wrap(p, size / font.UnitsPerEm(), box_width);
  if (needed(size) > box_height + kEpsilon) {
    const double floor = FitFloor(face.size);
    bool fits = false;
    for (int step = 1; !fits; ++step) {
      // Computed from the starting size each time, so rounding does not add up. From 9 points it
      // tries 8.9, 8.8 and so on to the floor of 6.3, which is tested for fit before the loop
      // ends. A smaller size helps twice: lines are lower, and more words fit on each.
      size = std::max(face.size - step * kFitStep, floor);
      Wrap(p, size / font.UnitsPerEm(), box_width);
      fits = needed(size) <= box_height + kEpsilon;
      if (size <= floor) break;
    }
    // Nothing is dropped: the lines are all placed at the floor size and run on below the element.
    if (!fits) {
      Warn(section, index,
           nrw::Tr("paragraph of %1 lines needs %2 mm at %3 pt (the smallest size it may shrink "
                   "to), its element %4 mm",
                   p.lines, Mm(needed(size)), Points(size), Mm(box_height)));
    }
  }

  const double scale = size / font.UnitsPerEm();
  const double step = kLineSpacing * size;
  // A paragraph starts at the top of its element, unlike a single line, which PlaceText centres.
  double baseline = top + font.Ascender() * scale;
  for (const HardLine& hard : p.hard) {
    for (const WrappedPiece& piece : hard.pieces) {
      const double start = AlignedStart(def.align, left, box_width, piece.width);
      page_.runs.push_back(
          MakeRun(face, size, *hard.shaped, piece.b, piece.e, hard.text, start, baseline));
      baseline += step;
    }
    if (hard.pieces.empty()) baseline += step;  // an empty line keeps its place
  }
  if (p.cut) {
    Warn(section, index, nrw::Tr("a character is wider than its element"));
  }
}

DisplayPage PageLayout::Finish(int page) {
  DisplayPage done = std::move(page_);
  done.number = page;
  // page must not be 0, the mark of a warning without a number. In warnings_ the unnumbered
  // entries stand at the end, so the walk back below stops at the first one an earlier page has
  // numbered.
  for (LayoutWarning& warning : done.warnings) warning.page = page;
  // Warnings kept across pages get their page number too.
  for (auto it = warnings_.rbegin(); it != warnings_.rend() && it->page == 0; ++it) it->page = page;
  page_ = DisplayPage{};
  // Pages of a print are alike: room for as many items as the last one had,
  // so runs are not moved again and again as the page fills.
  page_.runs.reserve(done.runs.size());
  page_.lines.reserve(done.lines.size());
  page_.boxes.reserve(done.boxes.size());
  // The fresh page has lost its size, so size and cursor are set again as in the constructor,
  // ready for the next Add.
  page_.width = definition_->page_width * kPointsPerMm;
  page_.height = definition_->page_height * kPointsPerMm;
  cursor_mm_ = definition_->margin_top;
  return done;
}

}  // namespace nrw::render

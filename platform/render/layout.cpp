#include "platform/render/layout.h"

#include <cstdio>

#include "nrw/exception.h"

namespace nrw::render {
namespace {

constexpr double kEpsilon = 1e-6;  // points
constexpr double kLineSpacing = 1.2;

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

// A run of glyphs [b, e) of a shaped text, the pen starting at x.
GlyphRun MakeRun(const FontFace& face, const ShapedText& shaped, size_t b, size_t e,
                 const std::string& text, double x, double baseline) {
  const double scale = face.size / face.font->UnitsPerEm();
  GlyphRun run;
  run.font = face.font.get();
  run.font_key = face.key;
  run.size = face.size;
  run.x = x;
  run.y = baseline;
  const uint32_t text_begin = b < shaped.glyphs.size() ? shaped.glyphs[b].cluster : 0;
  const uint32_t text_end =
      e < shaped.glyphs.size() ? shaped.glyphs[e].cluster : static_cast<uint32_t>(text.size());
  run.text = text.substr(text_begin, text_end - text_begin);
  run.glyphs.reserve(e - b);
  double pen = x;
  for (size_t i = b; i < e; ++i) {
    const ShapedGlyph& g = shaped.glyphs[i];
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
  size_t j = i + 1;
  while (j < shaped.glyphs.size() && shaped.glyphs[j].cluster == shaped.glyphs[i].cluster) ++j;
  return j;
}

double Advance(const ShapedText& shaped, size_t b, size_t e, double scale) {
  int64_t sum = 0;
  for (size_t i = b; i < e; ++i) sum += shaped.glyphs[i].x_advance;
  return sum * scale;
}

}  // namespace

double MeasureText(Font& font, double size, const std::string& text) {
  return font.Shape(text)->advance * size / font.UnitsPerEm();
}

PageLayout::PageLayout(std::shared_ptr<const ReportDefinition> definition,
                       std::shared_ptr<FontSet> fonts)
    : definition_(std::move(definition)), fonts_(std::move(fonts)) {
  if (!definition_) throw ReportError("Page layout without a report definition");
  if (!fonts_) fonts_ = std::make_shared<FontSet>(*definition_);
  page_.width = definition_->page_width * kPointsPerMm;
  page_.height = definition_->page_height * kPointsPerMm;
  cursor_mm_ = definition_->margin_top;
}

void PageLayout::Warn(int section, int element, std::string message) {
  LayoutWarning warning{0, section, element, std::move(message)};
  page_.warnings.push_back(warning);
  if (warnings_.size() < kMaxWarnings) warnings_.push_back(std::move(warning));
}

const SectionDef& PageLayout::SectionOf(const SectionSnapshot& band) const {
  if (band.def) return *band.def;
  auto it = definition_->sections.find(band.section);
  if (it == definition_->sections.end()) {
    throw ReportError("Section " + std::to_string(band.section) +
                      " is not in the report definition '" + definition_->file + "'");
  }
  return it->second;
}

void PageLayout::Add(const SectionSnapshot& band) {
  const SectionDef* section = &SectionOf(band);
  const double band_top = cursor_mm_;
  for (size_t i = 0; i < band.elements.size(); ++i) {
    const ElementValue& value = band.elements[i];
    if (!value.visible || !value.def) continue;
    const ElementDef& e = *value.def;
    const double left = (definition_->margin_left + e.x) * kPointsPerMm;
    const double top = (band_top + e.y) * kPointsPerMm;
    switch (e.kind) {
      case ElementKind::Line:
        page_.lines.push_back(LineItem{left, top, left + e.w * kPointsPerMm,
                                       top + e.h * kPointsPerMm, e.line_width * kPointsPerMm});
        break;
      case ElementKind::Box:
        page_.boxes.push_back(BoxItem{left, top, e.w * kPointsPerMm, e.h * kPointsPerMm,
                                      e.line_width * kPointsPerMm});
        break;
      case ElementKind::Text:
      case ElementKind::Variable:
      case ElementKind::Caption:
      case ElementKind::Field:
        PlaceText(e, section->number, static_cast<int>(i), value.text, left, top);
        break;
    }
  }
  cursor_mm_ += section->height;
  const double limit = definition_->page_height - definition_->margin_bottom;
  if (cursor_mm_ > limit + 1e-9) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
                  "section %d ends at %.1f mm, below the bottom margin at %.1f mm",
                  section->number, cursor_mm_, limit);
    Warn(section->number, -1, buffer);
  }
}

void PageLayout::PlaceText(const ElementDef& def, int section, int index,
                           const std::string& text, double left, double top) {
  if (text.empty()) return;
  const FontFace& face = fonts_->Get(def.font);
  if (def.wrap) {
    PlaceWrapped(def, face, section, index, text, left, top);
    return;
  }
  const std::string line = OneLine(text);
  Font& font = *face.font;
  const double scale = face.size / font.UnitsPerEm();
  const double ascender = font.Ascender() * scale;
  const double line_height = (font.Ascender() - font.Descender()) * scale;
  const double box_width = def.w * kPointsPerMm;
  const double box_height = def.h * kPointsPerMm;
  const double baseline =
      top + (box_height > line_height ? (box_height - line_height) / 2 : 0) + ascender;

  auto shaped = font.Shape(line);
  const double width = shaped->advance * scale;
  size_t end = shaped->glyphs.size();
  double start = left;
  if (width <= box_width + kEpsilon) {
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
    Warn(section, index,
             "text \"" + line + "\" is " + Mm(width) + " mm wide, its element " +
                 Mm(box_width) + " mm: cut at the element's width");
  }
  if (end == 0) return;
  page_.runs.push_back(MakeRun(face, *shaped, 0, end, line, start, baseline));
}

void PageLayout::PlaceWrapped(const ElementDef& def, const FontFace& face, int section,
                              int index, const std::string& text, double left, double top) {
  Font& font = *face.font;
  const double scale = face.size / font.UnitsPerEm();
  const double box_width = def.w * kPointsPerMm;
  const double step = kLineSpacing * face.size;
  const double ascender = font.Ascender() * scale;
  double baseline = top + ascender;
  int lines = 0;
  bool cut = false;

  size_t from = 0;
  while (from <= text.size()) {
    size_t newline = text.find('\n', from);
    if (newline == std::string::npos) newline = text.size();
    std::string hard = text.substr(from, newline - from);
    for (char& c : hard) {
      if (c == '\r' || c == '\t') c = ' ';
    }
    from = newline + 1;

    const int lines_before = lines;
    auto shaped = font.Shape(hard);
    const auto& glyphs = shaped->glyphs;
    auto is_space = [&](size_t i) { return hard[glyphs[i].cluster] == ' '; };

    size_t line_b = 0, line_e = 0;
    double line_w = 0;
    bool open = false;
    auto emit = [&](size_t b, size_t e, double w) {
      double start = AlignedStart(def.align, left, box_width, w);
      page_.runs.push_back(MakeRun(face, *shaped, b, e, hard, start, baseline));
      baseline += step;
      ++lines;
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
      size_t i = b;
      while (i < e) {
        size_t piece_e = i;
        double piece_w = 0;
        while (piece_e < e) {
          size_t j = GroupEnd(*shaped, piece_e);
          double advance = Advance(*shaped, piece_e, j, scale);
          if (piece_e > i && piece_w + advance > box_width + kEpsilon) break;
          if (advance > box_width + kEpsilon) cut = true;  // one glyph wider than w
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
      double word_w = Advance(*shaped, word_b, word_e, scale);
      if (!open) {
        start_word(word_b, word_e, word_w);
        continue;
      }
      double gap = Advance(*shaped, line_e, word_b, scale);
      if (line_w + gap + word_w <= box_width + kEpsilon) {
        line_e = word_e;
        line_w += gap + word_w;
      } else {
        emit(line_b, line_e, line_w);
        open = false;
        start_word(word_b, word_e, word_w);
      }
    }
    if (open) {
      emit(line_b, line_e, line_w);
    }
    if (lines == lines_before) {
      baseline += step;  // an empty line keeps its place
      ++lines;
    }
    if (newline >= text.size()) break;
  }

  const double needed = (lines - 1) * step + (font.Ascender() - font.Descender()) * scale;
  if (needed > def.h * kPointsPerMm + kEpsilon) {
    Warn(section, index,
             "paragraph of " + std::to_string(lines) + " lines needs " + Mm(needed) +
                 " mm, its element " + Mm(def.h * kPointsPerMm) + " mm");
  }
  if (cut) {
    Warn(section, index, "a character is wider than its element");
  }
}

DisplayPage PageLayout::Finish(int page) {
  DisplayPage done = std::move(page_);
  done.number = page;
  for (LayoutWarning& warning : done.warnings) warning.page = page;
  // Warnings kept across pages get their page number too.
  for (auto it = warnings_.rbegin(); it != warnings_.rend() && it->page == 0; ++it) it->page = page;
  page_ = DisplayPage{};
  page_.width = definition_->page_width * kPointsPerMm;
  page_.height = definition_->page_height * kPointsPerMm;
  cursor_mm_ = definition_->margin_top;
  return done;
}

}  // namespace nrw::render

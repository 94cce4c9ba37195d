// PageLayout: turns the bands printed on one page into that page's display
// list.
//
// Bands are stacked from the top margin in the order they are printed, each
// taking its section's height. Every visible element is placed at
// (left margin + x, band top + y):
//   - text, variable, caption and field elements become glyph runs in the
//     element's font (the definition's default when it names none);
//   - a single-line text is aligned left, centred or right inside w and sits
//     vertically centred in h (top aligned when h is smaller than a line);
//     a text wider than w is laid from x and the glyphs that would pass x + w
//     are dropped (the start of a text is what a reader needs; shrinking
//     would make columns uneven); the cut is recorded as a LayoutWarning;
//   - a "wrap" element is broken word by word into lines no wider than w
//     (a word longer than w is broken between characters), each line
//     aligned inside w, lines 1.2 x the font size apart from the top of the
//     element; line breaks in the text start a new line; lines past h are
//     still drawn and recorded as a LayoutWarning;
//   - a line goes from (x, y) to (x + w, y + h); a box is the rectangle
//     (x, y, w, h); both stroked with line_width (mm).
// A band that passes the bottom margin is still placed (the report counts
// its own lines), and recorded as a LayoutWarning so a test can catch a layout
// that does not fit its page.
//
// Finish hands the page out and starts an empty one; the layout keeps
// nothing of finished pages but the first kMaxWarnings warnings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/render/display_list.h"
#include "platform/render/font.h"
#include "platform/report/definition.h"
#include "platform/report/report.h"

namespace nrw::render {

class PageLayout {
 public:
  static constexpr size_t kMaxWarnings = 1000;

  // definition must not be null. fonts null: the layout opens the
  // definition's fonts itself.
  explicit PageLayout(std::shared_ptr<const ReportDefinition> definition,
                      std::shared_ptr<FontSet> fonts = nullptr);

  // Lays a band out below the previous one. Raises ReportError when the
  // band's section is not in the definition.
  void Add(const SectionSnapshot& band);
  // The section a band lays out (its own, or the definition's of its
  // number). Raises ReportError when the definition has none.
  const SectionDef& SectionOf(const SectionSnapshot& band) const;

  // The finished page (numbered page), and a fresh empty page after it.
  DisplayPage Finish(int page);

  // Where the next band starts, mm from the top of the page.
  double CursorMm() const { return cursor_mm_; }
  // Warnings of every page so far (the first kMaxWarnings).
  const std::vector<LayoutWarning>& Warnings() const { return warnings_; }
  const ReportDefinition& Definition() const { return *definition_; }
  const std::shared_ptr<const ReportDefinition>& DefinitionPtr() const { return definition_; }
  const std::shared_ptr<FontSet>& Fonts() const { return fonts_; }

 private:
  void PlaceText(const ElementDef& def, int section, int index, const std::string& text,
                 double left, double top);
  void PlaceWrapped(const ElementDef& def, const FontFace& face, int section, int index,
                    const std::string& text, double left, double top);
  void Warn(int section, int element, std::string message);

  std::shared_ptr<const ReportDefinition> definition_;
  std::shared_ptr<FontSet> fonts_;
  DisplayPage page_;
  double cursor_mm_ = 0;
  std::vector<LayoutWarning> warnings_;
};

// The advance of a text in points, as the layout measures it.
double MeasureText(Font& font, double size, const std::string& text);

}  // namespace nrw::render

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
//     a text wider than w is shrunk until it fits, down to FitFloor of its
//     font's size. One still too wide at the floor is laid from x at the
//     floor size and the glyphs that would pass x + w are dropped, recorded
//     as a LayoutWarning; when the text is an amount or a date (digits and
//     their separators only) the warning is fatal: its digits are never cut
//     silently;
//   - a "wrap" element is broken word by word into lines no wider than w
//     (a word longer than w is broken between characters), each line
//     aligned inside w, lines 1.2 x the font size apart from the top of the
//     element; line breaks in the text start a new line. A paragraph taller
//     than h is set again in smaller sizes (0.1 pt steps, down to the
//     floor) until it fits; lines past h at the floor are still drawn and
//     recorded as a LayoutWarning;
//   - a character the font has no glyph for is recorded as a LayoutWarning
//     (it is drawn as the font's missing-glyph box);
//   - a line goes from (x, y) to (x + w, y + h); a box is the rectangle
//     (x, y, w, h); both stroked with line_width (mm);
//   - an image element shows the file its band named (ImageSet) scaled to
//     fit w x h with its proportions kept, aligned inside w and centred in
//     h; nothing when there is no such file;
//   - a document element shows its template (DocumentText) for the band's
//     document, laid out as a text;
//   - a text's colour, opacity and angle (about the centre of its element)
//     go with its runs; a background element's runs are drawn beneath
//     everything else on the page.
// A band that passes the bottom margin is still placed (the report counts
// its own lines), and recorded as a LayoutWarning so a test can catch a layout
// that does not fit its page.
//
// Finish hands the page out and starts an empty one; the layout keeps
// nothing of finished pages but the first kMaxWarnings warnings.
#pragma once

#include "nrw/export.h"
#include <memory>
#include <string>
#include <vector>

#include "platform/render/display_list.h"
#include "platform/render/font.h"
#include "platform/render/image.h"
#include "platform/report/definition.h"
#include "platform/report/report.h"

namespace nrw::render {

class PageLayout {
 public:
  static constexpr size_t kMaxWarnings = 1000;

  // definition must not be null. fonts null: the layout opens the
  // definition's fonts itself; images null: it finds the images of the
  // definition's image folder itself.
  explicit PageLayout(std::shared_ptr<const ReportDefinition> definition,
                      std::shared_ptr<FontSet> fonts = nullptr,
                      std::shared_ptr<ImageSet> images = nullptr);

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
  const std::shared_ptr<ImageSet>& Images() const { return images_; }

 private:
  void PlaceImage(const ElementDef& def, const std::string& name, double left, double top);
  void PlaceText(const ElementDef& def, int section, int index, const std::string& text,
                 double left, double top);
  void PlaceWrapped(const ElementDef& def, const FontFace& face, int section, int index,
                    const std::string& text, double left, double top);
  void WarnMissingGlyphs(const FontFace& face, const ShapedText& shaped,
                         const std::string& text, int section, int index);
  void Warn(int section, int element, std::string message, bool fatal = false);

  std::shared_ptr<const ReportDefinition> definition_;
  std::shared_ptr<FontSet> fonts_;
  std::shared_ptr<ImageSet> images_;
  DisplayPage page_;
  double cursor_mm_ = 0;
  std::vector<LayoutWarning> warnings_;
};

// The advance of a text in points, as the layout measures it.
double MeasureText(Font& font, double size, const std::string& text);

// The smallest size a text of a font of size points is shrunk to so that it
// fits its element: 70 % of size, not below 5 pt (nor above size).
double FitFloor(double size);

// True when a text is an amount, a date or another number: at least one
// digit, and otherwise only blanks, signs, the separators . , / : and the
// currency sign "R$" ("R$ 1.234,56", "01/07/2024", "-30,00", "001/002").
bool IsNumberOrDate(const std::string& text);

// "page 3, section 10, element 4: <message>" (element left out for a band).
NRW_EXPORT std::string DescribeWarning(const LayoutWarning& warning);

}  // namespace nrw::render

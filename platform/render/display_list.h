// The display list of one finished page: what the layout decided, in PDF
// points (1/72 inch) with the origin at the top-left corner of the page and
// y growing downwards. Every sink draws exactly these positions, so the PDF,
// the PNG previews and the JSON dump agree glyph for glyph.
//
// A page is built by PageLayout, handed to the sinks once and then dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/report.h"

namespace nrw::render {

class Font;
class Image;

// One glyph placed on the page. (x, y) is the glyph's origin on the page:
// its pen position plus the shaping offsets; y is the baseline unless the
// font moved the glyph up or down. cluster is the byte offset, in the run's
// text, of the first character the glyph stands for.
struct PlacedGlyph {
  uint32_t gid = 0;
  double x = 0;
  double y = 0;
  uint32_t cluster = 0;
};

// A line of text in one font and size: a single-line element or one line of
// a wrapped paragraph. text holds exactly the characters of the glyphs.
struct GlyphRun {
  const Font* font = nullptr;  // owned by the layout's FontSet
  std::string font_key;        // the definition's key ("normal", "bold")
  double size = 0;             // points
  double x = 0;                // pen start (left end of the run)
  double y = 0;                // baseline
  double width = 0;            // advance of the whole run
  std::string text;
  std::vector<PlacedGlyph> glyphs;
  uint32_t color = 0;          // 0xRRGGBB
  double opacity = 1;
  // The run turned by angle degrees counter-clockwise about (pivot_x,
  // pivot_y); the glyph positions above are those before the turn.
  double angle = 0;
  double pivot_x = 0, pivot_y = 0;
};

// An image scaled into the rectangle (x, y, w, h): top-left corner and size.
struct ImageItem {
  double x = 0, y = 0, w = 0, h = 0;
  std::shared_ptr<const Image> image;
};

struct LineItem {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double width = 0;  // stroke width, points
};

struct BoxItem {
  double x = 0, y = 0, w = 0, h = 0;  // top-left corner and size
  double width = 0;                   // stroke width, points
};

// Something the layout had to do that the definition did not foresee: a
// band past the bottom margin, a text cut at its width even at its smallest
// size, a paragraph taller than its element, a character the font lacks.
// The page is still drawn; the host reports these (or fails the print on
// them when asked to). A fatal one is an amount or a date that would lose
// digits: a print must never show it.
struct LayoutWarning {
  int page = 0;
  int section = 0;
  int element = -1;  // index in the section's elements; -1: the band itself
  std::string message;
  bool fatal = false;
};

struct DisplayPage {
  int number = 0;     // 1-based, as the report counts pages
  double width = 0;   // points
  double height = 0;  // points
  // Drawn in this order: background runs, images, boxes, lines, runs.
  std::vector<GlyphRun> background;
  std::vector<ImageItem> images;
  std::vector<GlyphRun> runs;
  std::vector<LineItem> lines;
  std::vector<BoxItem> boxes;
  std::vector<LayoutWarning> warnings;
  // The document the page belongs to (number 0: the definition has none).
  DocumentPosition document;
};

constexpr double kPointsPerMm = 72.0 / 25.4;

}  // namespace nrw::render

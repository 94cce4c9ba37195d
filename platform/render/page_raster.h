// PageRaster: draws a page's display list into pixels with cairo, for the
// PNG previews.
//
// A page of W x H points at dpi dots per inch is round(W * dpi / 72) x
// round(H * dpi / 72) pixels, white, drawn in black. Glyphs are drawn with
// cairo_show_glyphs at the layout's positions, through a cairo font face made
// from the font file the layout measured with, with hinting off so nothing
// moves; the preview shows what the PDF shows. Each raster opens its own
// FreeType face of each file, so rasters on several threads neither share
// a face nor wait for one another's glyph cache.
//
// A raster is used by one thread at a time (the previews of a print draw on
// several threads, a raster each); it keeps its pixels, font faces and image
// surfaces from page to page. The fonts of a page must stay alive while it
// is drawn; the raster keeps those it has drawn with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "nrw/export.h"
#include "platform/render/display_list.h"

namespace nrw::render {

class NRW_EXPORT PageRaster {
 public:
  // The largest preview: cairo draws at most kMaxSide pixels a side, and a
  // page of more than kMaxPixels would take gigabytes.
  static constexpr int kMaxSide = 32767;
  static constexpr int64_t kMaxPixels = 100'000'000;

  explicit PageRaster(double dpi);
  ~PageRaster();
  PageRaster(const PageRaster&) = delete;
  PageRaster& operator=(const PageRaster&) = delete;

  // Pixel size of a page of the given size in points at dpi.
  static int Pixels(double points, double dpi);
  // Raises ReportError, naming `path` (the file the page goes to) and what
  // to change, when a page of this size is too large to preview at dpi.
  static void CheckSize(const DisplayPage& page, double dpi, const std::string& path);

  // Draws the page; the pixels below then hold it (cairo RGB24: 0x00RRGGBB
  // words in the machine's byte order) until the next Draw. Raises
  // ReportError naming `path` when cairo fails.
  void Draw(const DisplayPage& page, const std::string& path);

  const uint8_t* Data() const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const;

 private:
  struct Faces;
  struct Surfaces;
  struct Canvas;
  double dpi_;
  std::unique_ptr<Faces> faces_;
  std::unique_ptr<Surfaces> surfaces_;
  std::unique_ptr<Canvas> canvas_;
  int width_ = 0, height_ = 0;
};

}  // namespace nrw::render

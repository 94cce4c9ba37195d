/*
 * Draws a laid-out page into a pixel buffer in memory with cairo. Draw checks the size, reuses or
 * replaces the canvas, paints it white and then adds the page's items layer by layer in point
 * coordinates; Data and Stride then expose the pixels. Fonts and images are turned into cairo
 * objects on first use and cached for the life of the raster, with the source objects held so that
 * the pointers used as keys stay valid. Each raster has its own caches and FreeType library.
 */
#include "platform/render/page_raster.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/render/font.h"
#include "platform/render/image.h"

namespace nrw::render {
namespace {

// Only the address matters: cairo uses it as the key under which a face holds its OwnFace.
cairo_user_data_key_t kOwnFace;

// Owns a cairo object; destroys it with its cairo function.
template <typename T, void (*Destroy)(T*)>
struct CairoPtr {
  T* p = nullptr;
  explicit CairoPtr(T* ptr) : p(ptr) {}
  ~CairoPtr() {
    if (p) Destroy(p);
  }
  // A copy would destroy the same object twice.
  CairoPtr(const CairoPtr&) = delete;
  CairoPtr& operator=(const CairoPtr&) = delete;
};

}  // namespace

// An image as cairo draws it, made once per image.
struct PageRaster::Surfaces {
  std::unordered_map<const Image*, cairo_surface_t*> by_image;
  std::vector<std::shared_ptr<const Image>> keep;  // the images the surfaces stand for
  ~Surfaces() {
    for (auto& [image, surface] : by_image) cairo_surface_destroy(surface);
  }
  // Returns a surface that the cache owns, so callers must not destroy it. An image that fails is
  // not cached.
  cairo_surface_t* For(const Image& image) {
    auto it = by_image.find(&image);
    if (it != by_image.end()) return it->second;
    const std::vector<uint8_t> rgba = image.Rgba();
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.Width(), image.Height());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      const cairo_status_t status = cairo_surface_status(surface);
      cairo_surface_destroy(surface);
      throw ReportError(
          nrw::Tr("Cannot draw image '%1': %2", image.Path(), cairo_status_to_string(status)));
    }
    // cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards,
    // or it may go on using older contents.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.Height(); ++y) {
      // Rows are stepped by cairo's stride, which may be wider than the pixels need. The cast
      // keeps the product out of int range trouble on large images.
      auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < image.Width(); ++x) {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * image.Width() + x) * 4];
        const uint32_t a = p[3];
        // ARGB32 wants colours already multiplied by alpha. The 127 rounds to nearest: 200 at
        // alpha 128 gives 25727 / 255 = 100, while alpha 255 leaves the colour as it is.
        auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
        // A pixel is one 32-bit word in the machine's own byte order with alpha on top, so it is
        // built by shifts and not byte by byte.
        row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
      }
    }
    cairo_surface_mark_dirty(surface);
    by_image.emplace(&image, surface);
    // The map holds bare pointers; without this reference a freed image's address could come back
    // as another image and find the wrong surface.
    keep.push_back(image.shared_from_this());
    return surface;
  }
};

// The raster's own FreeType faces of the fonts it draws with, opened from
// the fonts' files. cairo shares one font face, and one glyph cache behind a
// lock, among all who draw with the same FreeType face: rasters on several
// threads would wait for each other, and the face's data would be shared.
// A face of its own gives each raster its own; the glyphs are the same
// outlines drawn with the same options, so the pixels are too.
struct FreeTypeLibrary {
  FT_Library library = nullptr;
  std::mutex mutex;  // FT_New_Face and FT_Done_Face, which cairo may call on any thread
  ~FreeTypeLibrary() {
    if (library) FT_Done_FreeType(library);
  }
};

// What a cairo face keeps alive: its FreeType face and the library.
struct OwnFace {
  std::shared_ptr<FreeTypeLibrary> library;
  FT_Face face = nullptr;
  // The body runs before the members go, so the mutex still exists while it is held. The library
  // closes only when its last holder, a face or the Faces object, lets go.
  ~OwnFace() {
    std::lock_guard<std::mutex> lock(library->mutex);
    if (face) FT_Done_Face(face);
  }
};

// Two Font objects with the same path share one face through by_file, while by_font spares the
// path look-up for an object seen before.
struct PageRaster::Faces {
  std::unordered_map<std::string, cairo_font_face_t*> by_file;
  std::unordered_map<const Font*, cairo_font_face_t*> by_font;  // fonts seen, by object
  std::vector<std::shared_ptr<const Font>> fonts;  // the objects by_font names
  std::shared_ptr<FreeTypeLibrary> library = std::make_shared<FreeTypeLibrary>();
  cairo_font_options_t* options = nullptr;

  Faces() {
    options = cairo_font_options_create();
    // With hinting and metric rounding off, glyph shapes and advances are not fitted to the pixel
    // grid, so text keeps its proportions at any resolution.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  }
  ~Faces() {
    // Only by_file owns references; by_font repeats the same pointers, and destroying those too
    // would release them twice.
    for (auto& [file, face] : by_file) cairo_font_face_destroy(face);
    cairo_font_options_destroy(options);
  }

  cairo_font_face_t* For(const Font* font) {
    auto known = by_font.find(font);
    if (known != by_font.end()) return known->second;
    // A reference into the map: if Open throws, the entry stays null and the next call tries
    // again.
    cairo_font_face_t*& face = by_file[font->Path()];
    if (!face) face = Open(font->Path());
    by_font.emplace(font, face);
    fonts.push_back(font->shared_from_this());  // so the pointer is not reused
    return face;
  }

  cairo_font_face_t* Open(const std::string& path) {
    // Declared outside the locked block on purpose. When that block throws, the lock is released
    // before this object is destroyed, and its destructor takes the same mutex.
    auto own = std::make_unique<OwnFace>();
    own->library = library;
    {
      std::lock_guard<std::mutex> lock(library->mutex);
      if (!library->library) {
        if (FT_Init_FreeType(&library->library) != 0) {
          // Null again, so that the destructor does not close a library that never started and a
          // later call can retry.
          library->library = nullptr;
          throw ReportError(nrw::Tr("Cannot draw with font '%1': FreeType cannot start", path));
        }
      }
      if (FT_New_Face(library->library, path.c_str(), 0, &own->face) != 0) {
        own->face = nullptr;
        throw ReportError(nrw::Tr("Cannot draw with font '%1': the file cannot be read", path));
      }
    }
    // cairo does not take over the FreeType face, so the user data below ties its life to the
    // cairo face. cairo runs the callback when the last reference goes, which may be after this
    // raster.
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(own->face, 0);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(face, &kOwnFace, own.get(), [](void* p) {
          std::unique_ptr<OwnFace> drop(static_cast<OwnFace*>(p));
        }) != CAIRO_STATUS_SUCCESS) {
      const cairo_status_t status = cairo_font_face_status(face);
      cairo_font_face_destroy(face);
      throw ReportError(
          nrw::Tr("Cannot draw with font '%1': %2", path, cairo_status_to_string(status)));
    }
    // Until here an error frees the OwnFace through the unique_ptr; from here the callback does,
    // and keeping both would free it twice.
    own.release();  // the face's now
    return face;
  }
};

// The pixels, kept from page to page while the size stays.
struct PageRaster::Canvas {
  cairo_surface_t* surface = nullptr;
  ~Canvas() {
    if (surface) cairo_surface_destroy(surface);
  }
};

namespace {

// Runs in their colour, opacity and angle.
void DrawRuns(cairo_t* cr, const std::vector<GlyphRun>& runs,
              const std::function<cairo_font_face_t*(const Font*)>& face_of,
              std::vector<cairo_glyph_t>& glyphs) {
  for (const GlyphRun& run : runs) {
    if (run.glyphs.empty()) continue;
    cairo_set_font_face(cr, face_of(run.font));
    cairo_set_font_size(cr, run.size);
    // The caller's buffer is emptied but keeps its memory from run to run.
    glyphs.clear();
    for (const PlacedGlyph& g : run.glyphs) glyphs.push_back(cairo_glyph_t{g.gid, g.x, g.y});
    // Plain runs rely on the opaque black that Draw has set as the source, and skip the save and
    // restore.
    const bool plain = run.color == 0 && run.opacity == 1 && run.angle == 0;
    if (!plain) {
      cairo_save(cr);
      // The colour is packed as 0xRRGGBB: 0xFF8000 gives 1.0, about 0.502 and 0.
      cairo_set_source_rgba(cr, ((run.color >> 16) & 0xFF) / 255.0,
                            ((run.color >> 8) & 0xFF) / 255.0, (run.color & 0xFF) / 255.0,
                            run.opacity);
      if (run.angle != 0) {
        // Moves the origin to the pivot, turns, and moves back, so the glyphs keep their page
        // coordinates. With the sign reversed, a positive angle turns counter-clockwise.
        cairo_translate(cr, run.pivot_x, run.pivot_y);
        cairo_rotate(cr, -run.angle * 3.14159265358979323846 / 180.0);  // y grows downwards
        cairo_translate(cr, -run.pivot_x, -run.pivot_y);
      }
    }
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    if (!plain) cairo_restore(cr);
  }
}

}  // namespace

PageRaster::PageRaster(double dpi)
    : dpi_(dpi),
      faces_(std::make_unique<Faces>()),
      surfaces_(std::make_unique<Surfaces>()),
      canvas_(std::make_unique<Canvas>()) {}

PageRaster::~PageRaster() = default;

int PageRaster::Pixels(double points, double dpi) {
  // A point is 1/72 inch: 612 points at 150 dpi make 1275 pixels. Draw and CheckSize both use
  // this, so the size checked is the size allocated.
  return static_cast<int>(std::lround(points * dpi / 72.0));
}

void PageRaster::CheckSize(const DisplayPage& page, double dpi, const std::string& path) {
  const int width = Pixels(page.width, dpi);
  const int height = Pixels(page.height, dpi);
  // The product is taken in 64 bits, since 50000 by 50000 is 2.5 billion and would overflow an
  // int.
  if (width > kMaxSide || height > kMaxSide || int64_t{width} * height > kMaxPixels) {
    char size[64];
    std::snprintf(size, sizeof size, "%.0f x %.0f mm", page.width * 25.4 / 72.0,
                  page.height * 25.4 / 72.0);
    throw ReportError(nrw::Tr("Cannot draw '%1': a page of %2 at %3 dpi is %4 x %5 pixels; a PNG "
                              "preview holds at most %6 pixels a side and %7 million pixels: "
                              "lower --dpi",
                              path, size, std::lround(dpi), width, height, kMaxSide,
                              kMaxPixels / 1'000'000));
  }
}

const uint8_t* PageRaster::Data() const {
  // Null, with a stride of 0, before the first Draw or after a canvas could not be allocated. The
  // pointer is valid only until a page of another size replaces the canvas.
  return canvas_->surface ? cairo_image_surface_get_data(canvas_->surface) : nullptr;
}

int PageRaster::Stride() const {
  return canvas_->surface ? cairo_image_surface_get_stride(canvas_->surface) : 0;
}

void PageRaster::Draw(const DisplayPage& page, const std::string& path) {
  CheckSize(page, dpi_, path);
  const int width = Pixels(page.width, dpi_);
  const int height = Pixels(page.height, dpi_);
  if (!canvas_->surface || width != width_ || height != height_) {
    // The old canvas goes before the new one is made, so the two are never in memory together. The
    // fields are reset first, so a failure leaves no canvas rather than a stale one.
    if (canvas_->surface) cairo_surface_destroy(canvas_->surface);
    canvas_->surface = nullptr;
    width_ = height_ = 0;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      const cairo_status_t status = cairo_surface_status(surface);
      cairo_surface_destroy(surface);
      throw ReportError(nrw::Tr("Cannot draw '%1': %2", path, cairo_status_to_string(status)));
    }
    canvas_->surface = surface;
    width_ = width;
    height_ = height;
  }
  cairo_surface_t* surface = canvas_->surface;
  CairoPtr<cairo_t, cairo_destroy> cr(cairo_create(surface));
  // The canvas may still hold the previous page, and this wipes it. RGB24 has no alpha, so
  // translucent runs blend with what is already painted.
  cairo_set_source_rgb(cr.p, 1, 1, 1);
  cairo_paint(cr.p);
  const double scale = dpi_ / 72.0;
  // From here coordinates, line widths and font sizes are in points; at 144 dpi one point is 2
  // pixels.
  cairo_scale(cr.p, scale, scale);
  cairo_set_source_rgb(cr.p, 0, 0, 0);
  cairo_set_line_cap(cr.p, CAIRO_LINE_CAP_BUTT);
  cairo_set_font_options(cr.p, faces_->options);

  std::vector<cairo_glyph_t> glyphs;
  auto face_of = [this](const Font* font) { return faces_->For(font); };
  // The order is the stacking: background runs lie under images, then come boxes and lines, and
  // the page's text is on top.
  DrawRuns(cr.p, page.background, face_of, glyphs);
  for (const ImageItem& im : page.images) {
    cairo_surface_t* picture = surfaces_->For(*im.image);
    cairo_save(cr.p);
    cairo_translate(cr.p, im.x, im.y);
    // Makes one image pixel the right part of a point: 300 pixels across 72 points gives 0.24. The
    // restore below ends this scale before the next item.
    cairo_scale(cr.p, im.w / im.image->Width(), im.h / im.image->Height());
    cairo_set_source_surface(cr.p, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.p), CAIRO_FILTER_GOOD);
    cairo_paint(cr.p);
    cairo_restore(cr.p);
  }
  for (const BoxItem& b : page.boxes) {
    cairo_set_line_width(cr.p, b.width);
    cairo_rectangle(cr.p, b.x, b.y, b.w, b.h);
    // A stroke is centred on its path: a width of 1 at x = 10 covers 9.5 to 10.5.
    cairo_stroke(cr.p);
  }
  for (const LineItem& l : page.lines) {
    cairo_set_line_width(cr.p, l.width);
    cairo_move_to(cr.p, l.x1, l.y1);
    cairo_line_to(cr.p, l.x2, l.y2);
    cairo_stroke(cr.p);
  }
  DrawRuns(cr.p, page.runs, face_of, glyphs);
  // A cairo context keeps its first error and ignores later drawing, so one check at the end
  // covers the calls above.
  if (cairo_status(cr.p) != CAIRO_STATUS_SUCCESS) {
    throw ReportError(
        nrw::Tr("Cannot draw '%1': %2", path, cairo_status_to_string(cairo_status(cr.p))));
  }
  // Finishes pending drawing, so that the pixels read through Data are complete.
  cairo_surface_flush(surface);
}

}  // namespace nrw::render

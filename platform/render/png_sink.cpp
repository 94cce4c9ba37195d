#include "platform/render/png_sink.h"

#include <cairo-ft.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <unordered_map>

#include "nrw/exception.h"
#include "platform/render/font.h"

namespace nrw::render {
namespace {

cairo_user_data_key_t kFontKeepAlive;

struct PngWriteContext {
  OutputFile* file = nullptr;
  std::exception_ptr error;
};

cairo_status_t WritePng(void* closure, const unsigned char* data, unsigned int length) {
  auto* ctx = static_cast<PngWriteContext*>(closure);
  try {
    ctx->file->Write(data, length);
    return CAIRO_STATUS_SUCCESS;
  } catch (...) {
    ctx->error = std::current_exception();
    return CAIRO_STATUS_WRITE_ERROR;
  }
}

// Owns a cairo object; destroys it with its cairo function.
template <typename T, void (*Destroy)(T*)>
struct CairoPtr {
  T* p = nullptr;
  explicit CairoPtr(T* ptr) : p(ptr) {}
  ~CairoPtr() {
    if (p) Destroy(p);
  }
  CairoPtr(const CairoPtr&) = delete;
  CairoPtr& operator=(const CairoPtr&) = delete;
};

double CheckedDpi(double dpi) {
  if (!(dpi >= 10 && dpi <= 1200)) {
    throw ReportError("PNG resolution " + std::to_string(static_cast<int>(dpi)) +
                      " dpi is out of range (10 to 1200)");
  }
  return dpi;
}

}  // namespace

struct PngSink::Faces {
  std::unordered_map<const Font*, cairo_font_face_t*> by_font;
  cairo_font_options_t* options = nullptr;

  Faces() {
    options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  }
  ~Faces() {
    for (auto& [font, face] : by_font) cairo_font_face_destroy(face);
    cairo_font_options_destroy(options);
  }

  cairo_font_face_t* For(const Font* font) {
    auto it = by_font.find(font);
    if (it != by_font.end()) return it->second;
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(font->FtFace(), 0);
    // The FreeType face belongs to the Font: cairo keeps the Font alive for
    // as long as it keeps the face.
    auto keep = std::make_unique<std::shared_ptr<const Font>>(font->shared_from_this());
    if (cairo_font_face_set_user_data(face, &kFontKeepAlive, keep.get(), [](void* p) {
          std::unique_ptr<std::shared_ptr<const Font>> drop(
              static_cast<std::shared_ptr<const Font>*>(p));
        }) == CAIRO_STATUS_SUCCESS) {
      keep.release();
    }
    by_font.emplace(font, face);
    return face;
  }
};

PngSink::PngSink(const std::string& dir, std::shared_ptr<const ReportDefinition> definition,
                 double dpi)
    : DisplayListSink(std::move(definition)),
      dpi_(CheckedDpi(dpi)),
      folder_(dir, "png", "page-", ".png"),
      faces_(std::make_unique<Faces>()) {}

PngSink::~PngSink() { Abort(); }

std::string PngSink::FileName(int page) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "page-%04d.png", page);
  return buffer;
}

int PngSink::Pixels(double points, double dpi) {
  return static_cast<int>(std::lround(points * dpi / 72.0));
}

std::vector<std::string> PngSink::Files() const {
  std::vector<std::string> out;
  for (const OutputFile& f : files_) out.push_back(f.Target());
  return out;
}

void PngSink::OnPage(const DisplayPage& page) {
  ++pages_;
  const int number = page.number > 0 ? page.number : pages_;
  const std::string path = folder_.PathOf(FileName(number));
  const int width = Pixels(page.width, dpi_);
  const int height = Pixels(page.height, dpi_);
  // Cairo draws at most 32767 pixels a side; and a preview larger than
  // kMaxPreviewPixels would take gigabytes of memory for one page.
  constexpr int kMaxSide = 32767;
  constexpr int64_t kMaxPreviewPixels = 100'000'000;
  if (width > kMaxSide || height > kMaxSide ||
      int64_t{width} * height > kMaxPreviewPixels) {
    char size[64];
    std::snprintf(size, sizeof size, "%.0f x %.0f mm", page.width * 25.4 / 72.0,
                  page.height * 25.4 / 72.0);
    throw ReportError("Cannot draw '" + path + "': a page of " + size + " at " +
                      std::to_string(std::lround(dpi_)) + " dpi is " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels; a PNG preview holds at most " +
                      std::to_string(kMaxSide) + " pixels a side and " +
                      std::to_string(kMaxPreviewPixels / 1'000'000) +
                      " million pixels: lower --dpi");
  }

  CairoPtr<cairo_surface_t, cairo_surface_destroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(surface.p) != CAIRO_STATUS_SUCCESS) {
    throw ReportError("Cannot draw '" + path + "': " +
                      cairo_status_to_string(cairo_surface_status(surface.p)));
  }
  CairoPtr<cairo_t, cairo_destroy> cr(cairo_create(surface.p));
  cairo_set_source_rgb(cr.p, 1, 1, 1);
  cairo_paint(cr.p);
  const double scale = dpi_ / 72.0;
  cairo_scale(cr.p, scale, scale);
  cairo_set_source_rgb(cr.p, 0, 0, 0);
  cairo_set_line_cap(cr.p, CAIRO_LINE_CAP_BUTT);
  cairo_set_font_options(cr.p, faces_->options);

  for (const BoxItem& b : page.boxes) {
    cairo_set_line_width(cr.p, b.width);
    cairo_rectangle(cr.p, b.x, b.y, b.w, b.h);
    cairo_stroke(cr.p);
  }
  for (const LineItem& l : page.lines) {
    cairo_set_line_width(cr.p, l.width);
    cairo_move_to(cr.p, l.x1, l.y1);
    cairo_line_to(cr.p, l.x2, l.y2);
    cairo_stroke(cr.p);
  }
  std::vector<cairo_glyph_t> glyphs;
  for (const GlyphRun& run : page.runs) {
    if (run.glyphs.empty()) continue;
    cairo_set_font_face(cr.p, faces_->For(run.font));
    cairo_set_font_size(cr.p, run.size);
    glyphs.clear();
    for (const PlacedGlyph& g : run.glyphs) glyphs.push_back(cairo_glyph_t{g.gid, g.x, g.y});
    cairo_show_glyphs(cr.p, glyphs.data(), static_cast<int>(glyphs.size()));
  }
  if (cairo_status(cr.p) != CAIRO_STATUS_SUCCESS) {
    throw ReportError("Cannot draw '" + path + "': " + cairo_status_to_string(cairo_status(cr.p)));
  }
  cairo_surface_flush(surface.p);

  OutputFile file(path);
  PngWriteContext ctx{&file, nullptr};
  cairo_status_t status = cairo_surface_write_to_png_stream(surface.p, WritePng, &ctx);
  if (ctx.error) std::rethrow_exception(ctx.error);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw ReportError("Cannot write file '" + path + "': " + cairo_status_to_string(status));
  }
  file.Close();
  files_.push_back(std::move(file));
}

void PngSink::Finish() {}

void PngSink::Install() {
  std::vector<std::string> names;
  for (const OutputFile& f : files_) {
    names.push_back(std::filesystem::path(f.Target()).filename().string());
  }
  folder_.Install(names, [this] {
    for (OutputFile& f : files_) f.Install();
  });
}

std::vector<std::string> PngSink::Revert() noexcept {
  std::vector<std::string> lost;
  for (OutputFile& f : files_) {
    if (!f.Revert()) lost.push_back(f.Target());
  }
  if (!folder_.Revert()) lost.push_back(folder_.ManifestPath());
  return lost;
}

void PngSink::Settle() noexcept {
  for (OutputFile& f : files_) f.Settle();
  folder_.Settle();
}

void PngSink::Abort() {
  for (OutputFile& f : files_) f.Abort();
  folder_.Abandon();
}

}  // namespace nrw::render

// Draws the demo companies' logos of layouts/logos: company 1 as a PNG with
// a transparent background, company 2 as a JPEG. Shapes only, no artwork
// from elsewhere.
//
//   nrw-demo-logos DIR      (cmake --build build --target nrw-demo-logos)
#include <cairo.h>
#include <stdio.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Draws two pictures of the same size in memory with cairo and writes them as 1.png and 2.jpg into
// the folder given as the sole argument. Cairo encodes the PNG itself, from a surface with alpha;
// the JPEG, which has no alpha, is drawn on an RGB surface and handed to libjpeg row by row. Both
// are attempted even if the first fails, and either failure makes the exit status 1; a wrong
// argument count gives 2.
constexpr int kWidth = 480, kHeight = 120;
constexpr double kPi = 3.14159265358979323846;

// Company 1: a sun on the horizon inside a rounded badge, three bars beside
// it; everything outside the shapes transparent.
void DrawHorizon(cairo_t* cr) {
  // Cairo joins each arc's end to the next one's start with a straight line, so four corner arcs
  // make the whole outline.
  cairo_new_sub_path(cr);
  const double r = 18, x = 4, y = 4, w = 112, h = 112;
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.07, 0.20, 0.42);
  cairo_fill(cr);
  // Y points down, so the angles from pi to 2 pi give the upper half of the disc, flat side at y =
  // 74.
  cairo_arc(cr, 60, 74, 30, kPi, 2 * kPi);
  cairo_set_source_rgb(cr, 0.97, 0.58, 0.12);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  for (int i = 0; i < 3; ++i) {
    cairo_rectangle(cr, 16, 78 + i * 10, 88 - i * 16, 5);
    cairo_fill(cr);
  }
  // Half-transparent bars: the alpha channel is more than on or off.
  for (int i = 0; i < 3; ++i) {
    cairo_set_source_rgba(cr, 0.07, 0.20, 0.42, 1.0 - i * 0.3);
    cairo_rectangle(cr, 136, 22 + i * 30, 320 - i * 70, 18);
    cairo_fill(cr);
  }
}

// Company 2: three green leaves on a white field.
void DrawHarvest(cairo_t* cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (int i = 0; i < 3; ++i) {
    // The path keeps the shape it had when built, so restoring before the fill leaves the ellipse
    // stretched but stops the transforms adding up from leaf to leaf.
    cairo_save(cr);
    cairo_translate(cr, 60 + i * 34, 64);
    cairo_rotate(cr, (i - 1) * 0.45);
    cairo_scale(cr, 1, 2.6);
    cairo_arc(cr, 0, 0, 16, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0.18 + i * 0.12, 0.55, 0.20);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0.55, 0.36, 0.12);
  cairo_rectangle(cr, 190, 52, 270, 16);
  cairo_fill(cr);
}

bool WriteJpeg(cairo_surface_t* surface, const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so it is set first; the quality comes after, or the
  // defaults would replace it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<unsigned char> row(kWidth * 3);
  while (info.next_scanline < info.image_height) {
    // The stride counts bytes, hence the cast after the addition. Pixels are native-endian words:
    // 0x00FF8000 gives 255, 128, 0.
    const auto* pixels = reinterpret_cast<const uint32_t*>(data + info.next_scanline * stride);
    for (int x = 0; x < kWidth; ++x) {
      row[x * 3] = (pixels[x] >> 16) & 0xFF;
      row[x * 3 + 1] = (pixels[x] >> 8) & 0xFF;
      row[x * 3 + 2] = pixels[x] & 0xFF;
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Closing flushes buffered data, so a late write error shows here.
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nrw-demo-logos DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(png);
  DrawHorizon(cr);
  cairo_destroy(cr);
  const bool png_ok = cairo_surface_write_to_png(png, (dir + "/1.png").c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(png);

  cairo_surface_t* jpeg = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cr = cairo_create(jpeg);
  DrawHarvest(cr);
  cairo_destroy(cr);
  // Pending drawing must reach the pixel memory before WriteJpeg reads it directly.
  cairo_surface_flush(jpeg);
  const bool jpeg_ok = WriteJpeg(jpeg, dir + "/2.jpg");
  cairo_surface_destroy(jpeg);
  if (!png_ok || !jpeg_ok) {
    std::fprintf(stderr, "nrw-demo-logos: cannot write the logos into '%s'\n", dir.c_str());
    return 1;
  }
  std::printf("%s/1.png\n%s/2.jpg\n", dir.c_str(), dir.c_str());
  return 0;
}

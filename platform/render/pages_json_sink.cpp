/*
 * Turns each laid-out page into one line of JSON and appends it to the output file. PageLine
 * builds the text from the page alone, OnPage adds the line break and writes it, and the later
 * overrides pass their step of closing, installing or undoing on to file_. The JSON type keeps
 * insertion order, so the order of the assignments in PageLine is the order of the keys in the
 * file.
 */
#include "platform/render/pages_json_sink.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/render/font.h"
#include "platform/render/image.h"

namespace nrw::render {
namespace {

using Json = nlohmann::ordered_json;

// Three decimals: 34.01575 gives 34.016. A small negative such as -0.0004 rounds to -0.0, which
// equals 0 and is replaced.
double R(double v) {
  double r = std::round(v * 1000.0) / 1000.0;
  return r == 0 ? 0.0 : r;  // no "-0.0"
}

}  // namespace

PagesJsonSink::PagesJsonSink(const std::string& path,
                             std::shared_ptr<const ReportDefinition> definition)
    : DisplayListSink(std::move(definition)), file_(path) {}

PagesJsonSink::~PagesJsonSink() = default;  // the file deletes itself when not committed

std::string PagesJsonSink::PageLine(const DisplayPage& page) {
  Json j;
  j["page"] = page.number;
  j["width"] = R(page.width);
  j["height"] = R(page.height);
  Json fonts = Json::object();
  // Also fills fonts as it goes, so background and foreground share one map. The first run with a
  // key sets its path; a run without a font keeps its key but adds no path.
  auto runs_of = [&fonts](const std::vector<GlyphRun>& list) {
    Json runs = Json::array();
    for (const GlyphRun& run : list) {
      if (run.font && !fonts.contains(run.font_key)) fonts[run.font_key] = run.font->Path();
      Json glyphs = Json::array();
      for (const PlacedGlyph& g : run.glyphs) {
        // Compares the unrounded values, so a glyph 0.0001 off the baseline still gets its y.
        if (std::fabs(g.y - run.y) > 1e-6) {
          glyphs.push_back(Json::array({g.gid, R(g.x), R(g.y)}));
        } else {
          glyphs.push_back(Json::array({g.gid, R(g.x)}));
        }
      }
      Json r;
      r["font"] = run.font_key;
      r["size"] = R(run.size);
      r["x"] = R(run.x);
      r["y"] = R(run.y);
      r["width"] = R(run.width);
      r["text"] = run.text;
      r["glyphs"] = std::move(glyphs);
      // Black, the default, is left out; 0xFF is written as "#0000FF".
      if (run.color != 0) {
        char color[16];
        std::snprintf(color, sizeof color, "#%06X", static_cast<unsigned>(run.color));
        r["color"] = color;
      }
      if (run.opacity != 1) r["opacity"] = R(run.opacity);
      if (run.angle != 0) {
        r["angle"] = R(run.angle);
        r["pivot"] = Json::array({R(run.pivot_x), R(run.pivot_y)});
      }
      runs.push_back(std::move(r));
    }
    return runs;
  };
  Json runs = runs_of(page.runs);
  // Must run before fonts is moved into j below, or the background's fonts would be missing from
  // the map.
  Json background = page.background.empty() ? Json() : runs_of(page.background);
  j["fonts"] = std::move(fonts);
  if (!page.background.empty()) j["background"] = std::move(background);
  j["runs"] = std::move(runs);
  if (!page.images.empty()) {
    Json images = Json::array();
    for (const ImageItem& im : page.images) {
      images.push_back(Json{{"x", R(im.x)}, {"y", R(im.y)}, {"w", R(im.w)}, {"h", R(im.h)},
                            {"file", im.image->Path()}});
    }
    j["images"] = std::move(images);
  }
  Json lines = Json::array();
  for (const LineItem& l : page.lines) {
    lines.push_back(Json{{"x1", R(l.x1)}, {"y1", R(l.y1)}, {"x2", R(l.x2)}, {"y2", R(l.y2)},
                         {"width", R(l.width)}});
  }
  j["lines"] = std::move(lines);
  Json boxes = Json::array();
  for (const BoxItem& b : page.boxes) {
    boxes.push_back(Json{{"x", R(b.x)}, {"y", R(b.y)}, {"w", R(b.w)}, {"h", R(b.h)},
                         {"width", R(b.width)}});
  }
  j["boxes"] = std::move(boxes);
  if (!page.warnings.empty()) {
    Json warnings = Json::array();
    for (const LayoutWarning& warning : page.warnings) {
      Json w{{"section", warning.section},
             {"element", warning.element},
             {"message", warning.message}};
      if (warning.fatal) w["fatal"] = true;
      warnings.push_back(std::move(w));
    }
    j["warnings"] = std::move(warnings);
  }
  // An indent of -1 keeps the page on one line, and line breaks inside texts are escaped. Invalid
  // UTF-8 becomes the replacement character instead of raising an exception.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void PagesJsonSink::OnPage(const DisplayPage& page) {
  std::string line = PageLine(page);
  line += '\n';
  file_.Write(line);
}

void PagesJsonSink::Finish() { file_.Close(); }

void PagesJsonSink::Install() { file_.Install(); }

std::vector<std::string> PagesJsonSink::Revert() noexcept {
  // An empty list means the revert worked; otherwise it names the target that could not be put
  // back.
  if (file_.Revert()) return {};
  return {file_.Target()};
}

void PagesJsonSink::Settle() noexcept { file_.Settle(); }

void PagesJsonSink::Abort() { file_.Abort(); }

}  // namespace nrw::render

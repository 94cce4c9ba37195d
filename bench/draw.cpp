// Our PDF renderer on its own: draws the pages of `nrw-report print --pages
// FILE` into one PDF, the job the ReportLab peer does with the same file.
// Like the peer, it reads every page first and times only the drawing and
// the saving of the file.
//
//   nrw-bench-draw PAGES.jsonl OUT.pdf [WORKERS]
// WORKERS: compression threads (default: the writer's own choice).
// Prints: pages seconds
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/ordered_workers.h"
#include "platform/render/display_list.h"
#include "platform/render/font.h"
#include "platform/render/pdf_writer.h"

namespace {

using nlohmann::json;
using nrw::render::DisplayPage;
using nrw::render::Font;

DisplayPage PageOf(const json& j, std::map<std::string, std::shared_ptr<Font>>& fonts) {
  DisplayPage page;
  page.number = j.at("page").get<int>();
  page.width = j.at("width").get<double>();
  page.height = j.at("height").get<double>();
  std::map<std::string, const Font*> by_key;
  for (const auto& [key, path] : j.at("fonts").items()) {
    auto& font = fonts[path.get<std::string>()];
    if (!font) font = Font::Open(path.get<std::string>());
    by_key[key] = font.get();
  }
  for (const json& r : j.at("runs")) {
    nrw::render::GlyphRun run;
    run.font_key = r.at("font").get<std::string>();
    run.font = by_key.at(run.font_key);
    run.size = r.at("size").get<double>();
    run.x = r.at("x").get<double>();
    run.y = r.at("y").get<double>();
    run.width = r.at("width").get<double>();
    run.text = r.at("text").get<std::string>();
    // The dump does not keep clusters: each glyph stands for the next
    // character of the text, which holds for the fonts and texts we print.
    uint32_t cluster = 0;
    for (const json& g : r.at("glyphs")) {
      nrw::render::PlacedGlyph glyph;
      glyph.gid = g.at(0).get<uint32_t>();
      glyph.x = g.at(1).get<double>();
      glyph.y = g.size() > 2 ? g.at(2).get<double>() : run.y;
      glyph.cluster = cluster;
      if (cluster < run.text.size()) {
        const auto lead = static_cast<unsigned char>(run.text[cluster]);
        cluster += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      }
      run.glyphs.push_back(glyph);
    }
    page.runs.push_back(std::move(run));
  }
  for (const json& l : j.at("lines")) {
    page.lines.push_back({l.at("x1").get<double>(), l.at("y1").get<double>(),
                          l.at("x2").get<double>(), l.at("y2").get<double>(),
                          l.at("width").get<double>()});
  }
  for (const json& b : j.at("boxes")) {
    page.boxes.push_back({b.at("x").get<double>(), b.at("y").get<double>(),
                          b.at("w").get<double>(), b.at("h").get<double>(),
                          b.at("width").get<double>()});
  }
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: nrw-bench-draw PAGES.jsonl OUT.pdf [WORKERS]\n");
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    if (!in) {
      std::fprintf(stderr, "nrw-bench-draw: cannot read '%s'\n", argv[1]);
      return 1;
    }
    std::map<std::string, std::shared_ptr<Font>> fonts;
    std::vector<DisplayPage> pages;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty()) pages.push_back(PageOf(json::parse(line), fonts));
    }
    const int workers = argc == 4 ? std::stoi(argv[3]) : nrw::core::OrderedWorkers::DefaultThreads();
    const auto start = std::chrono::steady_clock::now();
    nrw::render::PdfWriter writer(argv[2], {}, workers);
    for (const DisplayPage& page : pages) writer.AddPage(page);
    writer.Commit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu %.3f\n", pages.size(), seconds);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nrw-bench-draw: %s\n", e.what());
    return 1;
  }
}

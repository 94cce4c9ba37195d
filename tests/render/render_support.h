// Shared helpers of the rendering tests: bands built from a definition the
// way the report resolves them, the poppler and qpdf command-line tools, and
// cairo's PNG reader (the platform links cairo; the tests reach it through
// the already loaded library). The temporary folder comes from
// support/gtest_extra.h.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/report/definition.h"
#include "platform/report/report.h"
#include "support/gtest_extra.h"
#include "support/pdf_checks.h"

namespace nrw::render::testing {

namespace fs = std::filesystem;

using nrw::test::QpdfJson;
using nrw::test::Quote;
using nrw::test::ReadFile;
using nrw::test::TempDir;
using nrw::test::WriteFile;

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error
};

inline CommandResult Run(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    result.output.append(buffer.data(), n);
  }
  int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Text of a PDF as pdftotext extracts it (pages separated by form feeds).
inline std::string PdfText(const std::string& pdf, int page = 0) {
  std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  return Run("pdftotext -enc UTF-8" + range + " " + Quote(pdf) + " -").output;
}

inline CommandResult QpdfCheck(const std::string& pdf) { return Run("qpdf --check " + Quote(pdf)); }

inline int PdfPageCount(const std::string& pdf) {
  std::string info = Run("pdfinfo " + Quote(pdf)).output;
  auto at = info.find("Pages:");
  if (at == std::string::npos) return -1;
  return std::atoi(info.c_str() + at + 6);
}

// The pieces of cairo's API the tests use, from the library the platform
// already loaded.
struct CairoPng {
  struct Image {
    int status = -1;  // CAIRO_STATUS_SUCCESS is 0
    int width = 0, height = 0, stride = 0;
    std::vector<unsigned char> data;  // ARGB32 / RGB24 pixels, native byte order
    // Darkness of a pixel, 0 (white) to 255 (black).
    int Ink(int x, int y) const {
      const unsigned char* p = &data[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4];
      return 255 - (p[0] + p[1] + p[2]) / 3;
    }
  };

  static Image Read(const std::string& path) {
    static void* lib = ::dlopen("libcairo.so.2", RTLD_NOW | RTLD_NOLOAD);
    static void* handle = lib ? lib : ::dlopen("libcairo.so.2", RTLD_NOW);
    Image image;
    if (!handle) return image;
    using Create = void* (*)(const char*);
    using Status = int (*)(void*);
    using Int = int (*)(void*);
    using Data = unsigned char* (*)(void*);
    using Destroy = void (*)(void*);
    auto create = reinterpret_cast<Create>(::dlsym(handle, "cairo_image_surface_create_from_png"));
    auto status = reinterpret_cast<Status>(::dlsym(handle, "cairo_surface_status"));
    auto width = reinterpret_cast<Int>(::dlsym(handle, "cairo_image_surface_get_width"));
    auto height = reinterpret_cast<Int>(::dlsym(handle, "cairo_image_surface_get_height"));
    auto stride = reinterpret_cast<Int>(::dlsym(handle, "cairo_image_surface_get_stride"));
    auto data = reinterpret_cast<Data>(::dlsym(handle, "cairo_image_surface_get_data"));
    auto destroy = reinterpret_cast<Destroy>(::dlsym(handle, "cairo_surface_destroy"));
    void* surface = create(path.c_str());
    image.status = status(surface);
    if (image.status == 0) {
      image.width = width(surface);
      image.height = height(surface);
      image.stride = stride(surface);
      unsigned char* pixels = data(surface);
      image.data.assign(pixels, pixels + static_cast<size_t>(image.stride) * image.height);
    }
    destroy(surface);
    return image;
  }
};

// Values the bands of a test show, resolved as the report resolves them:
// text -> the literal, variable -> vars, caption -> the object's caption
// while it is enabled, field -> fields (with the date already formatted),
// and any element tied to an object only while that object is enabled.
struct BandValues {
  std::map<std::string, std::string> vars;
  std::map<std::string, std::string> fields;
  std::map<std::string, ObjectState> objects;  // overrides of the definition
};

inline SectionSnapshot MakeBand(const ReportDefinition& def, int section, const BandValues& values,
                                int page = 1) {
  SectionSnapshot band;
  band.page = page;
  band.section = section;
  auto it = def.sections.find(section);
  if (it == def.sections.end()) throw std::runtime_error("no section " + std::to_string(section));
  band.def = &it->second;
  auto object = [&](const std::string& name) {
    auto o = values.objects.find(name);
    if (o != values.objects.end()) return o->second;
    for (const ObjectDef& d : def.objects) {
      if (d.name == name) return ObjectState{d.enabled, d.caption};
    }
    return ObjectState{true, ""};
  };
  for (const auto& [name, text] : values.vars) band.vars.emplace_back(name, text);
  for (const ObjectDef& d : def.objects) band.objects.emplace_back(d.name, object(d.name));
  for (const ElementDef& e : band.def->elements) {
    ElementValue v;
    v.def = &e;
    v.visible = e.object.empty() || object(e.object).enabled;
    switch (e.kind) {
      case ElementKind::Text:
        v.text = e.value;
        break;
      case ElementKind::Variable: {
        auto var = values.vars.find(e.value);
        if (var != values.vars.end()) {
          v.text = var->second;
        } else {
          for (const ParamDef& p : def.parameters) {
            if (p.name == e.value) v.text = p.default_value;
          }
        }
        break;
      }
      case ElementKind::Caption: {
        ObjectState state = object(e.value);
        v.text = state.caption;
        v.visible = v.visible && state.enabled;
        break;
      }
      case ElementKind::Field: {
        auto f = values.fields.find(e.value);
        if (f != values.fields.end()) v.text = f->second;
        break;
      }
      case ElementKind::Image:  // the file name, its columns from fields
        for (const TemplatePiece& piece : e.pieces) {
          auto f = values.fields.find(piece.text);
          v.text += !piece.placeholder ? piece.text : f != values.fields.end() ? f->second : "";
        }
        break;
      case ElementKind::Document:  // laid out from the band's document
      case ElementKind::Line:
      case ElementKind::Box:
        break;
    }
    band.elements.push_back(std::move(v));
  }
  return band;
}

// A small definition built in code: A4, margins 10, DejaVu Sans 10 pt
// ("normal") and DejaVu Sans Bold 10 pt ("bold").
inline std::shared_ptr<ReportDefinition> SmallDefinition() {
  auto def = std::make_shared<ReportDefinition>();
  def->file = "in-code.json";
  def->title = "Recibo de Férias";
  def->default_font = "normal";
  def->fonts = {FontDef{"normal", "DejaVuSans.ttf", 10}, FontDef{"bold", "DejaVuSans-Bold.ttf", 10}};
  return def;
}

inline ElementDef Element(ElementKind kind, double x, double y, double w, double h,
                          std::string value, Align align = Align::Left, bool wrap = false) {
  ElementDef e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.w = w;
  e.h = h;
  e.value = std::move(value);
  e.align = align;
  e.wrap = wrap;
  return e;
}

// A band of one section with texts given directly (all visible).
inline SectionSnapshot TextBand(const SectionDef& section, const std::vector<std::string>& texts,
                                int page = 1) {
  SectionSnapshot band;
  band.page = page;
  band.section = section.number;
  band.def = &section;
  for (size_t i = 0; i < section.elements.size(); ++i) {
    ElementValue v;
    v.def = &section.elements[i];
    v.text = i < texts.size() ? texts[i] : section.elements[i].value;
    band.elements.push_back(v);
  }
  return band;
}

// The dictionaries of a qpdf JSON view whose /Subtype (or /Type) is name.
inline std::vector<nlohmann::json> ObjectsOf(const nlohmann::json& qpdf, const std::string& key,
                                             const std::string& name) {
  std::vector<nlohmann::json> out;
  for (const auto& [id, object] : qpdf.at("qpdf").at(1).items()) {
    const nlohmann::json* dict = nullptr;
    if (object.contains("value") && object["value"].is_object()) dict = &object["value"];
    if (object.contains("stream")) dict = &object["stream"]["dict"];
    if (dict && dict->contains(key) && (*dict)[key] == name) out.push_back(*dict);
  }
  return out;
}

// Every text of each page of a --pages dump, in the order laid out.
inline std::vector<std::vector<std::string>> PageTexts(const std::string& pages_jsonl) {
  std::vector<std::vector<std::string>> pages;
  std::istringstream in(ReadFile(pages_jsonl));
  std::string line;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line);
    std::vector<std::string> texts;
    for (const auto& r : j.at("runs")) texts.push_back(r.at("text").get<std::string>());
    pages.push_back(std::move(texts));
  }
  return pages;
}

}  // namespace nrw::render::testing

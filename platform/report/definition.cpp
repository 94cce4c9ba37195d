// Loading and validation of report definitions (layouts/*.json).
//
// Every value is checked where it is read; the first fault raises
// DefinitionError "<file>: <json path>: <what was expected>". Keys are kept
// in file order (ordered_json) so that fonts and messages follow the file.
// Keys beginning with "_" are comments and ignored.
#include "platform/report/definition.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "nrw/exception.h"
#include "platform/core/utf8.h"
#include "platform/report/names.h"

namespace nrw {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr int kMinSection = 8;
constexpr int kMaxSection = 99;
constexpr size_t kMaxParamNameLength = 128;
const char* const kFontFolders[] = {"/usr/share/fonts/truetype/dejavu",
                                    "/usr/share/fonts/truetype"};

std::string Member(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

std::string Item(const std::string& path, size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// The shortest text that reads back as d ("297", "0.01", "1234.5678").
std::string Decimal(double d) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  return ec == std::errc() ? std::string(buffer, end) : std::to_string(d);
}

// Where a length may lie, both ends included; what the upper end is when it
// comes from the page ("the page width").
struct Range {
  Range(double lo, double hi, const char* u = "mm", std::string hi_is = std::string())
      : min(lo), max(hi), unit(u), max_is(std::move(hi_is)) {}
  double min;
  double max;
  const char* unit;
  std::string max_is;
};

// "line 3, column 12" of byte offset end (0-based) of text.
std::string LineAndColumn(const std::string& text, size_t end) {
  size_t line = 1, column = 0;
  for (size_t i = 0; i < end && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column + 1);
}

// The offset of the bracket that opens an array or object deeper than
// max_depth, or npos. Brackets inside strings do not count; a text that is
// not JSON is left to the parser to describe.
size_t TooDeep(const std::string& text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::string::npos;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// Reads one definition; holds the file name for messages.
class DefinitionReader {
 public:
  explicit DefinitionReader(const std::string& file) : file_(file) {
    const fs::path folder = fs::path(file).parent_path();
    folder_ = folder.empty() ? fs::path(".") : folder;
  }

  std::shared_ptr<const ReportDefinition> Read(const std::string& text);

 private:
  [[noreturn]] void Fail(const std::string& path, const std::string& expected) const {
    throw DefinitionError(file_ + ": " + (path.empty() ? "(top level)" : path) + ": " +
                          expected);
  }

  void CheckKeys(const Json& object, const std::string& path,
                 std::initializer_list<const char*> allowed) const;
  const Json& ObjectAt(const Json& value, const std::string& path) const;
  const Json* Find(const Json& object, const char* key) const;

  double Number(const Json& object, const std::string& path, const char* key,
                std::optional<double> fallback, const Range& range) const;
  std::string Text(const Json& object, const std::string& path, const char* key,
                   std::optional<std::string> fallback, bool non_empty) const;
  bool Boolean(const Json& object, const std::string& path, const char* key,
               bool fallback) const;

  void ReadPage(const Json& root, ReportDefinition& def) const;
  void ReadFonts(const Json& root, ReportDefinition& def) const;
  std::string ResolveFontFile(const std::string& file, const std::string& path) const;
  void ReadParameters(const Json& root, ReportDefinition& def);
  void ReadParamValues(const Json& p, const std::string& path, ParamDef& param);
  long long WholeNumber(const Json& object, const std::string& path, const char* key) const;
  void ResolveFitsPage(ReportDefinition& def) const;
  void ReadObjects(const Json& root, ReportDefinition& def) const;
  void ReadSections(const Json& root, ReportDefinition& def) const;
  ElementDef ReadElement(const Json& value, const std::string& path,
                         const ReportDefinition& def) const;
  bool HasObject(const ReportDefinition& def, const std::string& name) const;

  std::string file_;
  fs::path folder_;
  // "fits_page" declarations, worked out once the sections are read:
  // (index into parameters, its JSON path, the declaration).
  struct FitsPage {
    size_t param = 0;
    std::string path;
    const Json* value = nullptr;
  };
  std::vector<FitsPage> fits_page_;
};

void DefinitionReader::CheckKeys(const Json& object, const std::string& path,
                                 std::initializer_list<const char*> allowed) const {
  for (const auto& [key, value] : object.items()) {
    if (!key.empty() && key[0] == '_') continue;  // a comment
    bool known = false;
    for (const char* a : allowed) known = known || key == a;
    if (!known) {
      std::vector<std::string> names(allowed.begin(), allowed.end());
      Fail(Member(path, key), "unexpected key; expected one of " + JoinNames(names));
    }
  }
}

const Json& DefinitionReader::ObjectAt(const Json& value, const std::string& path) const {
  if (!value.is_object()) Fail(path, "expected an object");
  return value;
}

const Json* DefinitionReader::Find(const Json& object, const char* key) const {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

double DefinitionReader::Number(const Json& object, const std::string& path,
                                const char* key, std::optional<double> fallback,
                                const Range& range) const {
  const Json* v = Find(object, key);
  if (v == nullptr && fallback) return *fallback;
  const std::string expected = "expected a number from " + Decimal(range.min) + " to " +
                               Decimal(range.max) + " " + range.unit +
                               (range.max_is.empty() ? "" : " (" + range.max_is + ")");
  if (v == nullptr || !v->is_number()) Fail(Member(path, key), expected);
  const double d = v->get<double>();
  if (!(d >= range.min && d <= range.max)) Fail(Member(path, key), expected);
  return d;
}

std::string DefinitionReader::Text(const Json& object, const std::string& path,
                                   const char* key, std::optional<std::string> fallback,
                                   bool non_empty) const {
  const Json* v = Find(object, key);
  if (v == nullptr && fallback) return *fallback;
  const char* expected = non_empty ? "expected a non-empty text" : "expected a text";
  if (v == nullptr || !v->is_string()) Fail(Member(path, key), expected);
  std::string s = v->get<std::string>();
  if (non_empty && s.empty()) Fail(Member(path, key), expected);
  return s;
}

bool DefinitionReader::Boolean(const Json& object, const std::string& path,
                               const char* key, bool fallback) const {
  const Json* v = Find(object, key);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) Fail(Member(path, key), "expected true or false");
  return v->get<bool>();
}

void DefinitionReader::ReadPage(const Json& root, ReportDefinition& def) const {
  const Json* page = Find(root, "page");
  if (page == nullptr) return;
  ObjectAt(*page, "page");
  CheckKeys(*page, "page", {"width", "height", "margins"});
  const Range page_length{kMinPageLength, kMaxPageLength};
  def.page_width = Number(*page, "page", "width", def.page_width, page_length);
  def.page_height = Number(*page, "page", "height", def.page_height, page_length);
  if (const Json* margins = Find(*page, "margins")) {
    const std::string path = "page.margins";
    ObjectAt(*margins, path);
    CheckKeys(*margins, path, {"left", "top", "right", "bottom"});
    const Range margin{0, kMaxPageLength};
    def.margin_left = Number(*margins, path, "left", def.margin_left, margin);
    def.margin_top = Number(*margins, path, "top", def.margin_top, margin);
    def.margin_right = Number(*margins, path, "right", def.margin_right, margin);
    def.margin_bottom = Number(*margins, path, "bottom", def.margin_bottom, margin);
  }
  if (def.margin_left + def.margin_right >= def.page_width ||
      def.margin_top + def.margin_bottom >= def.page_height) {
    Fail("page.margins", "expected margins that leave room on the page");
  }
}

std::string DefinitionReader::ResolveFontFile(const std::string& file,
                                              const std::string& path) const {
  std::error_code ec;
  const fs::path given(file);
  std::vector<fs::path> candidates;
  if (given.is_absolute()) {
    candidates.push_back(given);
  } else {
    candidates.push_back(folder_ / given);
    for (const char* f : kFontFolders) candidates.push_back(fs::path(f) / given);
  }
  std::string looked;
  for (const auto& c : candidates) {
    if (fs::is_regular_file(c, ec)) return c.lexically_normal().string();
    if (!looked.empty()) looked += ", ";
    looked += c.parent_path().string();
  }
  Fail(path, "expected an existing font file; '" + file + "' not found in " + looked);
}

void DefinitionReader::ReadFonts(const Json& root, ReportDefinition& def) const {
  const Json* fonts = Find(root, "fonts");
  if (fonts == nullptr) Fail("fonts", "expected an object of fonts with a \"default\"");
  ObjectAt(*fonts, "fonts");
  for (const auto& [key, value] : fonts->items()) {
    if (key == "default" || (!key.empty() && key[0] == '_')) continue;
    const std::string path = Member("fonts", key);
    ObjectAt(value, path);
    CheckKeys(value, path, {"file", "size"});
    FontDef font;
    font.key = key;
    font.file = ResolveFontFile(Text(value, path, "file", std::nullopt, true),
                                Member(path, "file"));
    font.size = Number(value, path, "size", font.size, {kMinFontSize, kMaxFontSize, "points"});
    def.fonts.push_back(std::move(font));
  }
  if (def.fonts.empty()) Fail("fonts", "expected at least one font");
  std::vector<std::string> keys;
  for (const auto& f : def.fonts) keys.push_back(f.key);
  const std::string expected = "expected the key of a declared font: " + JoinNames(keys);
  const Json* d = Find(*fonts, "default");
  if (d == nullptr || !d->is_string()) Fail("fonts.default", expected);
  def.default_font = d->get<std::string>();
  if (def.FindFont(def.default_font) == nullptr) Fail("fonts.default", expected);
}

void DefinitionReader::ReadParameters(const Json& root, ReportDefinition& def) {
  const Json* params = Find(root, "parameters");
  if (params == nullptr) return;
  if (!params->is_array()) Fail("parameters", "expected an array");
  std::unordered_map<std::string, size_t, report_detail::NameHash,
                     report_detail::NameEqual>
      seen;
  for (size_t i = 0; i < params->size(); ++i) {
    const std::string path = Item("parameters", i);
    const Json& p = ObjectAt((*params)[i], path);
    CheckKeys(p, path,
              {"name", "default", "label", "kind", "optional", "min", "max", "choices",
               "fits_page"});
    ParamDef param;
    param.name = Text(p, path, "name", std::nullopt, true);
    if (utf8::Length(param.name) > kMaxParamNameLength) {
      Fail(Member(path, "name"), "expected a name of at most 128 characters");
    }
    if (auto [it, fresh] = seen.emplace(param.name, i); !fresh) {
      Fail(Member(path, "name"),
           "expected a name not already used by " + Item("parameters", it->second));
    }
    param.default_value = Text(p, path, "default", std::string(), false);
    param.label = Text(p, path, "label", std::string(), false);
    ReadParamValues(p, path, param);
    if (const Json* fits = Find(p, "fits_page")) {
      fits_page_.push_back({def.parameters.size(), Member(path, "fits_page"), fits});
    }
    def.parameters.push_back(std::move(param));
  }
}

long long DefinitionReader::WholeNumber(const Json& object, const std::string& path,
                                        const char* key) const {
  const Json* v = Find(object, key);
  if (v == nullptr || !v->is_number_integer() ||
      (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t{INT64_MAX})) {
    Fail(Member(path, key), "expected a whole number");
  }
  return v->get<long long>();
}

// kind, optional, min, max, choices; fits_page waits for the sections.
void DefinitionReader::ReadParamValues(const Json& p, const std::string& path,
                                       ParamDef& param) {
  static const ParamKind kKinds[] = {ParamKind::Text,   ParamKind::Integer,
                                     ParamKind::Boolean, ParamKind::Choice,
                                     ParamKind::Date,   ParamKind::Interval};
  if (const Json* kind = Find(p, "kind")) {
    bool found = false;
    std::vector<std::string> names;
    for (ParamKind k : kKinds) {
      names.push_back(ParamKindName(k));
      if (kind->is_string() && *kind == ParamKindName(k)) {
        param.kind = k;
        found = true;
      }
    }
    if (!found) Fail(Member(path, "kind"), "expected one of " + JoinNames(names));
  }
  param.optional = Boolean(p, path, "optional", false);

  const bool numeric = param.kind == ParamKind::Integer || param.kind == ParamKind::Interval;
  for (const char* key : {"min", "max"}) {
    if (!numeric && Find(p, key) != nullptr) {
      Fail(Member(path, key), "allowed only with kind integer or interval");
    }
  }
  if (param.kind != ParamKind::Integer && Find(p, "fits_page") != nullptr) {
    Fail(Member(path, "fits_page"), "allowed only with kind integer");
  }
  if (Find(p, "min") != nullptr) {
    param.has_min = true;
    param.min = WholeNumber(p, path, "min");
  }
  if (Find(p, "max") != nullptr) {
    param.has_max = true;
    param.max = WholeNumber(p, path, "max");
    if (param.has_min && param.max < param.min) {
      Fail(Member(path, "max"), "expected a number >= min (" + std::to_string(param.min) + ")");
    }
  }

  const Json* choices = Find(p, "choices");
  if (param.kind != ParamKind::Choice) {
    if (choices != nullptr) Fail(Member(path, "choices"), "allowed only with kind choice");
    return;
  }
  const std::string cpath = Member(path, "choices");
  if (choices == nullptr || !choices->is_array() || choices->empty()) {
    Fail(cpath, "expected an array of {\"value\", \"meaning\"} with at least one entry");
  }
  for (size_t i = 0; i < choices->size(); ++i) {
    const std::string ipath = Item(cpath, i);
    const Json& c = ObjectAt((*choices)[i], ipath);
    CheckKeys(c, ipath, {"value", "meaning"});
    ParamChoice choice;
    choice.value = Text(c, ipath, "value", std::nullopt, true);
    choice.meaning = Text(c, ipath, "meaning", std::string(), false);
    for (size_t j = 0; j < param.choices.size(); ++j) {
      if (param.choices[j].value == choice.value) {
        Fail(Member(ipath, "value"), "expected a value not already used by " + Item(cpath, j));
      }
    }
    param.choices.push_back(std::move(choice));
  }
}

// "fits_page": {"page_bands": [...], "line_bands": [...]}: the most line
// bands (the tallest of them) that fit between the margins beside the bands
// every page carries. It lowers max.
void DefinitionReader::ResolveFitsPage(ReportDefinition& def) const {
  for (const FitsPage& f : fits_page_) {
    const Json& v = ObjectAt(*f.value, f.path);
    CheckKeys(v, f.path, {"page_bands", "line_bands"});
    std::unordered_map<int, std::string> used;
    auto bands = [&](const char* key) {
      const std::string path = Member(f.path, key);
      const Json* list = Find(v, key);
      if (list == nullptr || !list->is_array() || (list->empty() && key[0] == 'l')) {
        Fail(path, "expected an array of section numbers");
      }
      std::vector<const SectionDef*> out;
      for (size_t i = 0; i < list->size(); ++i) {
        const Json& n = (*list)[i];
        const bool number = n.is_number_integer() && n.get<int64_t>() >= kMinSection &&
                            n.get<int64_t>() <= kMaxSection;
        const SectionDef* section =
            number ? def.FindSection(static_cast<int>(n.get<int64_t>())) : nullptr;
        if (section == nullptr) {
          Fail(Item(path, i), "expected the number of a declared section" +
                                  (number ? "; section " + std::to_string(n.get<int64_t>()) +
                                                " is not declared"
                                          : std::string()));
        }
        if (auto [it, fresh] = used.emplace(section->number, Item(path, i)); !fresh) {
          Fail(Item(path, i), "expected a section not already listed at " + it->second);
        }
        out.push_back(section);
      }
      return out;
    };
    const auto page_bands = bands("page_bands");
    const auto line_bands = bands("line_bands");

    double fixed = 0;
    std::string fixed_names;
    for (const SectionDef* s : page_bands) {
      fixed += s->height;
      if (!fixed_names.empty()) fixed_names += ", ";
      fixed_names += std::to_string(s->number);
    }
    double line = 0;
    for (const SectionDef* s : line_bands) line = std::max(line, s->height);
    if (!(line > 0)) Fail(Member(f.path, "line_bands"), "expected bands with a height > 0");

    const double room =
        def.page_height - def.margin_top - def.margin_bottom - fixed;
    const double fit = room > 0 ? std::floor(room / line + 1e-9) : 0;
    const long long lines = static_cast<long long>(std::min(fit, 1e15));
    ParamDef& param = def.parameters[f.param];
    const long long least = param.has_min ? param.min : 1;
    auto mm = [](double d) {
      std::ostringstream out;
      out << d;
      return out.str() + " mm";
    };
    std::string reason = std::to_string(lines) + " line" + (lines == 1 ? "" : "s") + " of " +
                         mm(line) + " fit on a page of " + mm(def.page_height) +
                         " with margins of " + mm(def.margin_top) + " and " +
                         mm(def.margin_bottom) + " beside sections " +
                         (fixed_names.empty() ? std::string("(none)") : fixed_names) + " (" +
                         mm(fixed) + ")";
    if (lines < least) Fail(f.path, "expected a page with room for lines; only " + reason);
    if (!param.has_max || lines < param.max) {
      param.max = lines;
      param.max_reason = reason;
    }
    param.has_max = true;
  }
}

void DefinitionReader::ReadObjects(const Json& root, ReportDefinition& def) const {
  const Json* objects = Find(root, "objects");
  if (objects == nullptr) return;
  if (!objects->is_array()) Fail("objects", "expected an array");
  std::unordered_map<std::string, size_t, report_detail::NameHash,
                     report_detail::NameEqual>
      seen;
  for (size_t i = 0; i < objects->size(); ++i) {
    const std::string path = Item("objects", i);
    const Json& o = ObjectAt((*objects)[i], path);
    CheckKeys(o, path, {"name", "enabled", "caption"});
    ObjectDef object;
    object.name = Text(o, path, "name", std::nullopt, true);
    if (auto [it, fresh] = seen.emplace(object.name, i); !fresh) {
      Fail(Member(path, "name"),
           "expected a name not already used by " + Item("objects", it->second));
    }
    object.enabled = Boolean(o, path, "enabled", true);
    object.caption = Text(o, path, "caption", std::string(), false);
    def.objects.push_back(std::move(object));
  }
}

bool DefinitionReader::HasObject(const ReportDefinition& def,
                                 const std::string& name) const {
  for (const auto& o : def.objects) {
    if (report_detail::SameName(o.name, name)) return true;
  }
  return false;
}

ElementDef DefinitionReader::ReadElement(const Json& value, const std::string& path,
                                         const ReportDefinition& def) const {
  const Json& e = ObjectAt(value, path);
  CheckKeys(e, path,
            {"kind", "x", "y", "w", "h", "value", "object", "font", "align", "wrap",
             "line_width", "format"});
  static const std::pair<const char*, ElementKind> kKinds[] = {
      {"text", ElementKind::Text},       {"variable", ElementKind::Variable},
      {"caption", ElementKind::Caption}, {"field", ElementKind::Field},
      {"line", ElementKind::Line},       {"box", ElementKind::Box}};
  ElementDef el;
  const Json* kind = Find(e, "kind");
  bool found = false;
  if (kind != nullptr && kind->is_string()) {
    for (const auto& [name, k] : kKinds) {
      if (*kind == name) {
        el.kind = k;
        found = true;
      }
    }
  }
  if (!found) {
    Fail(Member(path, "kind"), "expected one of text, variable, caption, field, line, box");
  }
  const Range across{0, def.page_width, "mm", "the page width"};
  const Range down{0, def.page_height, "mm", "the page height"};
  el.x = Number(e, path, "x", std::nullopt, across);
  el.y = Number(e, path, "y", std::nullopt, down);
  el.w = Number(e, path, "w", std::nullopt, across);
  el.h = Number(e, path, "h", std::nullopt, down);

  switch (el.kind) {
    case ElementKind::Text:
      el.value = Text(e, path, "value", std::nullopt, false);
      break;
    case ElementKind::Variable:
    case ElementKind::Caption:
    case ElementKind::Field:
      el.value = Text(e, path, "value", std::nullopt, true);
      break;
    case ElementKind::Line:
    case ElementKind::Box:
      el.value = Text(e, path, "value", std::string(), false);
      break;
  }
  if (el.kind == ElementKind::Caption && !HasObject(def, el.value)) {
    Fail(Member(path, "value"), "expected the name of a declared object");
  }

  el.object = Text(e, path, "object", std::string(), true);
  if (!el.object.empty() && !HasObject(def, el.object)) {
    Fail(Member(path, "object"), "expected the name of a declared object");
  }

  if (const Json* font = Find(e, "font")) {
    std::vector<std::string> keys;
    for (const auto& f : def.fonts) keys.push_back(f.key);
    if (!font->is_string() || def.FindFont(font->get<std::string>()) == nullptr ||
        font->get<std::string>().empty()) {
      Fail(Member(path, "font"), "expected one of " + JoinNames(keys));
    }
    el.font = font->get<std::string>();
  }

  if (const Json* align = Find(e, "align")) {
    if (*align == "left") {
      el.align = Align::Left;
    } else if (*align == "center") {
      el.align = Align::Center;
    } else if (*align == "right") {
      el.align = Align::Right;
    } else {
      Fail(Member(path, "align"), "expected one of left, center, right");
    }
  }
  el.wrap = Boolean(e, path, "wrap", false);
  el.line_width =
      Number(e, path, "line_width", el.line_width, {kMinLineWidth, kMaxLineWidth});
  el.format = Text(e, path, "format", std::string(), false);
  return el;
}

void DefinitionReader::ReadSections(const Json& root, ReportDefinition& def) const {
  const Json* sections = Find(root, "sections");
  if (sections == nullptr || !sections->is_array()) {
    Fail("sections", "expected an array of sections");
  }
  std::unordered_map<int, size_t> seen;
  for (size_t i = 0; i < sections->size(); ++i) {
    const std::string path = Item("sections", i);
    const Json& s = ObjectAt((*sections)[i], path);
    CheckKeys(s, path, {"number", "height", "elements"});
    SectionDef section;
    const Json* number = Find(s, "number");
    const std::string number_expected = "expected an integer " +
                                        std::to_string(kMinSection) + " to " +
                                        std::to_string(kMaxSection);
    if (number == nullptr || !number->is_number_integer()) {
      Fail(Member(path, "number"), number_expected);
    }
    const int64_t n = number->get<int64_t>();
    if (n < kMinSection || n > kMaxSection) Fail(Member(path, "number"), number_expected);
    section.number = static_cast<int>(n);
    if (auto [it, fresh] = seen.emplace(section.number, i); !fresh) {
      Fail(Member(path, "number"),
           "expected a section number not already used by " +
               Item("sections", it->second));
    }
    section.height = Number(s, path, "height", std::nullopt,
                            {0, def.page_height, "mm", "the page height"});
    if (const Json* elements = Find(s, "elements")) {
      const std::string epath = Member(path, "elements");
      if (!elements->is_array()) Fail(epath, "expected an array");
      for (size_t j = 0; j < elements->size(); ++j) {
        section.elements.push_back(ReadElement((*elements)[j], Item(epath, j), def));
      }
    }
    def.sections.emplace(section.number, std::move(section));
  }
}

std::shared_ptr<const ReportDefinition> DefinitionReader::Read(const std::string& text) {
  if (text.size() > kMaxDefinitionBytes) {
    throw DefinitionError(file_ + ": larger than " +
                          std::to_string(kMaxDefinitionBytes / (1024 * 1024)) + " MB (" +
                          std::to_string(kMaxDefinitionBytes) +
                          " bytes), the most a report definition may hold");
  }
  if (const size_t at = TooDeep(text, kMaxDefinitionDepth); at != std::string::npos) {
    throw DefinitionError(file_ + ": " + LineAndColumn(text, at) +
                          ": arrays and objects nested deeper than " +
                          std::to_string(kMaxDefinitionDepth) +
                          " levels, the most a report definition may nest");
  }
  Json root;
  try {
    root = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // e.byte is the 1-based offset of the character that failed.
    const size_t end = e.byte == 0 ? 0 : std::min<size_t>(e.byte, text.size() + 1) - 1;
    std::string detail = e.what();
    if (auto p = detail.find(": "); p != std::string::npos) detail = detail.substr(p + 2);
    throw DefinitionError(file_ + ": " + LineAndColumn(text, end) + ": invalid JSON: " +
                          utf8::Valid(detail));
  } catch (const Json::exception& e) {
    // A number too large for a double ("1e999") and the like.
    std::string detail = e.what();
    if (auto p = detail.find("] "); p != std::string::npos) detail = detail.substr(p + 2);
    throw DefinitionError(file_ + ": invalid JSON: " + utf8::Valid(detail));
  }
  if (!root.is_object()) Fail("", "expected an object");
  CheckKeys(root, "", {"title", "page", "fonts", "parameters", "objects", "sections"});

  auto def = std::make_shared<ReportDefinition>();
  def->file = file_;
  def->title = Text(root, "", "title", std::string(), false);
  ReadPage(root, *def);
  ReadFonts(root, *def);
  ReadParameters(root, *def);
  ReadObjects(root, *def);
  ReadSections(root, *def);
  ResolveFitsPage(*def);
  return def;
}

}  // namespace

const SectionDef* ReportDefinition::FindSection(int number) const {
  auto it = sections.find(number);
  return it == sections.end() ? nullptr : &it->second;
}

const ParamDef* ReportDefinition::FindParameter(const std::string& name) const {
  for (const auto& p : parameters) {
    if (report_detail::SameName(p.name, name)) return &p;
  }
  return nullptr;
}

const char* ParamKindName(ParamKind kind) {
  switch (kind) {
    case ParamKind::Text:
      return "text";
    case ParamKind::Integer:
      return "integer";
    case ParamKind::Boolean:
      return "boolean";
    case ParamKind::Choice:
      return "choice";
    case ParamKind::Date:
      return "date";
    case ParamKind::Interval:
      return "interval";
  }
  return "text";
}

const FontDef* ReportDefinition::FindFont(const std::string& key) const {
  const std::string& wanted = key.empty() ? default_font : key;
  for (const auto& f : fonts) {
    if (f.key == wanted) return &f;
  }
  return nullptr;
}

std::shared_ptr<const ReportDefinition> LoadDefinition(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    throw DefinitionError("Report definition '" + path + "' not found");
  }
  // One byte past the limit is enough to refuse the file: a huge file or a
  // device that never ends is not read into memory.
  std::ifstream in(path, std::ios::binary);
  std::string text;
  while (in && text.size() <= kMaxDefinitionBytes) {
    char buffer[64 * 1024];
    const size_t want = std::min(sizeof buffer, kMaxDefinitionBytes + 1 - text.size());
    in.read(buffer, static_cast<std::streamsize>(want));
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  if (in.bad() || (!in.eof() && text.size() <= kMaxDefinitionBytes) ||
      fs::is_directory(path, ec)) {
    const int err = fs::is_directory(path, ec) ? EISDIR : errno;
    throw DefinitionError("Report definition '" + path +
                          "' cannot be read: " + std::strerror(err));
  }
  return ParseDefinition(text, path);
}

std::shared_ptr<const ReportDefinition> ParseDefinition(const std::string& json,
                                                        const std::string& file) {
  return DefinitionReader(file).Read(json);
}

}  // namespace nrw

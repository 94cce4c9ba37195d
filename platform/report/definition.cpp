// Loading and validation of report definitions (layouts/*.json).
//
// Every value is checked where it is read; the first fault raises
// DefinitionError "<file>: <json path>: <what was expected>". Keys are kept
// in file order (ordered_json) so that fonts and messages follow the file.
// Keys beginning with "_" are comments and ignored.
#include "platform/report/definition.h"

#include <algorithm>
#include <cctype>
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
#include "nrw/format_settings.h"
#include "nrw/messages.h"
#include "platform/core/utf8.h"
#include "platform/report/names.h"

namespace nrw {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Sections are numbered from 8 to 99, both ends included. ReadSections holds declarations to this
// span, and ResolveFitsPage checks the numbers it is given against it before looking them up.
constexpr int kMinSection = 8;
constexpr int kMaxSection = 99;
// Compared with utf8::Length, not the byte count of the string. The message in ReadParameters
// spells the limit out as a number, so the two have to change together.
constexpr size_t kMaxParamNameLength = 128;
// Searched in this order for a relative font file, after the folder of the definition itself. Only
// files directly below these folders at the given relative path are found; there is no descent
// into subfolders.
const char* const kFontFolders[] = {"/usr/share/fonts/truetype/dejavu",
                                    "/usr/share/fonts/truetype"};

// An empty path stands for the root, so a key there gives "page" and not ".page"; below it the
// parts are joined, as in "page.margins".
std::string Member(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

// The index is 0-based, so the first parameter is reported as "parameters[0]".
std::string Item(const std::string& path, size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// The shortest text that reads back as d ("297", "0.01", "1234.5678").
std::string Decimal(double d) {
  // to_chars without a precision needs at most 24 characters for a double, so 64 leave ample room.
  // The to_string fallback would print six decimals instead of the shortest form.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  return ec == std::errc() ? std::string(buffer, end) : std::to_string(d);
}

// Where a length may lie, both ends included; what the upper end is when it
// comes from the page ("the page width").
struct Range {
  // Both texts are kept untranslated. Callers mark them with N_ so that they reach the message
  // catalogue, and Number translates them when it builds its message. Two bare numbers in braces
  // therefore mean millimetres.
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
  return nrw::Tr("line %1, column %2", line, column + 1);
}

// The offset of the bracket that opens an array or object deeper than
// max_depth, or npos. Brackets inside strings do not count; a text that is
// not JSON is left to the parser to describe.
size_t TooDeep(const std::string& text, int max_depth) {
  // Works on the raw text so that Read can refuse deep nesting before the parser builds a tree.
  // With max_depth 2, "[[[" raises depth to 3 at the third bracket and returns offset 2.
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets behind it are still taken as text.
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
      // The closing bracket need not match the opening one in kind. The depth > 0 condition above
      // keeps stray closers from pushing the count below zero, which would let later text nest
      // deeper than the limit.
      --depth;
    }
  }
  return std::string::npos;
}

// The facts a document element may show.
const std::vector<std::string> kDocumentFacts = {"page", "pages", "copy", "copy_label"};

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
  // A bare file name has no parent folder, so "." takes its place. Relative font files and the
  // image folder are resolved against this folder, which need not be the working directory.
  explicit DefinitionReader(const std::string& file) : file_(file) {
    const fs::path folder = fs::path(file).parent_path();
    folder_ = folder.empty() ? fs::path(".") : folder;
  }

  // Meant for one call per reader: fits_page_ is not cleared, and its entries point into the JSON
  // tree that lives only as long as this call. ParseDefinition makes a new reader for each text.
  std::shared_ptr<const ReportDefinition> Read(const std::string& text);

 private:
  // Being noreturn, it lets the readers test for a fault and then use the pointer or value without
  // an else branch. An empty path is shown as the top level.
  [[noreturn]] void Fail(const std::string& path, const std::string& expected) const {
    throw DefinitionError(file_ + ": " + (path.empty() ? nrw::Tr("(top level)") : path) + ": " +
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
  void ReadLook(const Json& e, const std::string& path, ElementDef& el) const;
  Condition ReadCondition(const Json& value, const std::string& path) const;
  TextTemplate ReadTemplate(const std::string& text, const std::string& path,
                            const std::vector<std::string>& names, bool formats) const;
  void ReadDocuments(const Json& root, ReportDefinition& def) const;
  void ReadImageFolder(const Json& root, ReportDefinition& def) const;
  bool HasObject(const ReportDefinition& def, const std::string& name) const;

  std::string file_;
  // Set once by the constructor; ResolveFontFile and ReadImageFolder put relative paths behind it.
  fs::path folder_;
  // "fits_page" declarations, worked out once the sections are read:
  // (index into parameters, its JSON path, the declaration).
  struct FitsPage {
    // An index rather than a pointer, because the entry is queued before the parameter is appended
    // and the list may still grow afterwards.
    size_t param = 0;
    std::string path;
    // Points into the tree owned by Read, so it may be used only until Read returns.
    const Json* value = nullptr;
  };
  // Filled by ReadParameters and worked off by ResolveFitsPage, because the band heights it needs
  // are not known until the sections have been read.
  std::vector<FitsPage> fits_page_;
};

// Called before the values of an object are read, so that a misspelt optional key is a fault
// instead of silently leaving the default in place. The first unknown key in file order is the one
// reported. Adding a key to the format means adding it to the caller's list too.
void DefinitionReader::CheckKeys(const Json& object, const std::string& path,
                                 std::initializer_list<const char*> allowed) const {
  for (const auto& [key, value] : object.items()) {
    if (!key.empty() && key[0] == '_') continue;  // a comment
    bool known = false;
    for (const char* a : allowed) known = known || key == a;
    if (!known) {
      std::vector<std::string> names(allowed.begin(), allowed.end());
      Fail(Member(path, key), nrw::Tr("unexpected key; expected one of %1", JoinNames(names)));
    }
  }
}

// Returns the same reference it was given, so that callers can check and bind in one step. It
// refers into the parsed tree and makes no copy.
const Json& DefinitionReader::ObjectAt(const Json& value, const std::string& path) const {
  if (!value.is_object()) Fail(path, nrw::Tr("expected an object"));
  return value;
}

// Null means that the key is absent. A key written with the JSON value null is present and yields
// a pointer, so the typed readers refuse it instead of using their fallback.
const Json* DefinitionReader::Find(const Json& object, const char* key) const {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Without a fallback the key is required, and a missing key gets the same message as a wrong type
// or a value out of range. A fallback is returned as it is, without a check against the range.
double DefinitionReader::Number(const Json& object, const std::string& path,
                                const char* key, std::optional<double> fallback,
                                const Range& range) const {
  const Json* v = Find(object, key);
  if (v == nullptr && fallback) return *fallback;
  // TRANSLATORS: %3 is a unit (mm, points, degrees) or empty.
  const std::string expected =
      range.max_is.empty()
          ? nrw::Tr("expected a number from %1 to %2 %3", Decimal(range.min), Decimal(range.max),
                    nrw::Tr(range.unit))
          : nrw::Tr("expected a number from %1 to %2 %3 (%4)", Decimal(range.min),
                    Decimal(range.max), nrw::Tr(range.unit), nrw::Tr(range.max_is.c_str()));
  if (v == nullptr || !v->is_number()) Fail(Member(path, key), expected);
  const double d = v->get<double>();
  // Written as a negated "inside" test so that a NaN, which compares false with everything, would
  // be refused as well.
  if (!(d >= range.min && d <= range.max)) Fail(Member(path, key), expected);
  return d;
}

// non_empty applies to text that is written in the file, not to the fallback. With an empty
// fallback and non_empty set, as for "object" in ReadElement, a missing key gives "" while an
// explicit "" is a fault.
std::string DefinitionReader::Text(const Json& object, const std::string& path,
                                   const char* key, std::optional<std::string> fallback,
                                   bool non_empty) const {
  const Json* v = Find(object, key);
  if (v == nullptr && fallback) return *fallback;
  const std::string expected =
      non_empty ? nrw::Tr("expected a non-empty text") : nrw::Tr("expected a text");
  if (v == nullptr || !v->is_string()) Fail(Member(path, key), expected);
  std::string s = v->get<std::string>();
  if (non_empty && s.empty()) Fail(Member(path, key), expected);
  return s;
}

// Accepts JSON true and false alone; 0, 1 and "true" are faults. There is no required form, so a
// missing key gives the fallback.
bool DefinitionReader::Boolean(const Json& object, const std::string& path,
                               const char* key, bool fallback) const {
  const Json* v = Find(object, key);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) Fail(Member(path, key), nrw::Tr("expected true or false"));
  return v->get<bool>();
}

// The current values of def serve as fallbacks, so a definition may override just the width or a
// single margin. Has to run before ReadSections, which takes its limits from the page size.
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
  // Stands outside the margins block because a smaller page alone can be too small for margins
  // that were not mentioned. Equality fails too: margins of 105 and 105 on a width of 210 would
  // leave nothing to print on.
  if (def.margin_left + def.margin_right >= def.page_width ||
      def.margin_top + def.margin_bottom >= def.page_height) {
    Fail("page.margins", nrw::Tr("expected margins that leave room on the page"));
  }
}

// An absolute path is tried as given. A relative one is tried in the definition's folder and then
// in kFontFolders, and the first regular file wins, so a font beside the definition takes
// precedence over a system font of the same name.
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
    // With the error code overload a folder that cannot be examined counts as "not found" and the
    // search goes on, where the other overload would throw a filesystem error past the
    // DefinitionError handling.
    if (fs::is_regular_file(c, ec)) return c.lexically_normal().string();
    if (!looked.empty()) looked += ", ";
    // Collects the folder of the failed candidate, subfolders of the given path included, so that
    // the message shows where the file was looked for.
    looked += c.parent_path().string();
  }
  Fail(path, nrw::Tr("expected an existing font file; '%1' not found in %2", file, looked));
}

// Font keys are chosen by the definition, so CheckKeys is applied to the single fonts but not to
// the "fonts" object itself. Has to run before ReadSections, because elements name these keys.
void DefinitionReader::ReadFonts(const Json& root, ReportDefinition& def) const {
  const Json* fonts = Find(root, "fonts");
  if (fonts == nullptr) Fail("fonts", nrw::Tr("expected an object of fonts with a \"default\""));
  ObjectAt(*fonts, "fonts");
  for (const auto& [key, value] : fonts->items()) {
    // "default" is reserved: it holds the key of another entry and so cannot be the key of a font.
    // It is checked after the loop, which lets it stand before the font it names.
    if (key == "default" || (!key.empty() && key[0] == '_')) continue;
    const std::string path = Member("fonts", key);
    ObjectAt(value, path);
    CheckKeys(value, path, {"file", "size"});
    FontDef font;
    font.key = key;
    font.file = ResolveFontFile(Text(value, path, "file", std::nullopt, true),
                                Member(path, "file"));
    // A missing size keeps the value a new FontDef starts with.
    font.size = Number(value, path, "size", font.size, {kMinFontSize, kMaxFontSize, N_("points")});
    def.fonts.push_back(std::move(font));
  }
  if (def.fonts.empty()) Fail("fonts", nrw::Tr("expected at least one font"));
  std::vector<std::string> keys;
  for (const auto& f : def.fonts) keys.push_back(f.key);
  const std::string expected = nrw::Tr("expected the key of a declared font: %1", JoinNames(keys));
  const Json* d = Find(*fonts, "default");
  if (d == nullptr || !d->is_string()) Fail("fonts.default", expected);
  def.default_font = d->get<std::string>();
  // The key is compared exactly, case included. Once this has passed, FindFont with an empty key
  // finds a font.
  if (def.FindFont(def.default_font) == nullptr) Fail("fonts.default", expected);
}

// Not const, unlike most of the readers, because it queues the "fits_page" declarations in
// fits_page_.
void DefinitionReader::ReadParameters(const Json& root, ReportDefinition& def) {
  const Json* params = Find(root, "parameters");
  if (params == nullptr) return;
  if (!params->is_array()) Fail("parameters", nrw::Tr("expected an array"));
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
      Fail(Member(path, "name"), nrw::Tr("expected a name of at most 128 characters"));
    }
    // emplace leaves an existing entry alone, so it->second is the index of the first holder. If
    // parameters[0] and parameters[2] share a name, the fault is raised at parameters[2].name and
    // mentions parameters[0]. Equality is decided by NameEqual, not by plain string comparison.
    if (auto [it, fresh] = seen.emplace(param.name, i); !fresh) {
      Fail(Member(path, "name"),
           nrw::Tr("expected a name not already used by %1", Item("parameters", it->second)));
    }
    param.default_value = Text(p, path, "default", std::string(), false);
    param.label = Text(p, path, "label", std::string(), false);
    ReadParamValues(p, path, param);
    if (const Json* fits = Find(p, "fits_page")) {
      // The current size is the index this parameter gets from the push_back below. Anything that
      // skips or reorders that push_back would tie the declaration to the wrong parameter.
      fits_page_.push_back({def.parameters.size(), Member(path, "fits_page"), fits});
    }
    def.parameters.push_back(std::move(param));
  }
}

long long DefinitionReader::WholeNumber(const Json& object, const std::string& path,
                                        const char* key) const {
  const Json* v = Find(object, key);
  // The parser keeps non-negative integers as unsigned 64-bit values, so one above INT64_MAX
  // counts as an integer but would turn negative in the conversion below. 5.0 is a floating-point
  // value in JSON terms and is refused.
  if (v == nullptr || !v->is_number_integer() ||
      (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t{INT64_MAX})) {
    Fail(Member(path, key), nrw::Tr("expected a whole number"));
  }
  return v->get<long long>();
}

// kind, optional, min, max, choices; fits_page waits for the sections.
void DefinitionReader::ReadParamValues(const Json& p, const std::string& path,
                                       ParamDef& param) {
  // The order here is the order in which the message lists the kinds. The spellings come from
  // ParamKindName, so a new kind needs an entry here and a case there before a definition can use
  // it.
  static const ParamKind kKinds[] = {ParamKind::Text,   ParamKind::Integer,
                                     ParamKind::Boolean, ParamKind::Choice,
                                     ParamKind::Date,   ParamKind::Interval};
  // A missing "kind" keeps the one a new ParamDef starts with. A kind that is not a string matches
  // nothing and ends in the same message as an unknown name.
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
    if (!found) Fail(Member(path, "kind"), nrw::Tr("expected one of %1", JoinNames(names)));
  }
  param.optional = Boolean(p, path, "optional", false);

  const bool numeric = param.kind == ParamKind::Integer || param.kind == ParamKind::Interval;
  // Presence alone is the fault here: for a text or a date even "min": null is refused, because
  // the key has no meaning there.
  for (const char* key : {"min", "max"}) {
    if (!numeric && Find(p, key) != nullptr) {
      Fail(Member(path, key), nrw::Tr("allowed only with kind integer or interval"));
    }
  }
  if (param.kind != ParamKind::Integer && Find(p, "fits_page") != nullptr) {
    Fail(Member(path, "fits_page"), nrw::Tr("allowed only with kind integer"));
  }
  if (Find(p, "min") != nullptr) {
    param.has_min = true;
    param.min = WholeNumber(p, path, "min");
  }
  if (Find(p, "max") != nullptr) {
    param.has_max = true;
    param.max = WholeNumber(p, path, "max");
    // Equal bounds are allowed and pin the value: min 5 accepts max 5 but not max 4. Without a min
    // there is nothing to compare, which is why min is read first.
    if (param.has_min && param.max < param.min) {
      Fail(Member(path, "max"), nrw::Tr("expected a number >= min (%1)", param.min));
    }
  }

  const Json* choices = Find(p, "choices");
  // Kinds other than choice are finished here, so nothing that applies to them as well may be
  // placed below this block.
  if (param.kind != ParamKind::Choice) {
    if (choices != nullptr) Fail(Member(path, "choices"), nrw::Tr("allowed only with kind choice"));
    return;
  }
  const std::string cpath = Member(path, "choices");
  if (choices == nullptr || !choices->is_array() || choices->empty()) {
    Fail(cpath, nrw::Tr("expected an array of {\"value\", \"meaning\"} with at least one entry"));
  }
  for (size_t i = 0; i < choices->size(); ++i) {
    const std::string ipath = Item(cpath, i);
    const Json& c = ObjectAt((*choices)[i], ipath);
    CheckKeys(c, ipath, {"value", "meaning"});
    ParamChoice choice;
    choice.value = Text(c, ipath, "value", std::nullopt, true);
    choice.meaning = Text(c, ipath, "meaning", std::string(), false);
    // Values are compared exactly, unlike parameter names. The search through the earlier choices
    // also gives the index j that the message needs.
    for (size_t j = 0; j < param.choices.size(); ++j) {
      if (param.choices[j].value == choice.value) {
        Fail(Member(ipath, "value"), nrw::Tr("expected a value not already used by %1", Item(cpath, j)));
      }
    }
    param.choices.push_back(std::move(choice));
  }
}

// "fits_page": {"page_bands": [...], "line_bands": [...]}: the most line
// bands (the tallest of them) that fit between the margins beside the bands
// every page carries. It lowers max.
void DefinitionReader::ResolveFitsPage(ReportDefinition& def) const {
  // Needs the page, the parameters and the sections in def, and the JSON tree still alive, so Read
  // calls it last.
  for (const FitsPage& f : fits_page_) {
    const Json& v = ObjectAt(*f.value, f.path);
    CheckKeys(v, f.path, {"page_bands", "line_bands"});
    // Shared by both calls of the lambda below, so a section can be listed once in total and not
    // in both "page_bands" and "line_bands". The text is the path of the first listing, for the
    // message.
    std::unordered_map<int, std::string> used;
    auto bands = [&](const char* key) {
      const std::string path = Member(f.path, key);
      const Json* list = Find(v, key);
      // Both lists must be present. The first letter tells them apart: "page_bands" may be [], a
      // page without fixed bands, while "line_bands" must name at least one section.
      if (list == nullptr || !list->is_array() || (list->empty() && key[0] == 'l')) {
        Fail(path, nrw::Tr("expected an array of section numbers"));
      }
      std::vector<const SectionDef*> out;
      for (size_t i = 0; i < list->size(); ++i) {
        const Json& n = (*list)[i];
        // Tested before the cast to int below, so that a large number cannot be cut down to a
        // valid section. An unsigned value beyond the int64_t range turns negative in get and
        // fails the lower bound.
        const bool number = n.is_number_integer() && n.get<int64_t>() >= kMinSection &&
                            n.get<int64_t>() <= kMaxSection;
        const SectionDef* section =
            number ? def.FindSection(static_cast<int>(n.get<int64_t>())) : nullptr;
        if (section == nullptr) {
          Fail(Item(path, i),
               number ? nrw::Tr("expected the number of a declared section; section %1 is not "
                                "declared",
                                n.get<int64_t>())
                      : nrw::Tr("expected the number of a declared section"));
        }
        if (auto [it, fresh] = used.emplace(section->number, Item(path, i)); !fresh) {
          Fail(Item(path, i), nrw::Tr("expected a section not already listed at %1", it->second));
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
      // The heights add up because these bands share one page, whereas for the line bands the
      // tallest alone counts.
      fixed += s->height;
      if (!fixed_names.empty()) fixed_names += ", ";
      fixed_names += std::to_string(s->number);
    }
    double line = 0;
    for (const SectionDef* s : line_bands) line = std::max(line, s->height);
    // A section may have height 0, so this check also keeps the division below from dividing by
    // zero.
    if (!(line > 0)) Fail(Member(f.path, "line_bands"), nrw::Tr("expected bands with a height > 0"));

    const double room =
        def.page_height - def.margin_top - def.margin_bottom - fixed;
    // With a page of 297, margins of 10 and 10 and fixed bands of 37 mm, 240 mm remain, and lines
    // of 6 mm fit 40 times. The 1e-9 makes up for rounding: 0.3 / 0.1 comes out just below 3 and
    // would otherwise lose a line. No room gives 0.
    const double fit = room > 0 ? std::floor(room / line + 1e-9) : 0;
    // Very small line heights can give a quotient beyond the range of long long, where the cast
    // would be undefined; the cap of 1e15 prevents that.
    const long long lines = static_cast<long long>(std::min(fit, 1e15));
    ParamDef& param = def.parameters[f.param];
    // Without a declared min at least one line must fit. A declared min takes over, so min 0
    // accepts a page with no room for lines.
    const long long least = param.has_min ? param.min : 1;
    // Uses the stream's default format with six significant digits, so the result is for the
    // message and not for further calculation.
    auto mm = [](double d) {
      std::ostringstream out;
      out << d;
      return out.str() + " mm";
    };
    // The first argument after the two texts is the count that selects singular or plural; the
    // values for %1 to %7 follow it.
    std::string reason = nrw::TrN(
        "%1 line of %2 fit on a page of %3 with margins of %4 and %5 beside sections %6 (%7)",
        "%1 lines of %2 fit on a page of %3 with margins of %4 and %5 beside sections %6 (%7)",
        static_cast<uint64_t>(std::max(lines, 0LL)), lines, mm(line), mm(def.page_height),
        mm(def.margin_top), mm(def.margin_bottom),
        fixed_names.empty() ? nrw::Tr("(none)") : fixed_names, mm(fixed));
    if (lines < least) Fail(f.path, nrw::Tr("expected a page with room for lines; only %1", reason));
    // The page can lower max but not raise it. If 40 lines fit, a max of 50 becomes 40 and gets
    // the reason, while a max of 30 stays as declared. As lines is at least min here, max cannot
    // fall below min.
    if (!param.has_max || lines < param.max) {
      param.max = lines;
      param.max_reason = reason;
    }
    // Set after the test above, which has to see whether the file itself declared a max.
    param.has_max = true;
  }
}

void DefinitionReader::ReadObjects(const Json& root, ReportDefinition& def) const {
  const Json* objects = Find(root, "objects");
  if (objects == nullptr) return;
  if (!objects->is_array()) Fail("objects", nrw::Tr("expected an array"));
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
           nrw::Tr("expected a name not already used by %1", Item("objects", it->second)));
    }
    // An object is enabled unless the file says otherwise.
    object.enabled = Boolean(o, path, "enabled", true);
    object.caption = Text(o, path, "caption", std::string(), false);
    def.objects.push_back(std::move(object));
  }
}

// Compares with SameName, as FindParameter does, so a reference need not be checked for exact
// spelling here; what counts as the same name is decided in one place.
bool DefinitionReader::HasObject(const ReportDefinition& def,
                                 const std::string& name) const {
  for (const auto& o : def.objects) {
    if (report_detail::SameName(o.name, name)) return true;
  }
  return false;
}

// Reads one element against what def already holds: the page size for limits, the fonts and the
// objects for references. Those parts must therefore be complete before the sections are read.
ElementDef DefinitionReader::ReadElement(const Json& value, const std::string& path,
                                         const ReportDefinition& def) const {
  const Json& e = ObjectAt(value, path);
  // The same keys are accepted for all kinds, so an element may carry a key that its kind gives no
  // meaning to, such as "wrap" on a line.
  CheckKeys(e, path,
            {"kind", "x", "y", "w", "h", "value", "object", "font", "align", "wrap",
             "line_width", "format", "when", "color", "opacity", "angle", "background",
             "longest"});
  // The message below lists these names by hand, and the switch further down decides how "value"
  // is read. A new kind has to be entered in all three places.
  static const std::pair<const char*, ElementKind> kKinds[] = {
      {"text", ElementKind::Text},       {"variable", ElementKind::Variable},
      {"caption", ElementKind::Caption}, {"field", ElementKind::Field},
      {"line", ElementKind::Line},       {"box", ElementKind::Box},
      {"image", ElementKind::Image},     {"document", ElementKind::Document}};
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
    Fail(Member(path, "kind"),
         nrw::Tr("expected one of text, variable, caption, field, line, box, image, document"));
  }
  const Range across{0, def.page_width, "mm", N_("the page width")};
  const Range down{0, def.page_height, "mm", N_("the page height")};
  // Each value is held to the page on its own, not the sum of position and size. The vertical
  // limit is the page height too, because the height of the section is not known to this method.
  el.x = Number(e, path, "x", std::nullopt, across);
  el.y = Number(e, path, "y", std::nullopt, down);
  el.w = Number(e, path, "w", std::nullopt, across);
  el.h = Number(e, path, "h", std::nullopt, down);

  switch (el.kind) {
    case ElementKind::Text:
      // A text may be empty but has to be written; the names and templates below must not be
      // empty, and for a line or box the value may be missing.
      el.value = Text(e, path, "value", std::nullopt, false);
      break;
    case ElementKind::Variable:
    case ElementKind::Caption:
    case ElementKind::Field:
      el.value = Text(e, path, "value", std::nullopt, true);
      break;
    case ElementKind::Image:
      el.value = Text(e, path, "value", std::nullopt, true);
      // The empty name list admits any placeholder name, and a format may follow it, as in
      // "{name:format}".
      el.pieces = ReadTemplate(el.value, Member(path, "value"), {}, true);
      break;
    case ElementKind::Document:
      el.value = Text(e, path, "value", std::nullopt, true);
      // Placeholders are limited to kDocumentFacts and take no format, so "{page}/{pages}" passes
      // while "{page:00}" is a fault.
      el.pieces = ReadTemplate(el.value, Member(path, "value"), kDocumentFacts, false);
      break;
    case ElementKind::Line:
    case ElementKind::Box:
      el.value = Text(e, path, "value", std::string(), false);
      break;
  }
  if (el.kind == ElementKind::Caption && !HasObject(def, el.value)) {
    Fail(Member(path, "value"), nrw::Tr("expected the name of a declared object"));
  }

  // Leaving the key out means that the element belongs to no object; writing an empty name is a
  // fault.
  el.object = Text(e, path, "object", std::string(), true);
  if (!el.object.empty() && !HasObject(def, el.object)) {
    Fail(Member(path, "object"), nrw::Tr("expected the name of a declared object"));
  }

  if (const Json* font = Find(e, "font")) {
    std::vector<std::string> keys;
    for (const auto& f : def.fonts) keys.push_back(f.key);
    // The type is tested first, because get<std::string> throws the library's own exception for
    // other types. The test for an empty text is needed as well: FindFont answers an empty key
    // with the default font, so "font": "" would otherwise pass.
    if (!font->is_string() || def.FindFont(font->get<std::string>()) == nullptr ||
        font->get<std::string>().empty()) {
      Fail(Member(path, "font"), nrw::Tr("expected one of %1", JoinNames(keys)));
    }
    el.font = font->get<std::string>();
  }

  if (const Json* align = Find(e, "align")) {
    // Comparing a JSON value of another type with a text gives false, so a number or null runs
    // through to the message without a separate type check.
    if (*align == "left") {
      el.align = Align::Left;
    } else if (*align == "center") {
      el.align = Align::Center;
    } else if (*align == "right") {
      el.align = Align::Right;
    } else {
      Fail(Member(path, "align"), nrw::Tr("expected one of left, center, right"));
    }
  }
  el.wrap = Boolean(e, path, "wrap", false);
  el.line_width =
      Number(e, path, "line_width", el.line_width, {kMinLineWidth, kMaxLineWidth});
  el.format = Text(e, path, "format", std::string(), false);
  if (el.kind == ElementKind::Variable && !el.format.empty()) {
    bool usable = false;
    try {
      // Tries the pattern on a sample number, so that a bad one shows up on loading and not while
      // a report is printed. An exception and an empty result both count as unusable. The format
      // of other kinds is stored without this test.
      usable = !FormatFloat(el.format, 1234.5).empty();
    } catch (const std::exception&) {
    }
    if (!usable) Fail(Member(path, "format"), nrw::Tr("expected a number pattern such as #,##0.00"));
  }
  if (const Json* when = Find(e, "when")) el.when = ReadCondition(*when, Member(path, "when"));
  ReadLook(e, path, el);
  return el;
}

// Colour, opacity, angle, layer and the longest expected text.
void DefinitionReader::ReadLook(const Json& e, const std::string& path, ElementDef& el) const {
  if (const Json* color = Find(e, "color")) {
    // A value that is not a string becomes an empty text, which then fails the length test and
    // gets the same message as a malformed colour.
    const std::string text = color->is_string() ? color->get<std::string>() : std::string();
    bool hex = text.size() == 7 && text[0] == '#';
    // The loop ends at the first character that is not a hex digit. The cast matters because
    // isxdigit is undefined for negative values, which bytes above 127 can be in a plain char.
    for (size_t i = 1; hex && i < text.size(); ++i) hex = std::isxdigit(static_cast<unsigned char>(text[i]));
    if (!hex) Fail(Member(path, "color"), nrw::Tr("expected a colour \"#RRGGBB\""));
    // Six checked hex digits cannot make stoul throw and fit easily into 32 bits. "#FF8000"
    // becomes 0xFF8000, with red in the highest of the three bytes.
    el.color = static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
  }
  el.opacity = Number(e, path, "opacity", 1.0, {kMinOpacity, 1, N_("(1 opaque)")});
  el.angle = Number(e, path, "angle", 0.0, {-360, 360, N_("degrees")});
  el.background = Boolean(e, path, "background", false);
  el.longest = Text(e, path, "longest", std::string(), false);
}

Condition DefinitionReader::ReadCondition(const Json& value, const std::string& path) const {
  const Json& c = ObjectAt(value, path);
  CheckKeys(c, path, {"variable", "equals", "at_least"});
  Condition cond;
  cond.variable = Text(c, path, "variable", std::nullopt, true);
  const bool equals = Find(c, "equals") != nullptr;
  const bool at_least = Find(c, "at_least") != nullptr;
  // Equality of the two flags covers both faults at once: neither key given and both given. Past
  // this line exactly one is present.
  if (equals == at_least) Fail(path, nrw::Tr("expected one of \"equals\" (a text) or \"at_least\" (a number)"));
  if (equals) {
    cond.has_equals = true;
    // An empty text is allowed, so a condition can test for an empty variable.
    cond.equals = Text(c, path, "equals", std::nullopt, false);
  } else {
    cond.has_at_least = true;
    cond.at_least = Number(c, path, "at_least", std::nullopt, {-1e15, 1e15, ""});
  }
  return cond;
}

// Splits a template into literals and placeholders. names: the placeholders
// allowed (empty: any column name); formats: whether one may carry ":format".
TextTemplate DefinitionReader::ReadTemplate(const std::string& text, const std::string& path,
                                            const std::vector<std::string>& names,
                                            bool formats) const {
  // Walks the text once, gathering literal characters until a placeholder closes the run. "{copy}
  // of {{x}}" gives the placeholder "copy" and then the literal " of {x}". An empty text gives no
  // pieces.
  TextTemplate out;
  std::string literal;
  auto flush = [&] {
    // Empty runs are dropped, so two adjoining placeholders follow each other directly and no
    // piece is an empty literal.
    if (!literal.empty()) out.push_back({literal, false, std::string()});
    literal.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Doubled braces must be dealt with before the single ones, otherwise "{{" would open a
    // placeholder. The extra ++i steps over the second brace.
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      literal += c;
      ++i;
      continue;
    }
    if (c == '}') Fail(path, nrw::Tr("expected braces that pair up: '}' without '{' (write }} for a brace)"));
    if (c != '{') {
      literal += c;
      continue;
    }
    // Ends at the first closing brace, doubled or not, so neither a name nor a format can contain
    // one.
    const size_t close = text.find('}', i + 1);
    if (close == std::string::npos) {
      Fail(path, nrw::Tr("expected braces that pair up: '{' without '}' (write {{ for a brace)"));
    }
    std::string name = text.substr(i + 1, close - i - 1);
    std::string format;
    // The first colon separates name and format, and later ones belong to the format:
    // "{time:hh:mm}" gives "time" and "hh:mm". Where formats are not allowed, the colon alone is a
    // fault, even with nothing behind it.
    if (const size_t colon = name.find(':'); colon != std::string::npos) {
      format = name.substr(colon + 1);
      name.resize(colon);
      if (!formats) Fail(path, nrw::Tr("expected {name} without a format"));
    }
    // Catches "{}" and "{:0}", and also a brace left open before another one: "{a{b}" would give
    // the name "a{b".
    if (name.empty() || name.find('{') != std::string::npos) {
      Fail(path, nrw::Tr("expected a name between '{' and '}'"));
    }
    if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
      std::vector<std::string> braced;
      for (const std::string& n : names) braced.push_back("{" + n + "}");
      Fail(path, nrw::Tr("'{%1}': expected one of %2", name, JoinNames(braced)));
    }
    flush();
    out.push_back({name, true, format});
    // Continues at the closing brace, which the ++i of the loop then steps over.
    i = close;
  }
  flush();
  return out;
}

void DefinitionReader::ReadImageFolder(const Json& root, ReportDefinition& def) const {
  // The definition's own folder is the default and stays in place when "images" is missing or
  // empty.
  def.image_folder = folder_.lexically_normal().string();
  const std::string folder = Text(root, "", "images", std::string(), false);
  if (folder.empty()) return;
  const fs::path given(folder);
  // lexically_normal works on the text of the path without touching the disk, so whether the
  // folder exists is not tested here. "../img" beside a definition in "layouts" becomes "img".
  def.image_folder = (given.is_absolute() ? given : folder_ / given).lexically_normal().string();
}

// Belongs between ReadObjects, whose names it checks, and ReadSections, which asks whether
// documents were declared and may set counts_pages.
void DefinitionReader::ReadDocuments(const Json& root, ReportDefinition& def) const {
  const Json* documents = Find(root, "documents");
  if (documents == nullptr) return;
  const std::string path = "documents";
  ObjectAt(*documents, path);
  CheckKeys(*documents, path,
            {"continued_by", "key", "copy_labels", "outline", "title", "author", "subject"});
  DocumentsDef& d = def.documents;
  d.declared = true;
  d.continued_by = Text(*documents, path, "continued_by", std::nullopt, true);
  if (!HasObject(def, d.continued_by)) {
    Fail(Member(path, "continued_by"), nrw::Tr("expected the name of a declared object"));
  }
  d.key = Text(*documents, path, "key", std::string(), false);
  // Reads an optional array of templates. A missing key gives an empty list, and a fault is
  // reported with the index of the entry it is in.
  auto templates = [&](const char* key, const std::vector<std::string>& names, bool formats) {
    std::vector<TextTemplate> out;
    const Json* list = Find(*documents, key);
    if (list == nullptr) return out;
    const std::string lpath = Member(path, key);
    if (!list->is_array()) Fail(lpath, nrw::Tr("expected an array of texts"));
    for (size_t i = 0; i < list->size(); ++i) {
      if (!(*list)[i].is_string()) Fail(Item(lpath, i), nrw::Tr("expected a text"));
      out.push_back(ReadTemplate((*list)[i].get<std::string>(), Item(lpath, i), names, formats));
    }
    return out;
  };
  // Copy labels know the single placeholder {copy} and no formats, whereas outline entries may
  // name any column and format it.
  d.copy_labels = templates("copy_labels", {"copy"}, false);
  d.outline = templates("outline", {}, true);
  // A missing key is read as an empty text and so gives a template without pieces. Unlike the keys
  // of the same names at the top level, which are stored as plain text, these may hold
  // placeholders.
  auto one = [&](const char* key) {
    return ReadTemplate(Text(*documents, path, key, std::string(), false), Member(path, key), {},
                        true);
  };
  d.title = one("title");
  d.author = one("author");
  d.subject = one("subject");
}

// The array is required but may be empty. Page, fonts, objects and documents have to be in def
// already, because ReadElement and the checks below rely on them.
void DefinitionReader::ReadSections(const Json& root, ReportDefinition& def) const {
  const Json* sections = Find(root, "sections");
  if (sections == nullptr || !sections->is_array()) {
    Fail("sections", nrw::Tr("expected an array of sections"));
  }
  std::unordered_map<int, size_t> seen;
  for (size_t i = 0; i < sections->size(); ++i) {
    const std::string path = Item("sections", i);
    const Json& s = ObjectAt((*sections)[i], path);
    CheckKeys(s, path, {"number", "height", "elements"});
    SectionDef section;
    const Json* number = Find(s, "number");
    const std::string number_expected =
        nrw::Tr("expected an integer %1 to %2", kMinSection, kMaxSection);
    if (number == nullptr || !number->is_number_integer()) {
      Fail(Member(path, "number"), number_expected);
    }
    const int64_t n = number->get<int64_t>();
    // Done on the 64-bit value before the cast, so a large number cannot wrap round into the valid
    // span.
    if (n < kMinSection || n > kMaxSection) Fail(Member(path, "number"), number_expected);
    section.number = static_cast<int>(n);
    if (auto [it, fresh] = seen.emplace(section.number, i); !fresh) {
      Fail(Member(path, "number"),
           nrw::Tr("expected a section number not already used by %1",
                   Item("sections", it->second)));
    }
    // A height of 0 is valid here; ResolveFitsPage insists on more than that for line bands.
    section.height = Number(s, path, "height", std::nullopt,
                            {0, def.page_height, "mm", N_("the page height")});
    if (const Json* elements = Find(s, "elements")) {
      const std::string epath = Member(path, "elements");
      if (!elements->is_array()) Fail(epath, nrw::Tr("expected an array"));
      for (size_t j = 0; j < elements->size(); ++j) {
        section.elements.push_back(ReadElement((*elements)[j], Item(epath, j), def));
        const ElementDef& el = section.elements.back();
        if (el.kind != ElementKind::Document) continue;
        if (!def.documents.declared) {
          Fail(Member(Item(epath, j), "kind"),
               nrw::Tr("a document element needs the definition's \"documents\""));
        }
        for (const TemplatePiece& piece : el.pieces) {
          // A single {pages} in one document element switches this on for the whole definition.
          // The placeholder test keeps a literal "pages" in the text from doing so.
          if (piece.placeholder && piece.text == "pages") def.documents.counts_pages = true;
        }
      }
    }
    // The check with seen has ruled out a repeated number, so emplace inserts here and does not
    // silently drop a section.
    def.sections.emplace(section.number, std::move(section));
  }
}

std::shared_ptr<const ReportDefinition> DefinitionReader::Read(const std::string& text) {
  // Repeated here although LoadDefinition stops reading at the limit, because ParseDefinition also
  // takes text that did not come through LoadDefinition.
  if (text.size() > kMaxDefinitionBytes) {
    throw DefinitionError(
        nrw::Tr("%1: larger than %2 MB (%3 bytes), the most a report definition may hold", file_,
                kMaxDefinitionBytes / (1024 * 1024), kMaxDefinitionBytes));
  }
  if (const size_t at = TooDeep(text, kMaxDefinitionDepth); at != std::string::npos) {
    throw DefinitionError(nrw::Tr("%1: %2: arrays and objects nested deeper than %3 levels, the "
                                  "most a report definition may nest",
                                  file_, LineAndColumn(text, at), kMaxDefinitionDepth));
  }
  Json root;
  try {
    root = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // e.byte is the 1-based offset of the character that failed.
    const size_t end = e.byte == 0 ? 0 : std::min<size_t>(e.byte, text.size() + 1) - 1;
    std::string detail = e.what();
    // The library's text starts with its own identifier and position, up to the first ": ".
    // Cutting that off avoids giving the position twice, since LineAndColumn supplies it.
    if (auto p = detail.find(": "); p != std::string::npos) detail = detail.substr(p + 2);
    throw DefinitionError(
        nrw::Tr("%1: %2: invalid JSON: %3", file_, LineAndColumn(text, end), utf8::Valid(detail)));
  } catch (const Json::exception& e) {
    // A number too large for a double ("1e999") and the like.
    std::string detail = e.what();
    // These exceptions carry no byte offset, so the message names just the file. The bracketed
    // identifier in front is removed. The handler has to follow the one for parse_error, which is
    // derived from this type.
    if (auto p = detail.find("] "); p != std::string::npos) detail = detail.substr(p + 2);
    throw DefinitionError(nrw::Tr("%1: invalid JSON: %2", file_, utf8::Valid(detail)));
  }
  if (!root.is_object()) Fail("", nrw::Tr("expected an object"));
  CheckKeys(root, "", {"title", "author", "subject", "images", "page", "fonts", "parameters",
                       "objects", "documents", "sections"});

  auto def = std::make_shared<ReportDefinition>();
  def->file = file_;
  def->title = Text(root, "", "title", std::string(), false);
  def->author = Text(root, "", "author", std::string(), false);
  def->subject = Text(root, "", "subject", std::string(), false);
  // The order of the calls from here on follows their needs: page, fonts and objects come before
  // the sections that refer to them, objects before documents, documents before sections, and the
  // fits_page declarations last.
  ReadImageFolder(root, *def);
  ReadPage(root, *def);
  ReadFonts(root, *def);
  ReadParameters(root, *def);
  ReadObjects(root, *def);
  ReadDocuments(root, *def);
  ReadSections(root, *def);
  ResolveFitsPage(*def);
  // The definition is filled through a mutable pointer and handed out as const, so holders can
  // share it without changing it.
  return def;
}

}  // namespace

// Returns a pointer into the map of this definition, valid as long as the definition lives, or
// null for an undeclared number.
const SectionDef* ReportDefinition::FindSection(int number) const {
  auto it = sections.find(number);
  return it == sections.end() ? nullptr : &it->second;
}

// ReadParameters refuses repeated names, so the first match is the one wanted. Null means that no
// such parameter is declared.
const ParamDef* ReportDefinition::FindParameter(const std::string& name) const {
  for (const auto& p : parameters) {
    if (report_detail::SameName(p.name, name)) return &p;
  }
  return nullptr;
}

const char* ParamKindName(ParamKind kind) {
  // These are the spellings a definition uses for "kind", so changing one changes the file format.
  // Without a default label compilers can warn about a missing case; the return at the end serves
  // values outside the enumeration.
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
  // An empty key asks for the default font. Callers that must tell "none given" from a real key,
  // as ReadElement does, have to test for that themselves.
  const std::string& wanted = key.empty() ? default_font : key;
  for (const auto& f : fonts) {
    if (f.key == wanted) return &f;
  }
  return nullptr;
}

std::shared_ptr<const ReportDefinition> LoadDefinition(const std::string& path) {
  std::error_code ec;
  // Asked separately so that a missing file gets its own message and not the general one about
  // reading.
  if (!fs::exists(path, ec)) {
    throw DefinitionError(nrw::Tr("Report definition '%1' not found", path));
  }
  // One byte past the limit is enough to refuse the file: a huge file or a
  // device that never ends is not read into memory.
  std::ifstream in(path, std::ios::binary);
  std::string text;
  while (in && text.size() <= kMaxDefinitionBytes) {
    char buffer[64 * 1024];
    // Stops exactly one byte past the limit: with the text at the limit, want is 1. The loop
    // condition keeps the subtraction from wrapping below zero.
    const size_t want = std::min(sizeof buffer, kMaxDefinitionBytes + 1 - text.size());
    in.read(buffer, static_cast<std::streamsize>(want));
    // gcount tells how much really arrived, since the last read is usually shorter than asked for
    // and sets the fail bit along with end of file.
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  // Apart from a hard error, this catches a loop that ended neither at the end of the file nor
  // past the limit, for instance because the file could not be opened. An oversized text goes
  // through to Read, which reports the size.
  if (in.bad() || (!in.eof() && text.size() <= kMaxDefinitionBytes) ||
      fs::is_directory(path, ec)) {
    // A folder passes the test for existence above, so it is named as such here instead of by
    // whatever errno happens to hold.
    const int err = fs::is_directory(path, ec) ? EISDIR : errno;
    throw DefinitionError(
        nrw::Tr("Report definition '%1' cannot be read: %2", path, std::strerror(err)));
  }
  return ParseDefinition(text, path);
}

// The name is used in messages, is stored in the definition and gives the folder for relative
// fonts and images; this function does not open it. Throws DefinitionError for faults in the text.
std::shared_ptr<const ReportDefinition> ParseDefinition(const std::string& json,
                                                        const std::string& file) {
  return DefinitionReader(file).Read(json);
}

}  // namespace nrw

// The report definition: page, fonts, parameters, named objects and the
// numbered sections (bands) of positioned elements. Loaded from JSON
// (layouts/*.json) by LoadDefinition; immutable afterwards and shared by the
// report object and the renderers.
//
// Units are millimetres; an element's y is relative to the top of its band.
#pragma once

#include "nrw/export.h"
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nrw {

struct FontDef {
  std::string key;    // name the elements use ("normal", "bold", ...)
  std::string file;   // TrueType file; relative paths resolve against the
                      // definition's folder, then /usr/share/fonts
  double size = 9.0;  // points
};

enum class ElementKind { Text, Variable, Caption, Field, Line, Box };
enum class Align { Left, Center, Right };

struct ElementDef {
  ElementKind kind = ElementKind::Text;
  double x = 0, y = 0, w = 0, h = 0;
  // Text: the literal. Variable: the variable or parameter name. Caption:
  // the object whose caption is shown. Field: the main data set's column.
  std::string value;
  // Optional: the element shows only while this object is enabled. A
  // Caption element is always tied to its own object.
  std::string object;
  std::string font;           // FontDef key; empty: the page's default font
  Align align = Align::Left;
  bool wrap = false;          // a paragraph wrapped to w (declaration memo)
  double line_width = 0.3;    // Line and Box
  std::string format;         // Field: FormatDateTime pattern for dates
};

struct SectionDef {
  int number = 0;
  double height = 0;  // mm
  std::vector<ElementDef> elements;
};

struct ObjectDef {
  std::string name;
  bool enabled = true;
  std::string caption;
};

// What values a parameter takes, as the parameter screen offers them and the
// host checks them before printing. Text takes any value.
enum class ParamKind {
  Text,      // any text
  Integer,   // a whole number, within min and max when given
  Boolean,   // "0" (no) or "1" (yes)
  Choice,    // one of choices
  Date,      // dd/mm/yyyy or yyyy-mm-dd
  Interval,  // whole numbers and ranges: "1", "1-5", "1,3,7-9"; each within min and max
};

struct ParamChoice {
  std::string value;
  std::string meaning;  // shown beside the value ("2" = "por operadora")
};

struct ParamDef {
  std::string name;
  std::string default_value;
  std::string label;  // the parameter screen's caption
  ParamKind kind = ParamKind::Text;
  // An empty text is accepted (no bound, all, none) whatever the kind.
  bool optional = false;
  bool has_min = false, has_max = false;
  long long min = 0, max = 0;  // Integer and Interval
  std::vector<ParamChoice> choices;  // Choice, in file order
  // Integer: max was worked out from the page ("fits_page"): how many line
  // bands fit beside the bands every page carries. Explains the limit.
  std::string max_reason;
};

struct NRW_EXPORT ReportDefinition {
  std::string file;  // where it was loaded from
  std::string title;
  double page_width = 210, page_height = 297;  // A4
  double margin_left = 10, margin_top = 10, margin_right = 10,
         margin_bottom = 10;
  std::string default_font;
  std::vector<FontDef> fonts;
  std::vector<ParamDef> parameters;
  std::vector<ObjectDef> objects;
  std::map<int, SectionDef> sections;

  const SectionDef* FindSection(int number) const;
  // Without regard to ASCII case; null when not declared.
  const ParamDef* FindParameter(const std::string& name) const;
  const FontDef* FindFont(const std::string& key) const;  // "" -> default
};

// The name a definition file gives a kind ("integer", ...).
const char* ParamKindName(ParamKind kind);

// What a definition may hold. A file is read only up to kMaxDefinitionBytes
// and arrays and objects nest at most kMaxDefinitionDepth deep (the format
// itself needs five), so a hostile file cannot exhaust memory or the stack.
// Every length is checked against its range at load, so the renderers never
// see a value they cannot write.
inline constexpr size_t kMaxDefinitionBytes = 16u * 1024 * 1024;
inline constexpr int kMaxDefinitionDepth = 64;
inline constexpr double kMinPageLength = 10;    // mm, page width and height
inline constexpr double kMaxPageLength = 5000;  // mm, below PDF's 14 400 points
inline constexpr double kMinFontSize = 1;       // points
inline constexpr double kMaxFontSize = 500;
inline constexpr double kMinLineWidth = 0.01;   // mm
inline constexpr double kMaxLineWidth = 10;
// Margins: 0 to kMaxPageLength and leaving room on the page. Section heights,
// element y and h: 0 to the page height; element x and w: 0 to the page width.

// Loads and validates a definition. Raises DefinitionError with the file,
// the JSON path ("sections[2].elements[0].kind") and what was expected.
NRW_EXPORT std::shared_ptr<const ReportDefinition> LoadDefinition(const std::string& path);
// The same from JSON text; file is used in messages.
NRW_EXPORT std::shared_ptr<const ReportDefinition> ParseDefinition(const std::string& json,
                                                        const std::string& file);

}  // namespace nrw

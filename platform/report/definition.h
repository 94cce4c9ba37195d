// The report definition: page, fonts, parameters, named objects and the
// numbered sections (bands) of positioned elements. Loaded from JSON
// (layouts/*.json) by LoadDefinition; immutable afterwards and shared by the
// report object and the renderers.
//
// Units are millimetres; an element's y is relative to the top of its band.
#pragma once

#include "nrw/export.h"
#include <cstddef>
#include <cstdint>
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

enum class ElementKind { Text, Variable, Caption, Field, Line, Box, Image, Document };
enum class Align { Left, Center, Right };

// A text with placeholders in braces ("Parcela {SEQRECIBOFERIAS}"); "{{" and
// "}}" stand for the braces themselves. A placeholder may carry a format
// after a colon ("{DataInicialFerias:dd/mm/yyyy}"). What a placeholder names
// depends on where the template stands: a column of the main data set's
// current row (image files, the outline, document metadata) or a fact of
// the page's document ({page}, {pages}, {copy}, {copy_label}).
struct TemplatePiece {
  std::string text;          // the literal, or the placeholder's name
  bool placeholder = false;
  std::string format;        // after the colon; "" when none
};
using TextTemplate = std::vector<TemplatePiece>;

// Shows an element only while a variable or parameter holds a value: its
// text equals `equals`, or it reads as a number of at least `at_least`.
struct Condition {
  std::string variable;  // "" when the element has no condition
  bool has_equals = false;
  std::string equals;
  bool has_at_least = false;
  double at_least = 0;

  bool operator==(const Condition&) const = default;
};

struct ElementDef {
  ElementKind kind = ElementKind::Text;
  double x = 0, y = 0, w = 0, h = 0;
  // Text: the literal. Variable: the variable or parameter name. Caption:
  // the object whose caption is shown. Field: the main data set's column.
  // Image: the file name, a template of columns ("{CodigoEmpresa}"), found
  // in the definition's image folder (.png, .jpg or .jpeg tried in turn when
  // it has no extension). Document: a template of the document's facts
  // ("Página {page} de {pages}").
  std::string value;
  TextTemplate pieces;        // Image and Document: value parsed
  // Optional: the element shows only while this object is enabled. A
  // Caption element is always tied to its own object.
  std::string object;
  Condition when;             // optional: shows only while it holds
  std::string font;           // FontDef key; empty: the page's default font
  Align align = Align::Left;
  bool wrap = false;          // a paragraph wrapped to w (declaration memo)
  double line_width = 0.3;    // Line and Box
  // Field: FormatDateTime pattern for dates. Variable: FormatFloat pattern
  // ("#,##0.00") for a text that reads as a number in the run's locale (a
  // trailing "%" is kept); other texts show as they are.
  std::string format;
  uint32_t color = 0;         // text colour, 0xRRGGBB
  double opacity = 1;         // of the text, 0.05 to 1
  double angle = 0;           // degrees counter-clockwise about the centre
  bool background = false;    // drawn beneath everything else on its page
  std::string longest;        // the longest text expected (layout check)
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

// How the pages of a print group into documents (one receipt copy): a page
// whose last band shows the object continued_by enabled goes on into the next
// page; every other page is the last of its document. Documents in a row
// with the same text in column key are copies of one another.
struct DocumentsDef {
  bool declared = false;
  std::string continued_by;  // a declared object
  std::string key;           // a column; "" : every document is a copy 1
  // Document templates ({copy}); copy N shows entry N, copies past the list
  // the last entry.
  std::vector<TextTemplate> copy_labels;
  // Column templates, one per outline level (company, employee,
  // installment): every document that is not a further copy gets an
  // outline entry; consecutive entries with the same text share a parent.
  std::vector<TextTemplate> outline;
  // Column templates of the metadata of each document's own file.
  TextTemplate title, author, subject;
  // Derived: some element shows {pages}, so a document's pages are held
  // until its last one.
  bool counts_pages = false;
};

struct NRW_EXPORT ReportDefinition {
  std::string file;  // where it was loaded from
  std::string title;
  std::string author;   // document information of the whole print
  std::string subject;
  // Where image elements find their files: the definition's folder, or the
  // folder given as "images" (relative to it). The host may point it
  // elsewhere before printing.
  std::string image_folder;
  DocumentsDef documents;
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
inline constexpr double kMinOpacity = 0.05;
// A document held for its page count ({pages}) holds at most this many
// pages; a longer one stops the print.
inline constexpr int kMaxHeldPages = 500;
// Margins: 0 to kMaxPageLength and leaving room on the page. Section heights,
// element y and h: 0 to the page height; element x and w: 0 to the page width.

// Loads and validates a definition. Raises DefinitionError with the file,
// the JSON path ("sections[2].elements[0].kind") and what was expected.
NRW_EXPORT std::shared_ptr<const ReportDefinition> LoadDefinition(const std::string& path);
// The same from JSON text; file is used in messages.
NRW_EXPORT std::shared_ptr<const ReportDefinition> ParseDefinition(const std::string& json,
                                                        const std::string& file);

}  // namespace nrw

// Fonts of the renderers: a TrueType file opened once with FreeType (for
// cairo and the metrics the PDF font descriptor needs) and HarfBuzz (for
// shaping and subsetting), with a cache of shaped strings.
//
// Shaping uses the font's kerning (GPOS "kern", or the old "kern" table) but
// never ligatures or contextual alternates (liga, clig, dlig, calt off), so
// every glyph maps back to the characters typed and text extracts from a PDF
// as it was printed. Shaped results are in font units (size independent);
// callers scale by size / UnitsPerEm() to get PDF points.
//
// A Font is shared (std::shared_ptr): the layout that shapes with it and the
// sinks that embed or draw it keep it alive as long as they need it. Shape
// is not thread-safe (its cache and buffer are the font's): a thread that
// lays pages out opens fonts of its own. Everything else only reads and may
// be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/report/definition.h"

struct FT_FaceRec_;
struct FT_LibraryRec_;
struct hb_face_t;
struct hb_font_t;
struct hb_buffer_t;

namespace nrw::render {

// One glyph of a shaped string, in font units. cluster is the byte offset in
// the UTF-8 text of the first character the glyph stands for.
struct ShapedGlyph {
  uint32_t gid = 0;
  int32_t x_advance = 0;
  int32_t x_offset = 0;
  int32_t y_offset = 0;  // up, as in the font
  uint32_t cluster = 0;
};

struct ShapedText {
  std::vector<ShapedGlyph> glyphs;  // logical (left to right) order
  int64_t advance = 0;              // sum of the x advances
};

class Font : public std::enable_shared_from_this<Font> {
 public:
  // Opens a TrueType file. Raises ReportError naming the file and the cause
  // when it cannot be read or is not a font.
  static std::shared_ptr<Font> Open(const std::string& path);

  // Shaped strings a cache generation holds (see Shape) unless told.
  static constexpr size_t kCacheGeneration = 4096;

  // The same font for another thread to shape with: it shares the file's
  // faces (read-only, and loaded once) and has its own shaper, buffer and
  // cache, of cache_generation strings a generation (threads that share
  // the pages of a print share the memory of one cache between them).
  std::shared_ptr<Font> CopyForThread(size_t cache_generation = kCacheGeneration) const;
  struct Key {};  // only Open constructs
  Font(Key, std::string path);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& PostScriptName() const { return file_->postscript_name; }
  int UnitsPerEm() const { return file_->units_per_em; }

  // Line metrics in font units (ascender positive, descender negative).
  int Ascender() const { return file_->ascender; }
  int Descender() const { return file_->descender; }
  int CapHeight() const { return file_->cap_height; }
  double ItalicAngle() const { return file_->italic_angle; }
  // Font bounding box: xMin, yMin, xMax, yMax in font units.
  const int* BBox() const { return file_->bbox; }
  bool IsFixedPitch() const { return file_->fixed_pitch; }

  // The horizontal advance of a glyph in font units, as in the font's hmtx.
  int32_t Advance(uint32_t gid) const;

  // Shapes UTF-8 text (left to right). The result is cached: a repeated
  // string (labels printed on every page) is shaped once. The returned
  // object stays valid while the caller holds it.
  std::shared_ptr<const ShapedText> Shape(std::string_view utf8);

  // The faces for the sinks, shared with the copies; valid while the Font
  // lives.
  FT_FaceRec_* FtFace() const { return file_->ft_face; }
  hb_face_t* HbFace() const { return file_->hb_face; }

 private:
  std::shared_ptr<const ShapedText> ShapeUncached(std::string_view utf8);

  // What is read from the file once, shared (read-only) by the copies of a
  // font: its faces, name, metrics and glyph advances.
  struct File {
    FT_LibraryRec_* ft_library = nullptr;
    FT_FaceRec_* ft_face = nullptr;
    hb_face_t* hb_face = nullptr;
    std::string postscript_name;
    int units_per_em = 1000;
    unsigned glyph_count = 0;
    int ascender = 0, descender = 0, cap_height = 0;
    int bbox[4] = {0, 0, 0, 0};
    double italic_angle = 0;
    bool fixed_pitch = false;
    std::vector<int32_t> advances;  // by glyph id
    ~File();
  };

  // The shaper of this font object over the file's face.
  void StartShaper();

  std::string path_;
  std::shared_ptr<const File> file_;
  hb_font_t* hb_font_ = nullptr;
  hb_buffer_t* hb_buffer_ = nullptr;

  // Two generations of shaped strings: a lookup that misses the current one
  // but hits the previous one moves the entry forward; when the current one
  // is full it becomes the previous one. Repeated labels stay, one-off
  // values (names, amounts) age out, and memory stays bounded.
  // Looked up by string_view: a text already shaped costs no copy (for
  // speed: every band's texts are looked up on every page).
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Cache = std::unordered_map<std::string, std::shared_ptr<const ShapedText>, TextHash,
                                   std::equal_to<>>;
  Cache current_, previous_;
  size_t cache_generation_ = kCacheGeneration;
};

// A font of the definition at its size, under the key the elements use.
struct FontFace {
  std::string key;
  std::shared_ptr<Font> font;
  double size = 9.0;  // points
};

// The fonts of one report definition, each file opened once.
class FontSet {
 public:
  // Opens every font of the definition. Raises ReportError naming the font
  // key and file when a file cannot be found or read.
  explicit FontSet(const ReportDefinition& definition);

  // The same fonts for another thread to lay pages out with (see
  // Font::CopyForThread).
  FontSet CopyForThread(size_t cache_generation = Font::kCacheGeneration) const;

  // The font for an element's key; "" is the definition's default font.
  // Raises ReportError for a key the definition does not declare.
  const FontFace& Get(const std::string& key) const;

  // Where a font file of a definition is looked for: an absolute path as it
  // is; otherwise the definition's folder, /usr/share/fonts/truetype/dejavu,
  // /usr/share/fonts/truetype. Returns "" when none has it.
  static std::string ResolveFile(const std::string& file,
                                 const std::string& definition_file);

 private:
  FontSet() = default;

  std::vector<FontFace> faces_;
  std::string default_key_;
};

}  // namespace nrw::render

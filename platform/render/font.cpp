/*
 * Opens TrueType files with FreeType and HarfBuzz, shapes text with them and resolves the fonts a
 * report definition declares. Font::Open reads the faces, metrics and glyph advances into one File
 * record; CopyForThread shares that record, while StartShaper gives each Font a HarfBuzz font and
 * buffer of its own. Shape looks in a cache of two generations before ShapeUncached writes into
 * that buffer, so one Font must not shape on two threads at once. FontSet opens each resolved path
 * once and finds faces by key.
 */
#include "platform/render/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ERRORS_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::render {
namespace {


// Ligatures and contextual alternates off: one glyph per character typed.
const hb_feature_t* ShapingFeatures(unsigned* count) {
  // Built on the first call; the language makes this initialisation thread-safe, so fonts shaping
  // on several threads can share the array. The vector is not changed afterwards, which keeps the
  // returned pointer valid.
  static const auto features = [] {
    std::vector<hb_feature_t> f;
    for (const char* text : {"-liga", "-clig", "-dlig", "-calt"}) {
      hb_feature_t feature;
      // A length of -1 means a NUL-terminated string; the leading minus gives the feature the
      // value 0 over the whole text.
      hb_feature_from_string(text, -1, &feature);
      f.push_back(feature);
    }
    return f;
  }();
  *count = static_cast<unsigned>(features.size());
  return features.data();
}

// FreeType's own texts of its error codes (its library may be built without
// FT_Error_String), as its error header lists them.
#undef FTERRORS_H_
// With these macros defined, including the error header a second time expands to the initialiser
// of the table below. Its include guard has to be undefined first, because the header was already
// read above.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
const struct {
  int code;
  const char* text;
} kFreeTypeErrors[] =
#include FT_ERRORS_H

std::string FreeTypeError(FT_Error error) {
  const char* text = FT_Error_String(error);
  // FreeType's own string wins when there is one. Otherwise the first matching entry is taken, as
  // text is then no longer null, and the closing null entry is passed over.
  for (const auto& e : kFreeTypeErrors) {
    if (text == nullptr && e.text != nullptr && e.code == error) text = e.text;
  }
  const std::string what = text ? std::string(text) : nrw::Tr("unknown error");
  if (error == FT_Err_Unknown_File_Format)
    return nrw::Tr("%1 (not a font file) (FreeType error %2)", what, error);
  return nrw::Tr("%1 (FreeType error %2)", what, error);
}

}  // namespace

Font::Font(Key, std::string path) : path_(std::move(path)) {}

std::shared_ptr<Font> Font::Open(const std::string& path) {
  {
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
      throw ReportError(nrw::Tr("Cannot open font file '%1': %2", path, std::strerror(errno)));
    }
  }
  auto file = std::make_shared<File>();
  if (FT_Error e = FT_Init_FreeType(&file->ft_library)) {
    // Nulled so that ~File, run by the unwinding of this throw, does not release a library that
    // was not created.
    file->ft_library = nullptr;
    throw ReportError(nrw::Tr("Cannot open font file '%1': %2", path, FreeTypeError(e)));
  }
  if (FT_Error e = FT_New_Face(file->ft_library, path.c_str(), 0, &file->ft_face)) {
    // Nulled for ~File as above; the library was created and is still released there.
    file->ft_face = nullptr;
    throw ReportError(nrw::Tr("Cannot read font file '%1': %2", path, FreeTypeError(e)));
  }
  FT_Face face = file->ft_face;
  if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face) ||
      !FT_Get_Sfnt_Table(face, FT_SFNT_HEAD)) {
    throw ReportError(nrw::Tr("Font file '%1' is not a TrueType font", path));
  }
  FT_ULong glyf_length = 0;
  // With a null buffer and a length of 0 FreeType only stores the table's size, so this asks
  // whether glyf exists without loading it. An OpenType font with CFF outlines passes the SFNT
  // test above and is refused here.
  if (FT_Load_Sfnt_Table(face, FT_MAKE_TAG('g', 'l', 'y', 'f'), 0, nullptr, &glyf_length) != 0) {
    throw ReportError(nrw::Tr("Font file '%1' has no TrueType outlines (glyf table); only "
                              "TrueType fonts can be embedded",
                              path));
  }

  // Kept above 0, because the layout divides sizes by it.
  file->units_per_em = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  file->glyph_count = static_cast<unsigned>(face->num_glyphs);
  file->ascender = face->ascender;
  file->descender = face->descender;
  file->bbox[0] = static_cast<int>(face->bbox.xMin);
  file->bbox[1] = static_cast<int>(face->bbox.yMin);
  file->bbox[2] = static_cast<int>(face->bbox.xMax);
  file->bbox[3] = static_cast<int>(face->bbox.yMax);
  file->fixed_pitch = FT_IS_FIXED_WIDTH(face);
  // The ascender stands in when the OS/2 table is absent, is older than version 2, which
  // introduced sCapHeight, or gives no positive height.
  file->cap_height = file->ascender;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    if (os2->version >= 2 && os2->sCapHeight > 0) file->cap_height = os2->sCapHeight;
  }
  if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
    // italicAngle is 16.16 fixed point: -786432 / 65536 gives -12 degrees.
    file->italic_angle = static_cast<double>(post->italicAngle) / 65536.0;
  }
  const char* ps = FT_Get_Postscript_Name(face);
  std::string name = ps ? ps : std::filesystem::path(path).stem().string();
  // Works byte by byte: a two-byte UTF-8 letter becomes two dashes. Bytes above ASCII are caught
  // whether char is signed (negative, so below the blank) or unsigned (above '~').
  for (char& c : name) {
    // A PDF name without delimiters or blanks.
    if (c <= ' ' || c > '~' || std::strchr("()<>[]{}/%#", c)) c = '-';
  }
  file->postscript_name = name;

  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (!blob) throw ReportError(nrw::Tr("Cannot read font file '%1'", path));
  file->hb_face = hb_face_create(blob, 0);
  // The face holds its own reference to the blob, so the data lives on until the face is
  // destroyed.
  hb_blob_destroy(blob);

  auto font = std::make_shared<Font>(Key{}, path);
  // The Font sees the File through a pointer to const; the advances below are still written
  // through Open's own pointer, before the font is handed to anyone.
  font->file_ = file;
  font->StartShaper();
  // Every advance read now: Advance is then a plain read, safe from any
  // thread.
  file->advances.assign(file->glyph_count, 0);
  if (file->glyph_count > 0) {
    std::vector<hb_codepoint_t> gids(file->glyph_count);
    for (unsigned i = 0; i < file->glyph_count; ++i) gids[i] = i;
    hb_font_get_glyph_h_advances(font->hb_font_, file->glyph_count, gids.data(),
                                 sizeof(hb_codepoint_t), file->advances.data(),
                                 sizeof(int32_t));
  }
  return font;
}

void Font::StartShaper() {
  hb_font_ = hb_font_create(file_->hb_face);
  // A scale equal to the units per em makes HarfBuzz answer in font units: half an em in a font of
  // 2048 units is 1024 at whatever size the text is printed.
  hb_font_set_scale(hb_font_, file_->units_per_em, file_->units_per_em);
  hb_buffer_ = hb_buffer_create();
  // hb_buffer_create does not return null when memory runs out but an inert buffer, so success has
  // to be asked for.
  if (!hb_buffer_allocation_successful(hb_buffer_)) {
    throw ReportError(nrw::Tr("Cannot shape text with font '%1': out of memory", path_));
  }
}

Font::~Font() {
  if (hb_buffer_) hb_buffer_destroy(hb_buffer_);
  if (hb_font_) hb_font_destroy(hb_font_);
}

Font::File::~File() {
  // The face goes before its library, since FT_Done_FreeType also destroys the faces still open
  // and a later FT_Done_Face would use freed memory. This runs when the last Font sharing the file
  // is gone.
  if (hb_face) hb_face_destroy(hb_face);
  if (ft_face) FT_Done_Face(ft_face);
  if (ft_library) FT_Done_FreeType(ft_library);
}

std::shared_ptr<Font> Font::CopyForThread(size_t cache_generation) const {
  auto copy = std::make_shared<Font>(Key{}, path_);
  // A generation holds at least one string; at 1 the cache remembers the last two different
  // strings.
  copy->cache_generation_ = std::max<size_t>(cache_generation, 1);
  copy->file_ = file_;
  copy->StartShaper();
  return copy;
}

int32_t Font::Advance(uint32_t gid) const {
  const std::vector<int32_t>& advances = file_->advances;
  if (gid >= advances.size()) return hb_font_get_glyph_h_advance(hb_font_, gid);
  return advances[gid];
}

std::shared_ptr<const ShapedText> Font::Shape(std::string_view utf8) {
  if (auto it = current_.find(utf8); it != current_.end()) return it->second;
  std::shared_ptr<const ShapedText> shaped;
  if (auto it = previous_.find(utf8); it != previous_.end()) {
    shaped = it->second;
  } else {
    shaped = ShapeUncached(utf8);
  }
  // With 4096 strings a generation, the 4097th finds current_ full: the full map replaces
  // previous_, whose entries are dropped, and the string starts a new current_. At most 8192
  // entries are held. shaped already owns its result, so dropping previous_ cannot free it;
  // clear() is needed because a moved-from map is not guaranteed to be empty.
  if (current_.size() >= cache_generation_) {
    previous_ = std::move(current_);
    current_.clear();
  }
  current_.emplace(std::string(utf8), shaped);
  return shaped;
}

std::shared_ptr<const ShapedText> Font::ShapeUncached(std::string_view utf8) {
  hb_buffer_clear_contents(hb_buffer_);
  // Combining marks keep cluster values of their own at this level, and the values never decrease
  // along left-to-right text. MakeRun depends on that order to cut the text of a run.
  hb_buffer_set_cluster_level(hb_buffer_, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  hb_buffer_add_utf8(hb_buffer_, utf8.data(), static_cast<int>(utf8.size()), 0,
                     static_cast<int>(utf8.size()));
  hb_buffer_guess_segment_properties(hb_buffer_);
  // Receipts are left-to-right text; a right-to-left guess would reverse
  // the glyphs the layout places.
  hb_buffer_set_direction(hb_buffer_, HB_DIRECTION_LTR);
  unsigned feature_count = 0;
  const hb_feature_t* features = ShapingFeatures(&feature_count);
  hb_shape(hb_font_, hb_buffer_, features, feature_count);

  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(hb_buffer_, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(hb_buffer_, &count);
  auto shaped = std::make_shared<ShapedText>();
  shaped->glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    ShapedGlyph g;
    // After hb_shape this field holds a glyph id, no longer a Unicode character. Both arrays
    // belong to the buffer, so they are copied out before the next string reuses it.
    g.gid = info[i].codepoint;
    g.cluster = info[i].cluster;
    g.x_advance = pos[i].x_advance;
    g.x_offset = pos[i].x_offset;
    g.y_offset = pos[i].y_offset;
    shaped->advance += g.x_advance;
    shaped->glyphs.push_back(g);
  }
  return shaped;
}

// ------------------------------------------------------------------ FontSet

std::string FontSet::ResolveFile(const std::string& file, const std::string& definition_file) {
  namespace fs = std::filesystem;
  // With an error code a folder that cannot be examined counts as not having the file, instead of
  // raising a filesystem error.
  std::error_code ec;
  fs::path p(file);
  if (p.is_absolute()) return fs::is_regular_file(p, ec) ? file : std::string();
  std::vector<fs::path> folders;
  if (!definition_file.empty()) {
    fs::path parent = fs::path(definition_file).parent_path();
    folders.push_back(parent.empty() ? fs::path(".") : parent);
  }
  folders.emplace_back("/usr/share/fonts/truetype/dejavu");
  folders.emplace_back("/usr/share/fonts/truetype");
  for (const fs::path& folder : folders) {
    fs::path candidate = folder / p;
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return std::string();
}

FontSet::FontSet(const ReportDefinition& definition) {
  // Keyed by resolved path: two keys that name one file at 9 and 12 points become two faces
  // sharing one Font and its cache of shaped strings.
  std::unordered_map<std::string, std::shared_ptr<Font>> by_file;
  for (const FontDef& def : definition.fonts) {
    std::string path = ResolveFile(def.file, definition.file);
    if (path.empty()) {
      throw ReportError(nrw::Tr("Font '%1' of the report definition '%2': font file '%3' not found",
                                def.key, definition.file, def.file));
    }
    std::shared_ptr<Font>& font = by_file[path];
    if (!font) font = Font::Open(path);
    faces_.push_back(FontFace{def.key, font, def.size});
  }
  default_key_ = definition.default_font;
  if (default_key_.empty() && !faces_.empty()) default_key_ = faces_.front().key;
}

FontSet FontSet::CopyForThread(size_t cache_generation) const {
  FontSet copy;
  copy.default_key_ = default_key_;
  std::unordered_map<const Font*, std::shared_ptr<Font>> copies;  // a file once
  for (const FontFace& face : faces_) {
    std::shared_ptr<Font>& font = copies[face.font.get()];
    if (!font) font = face.font->CopyForThread(cache_generation);
    copy.faces_.push_back(FontFace{face.key, font, face.size});
  }
  return copy;
}

// The first face with the key wins if a definition declares it twice. The reference points into
// faces_, so it is valid only as long as this FontSet.
const FontFace& FontSet::Get(const std::string& key) const {
  const std::string& wanted = key.empty() ? default_key_ : key;
  for (const FontFace& face : faces_) {
    if (face.key == wanted) return face;
  }
  if (faces_.empty()) throw ReportError(nrw::Tr("The report definition declares no font"));
  throw ReportError(nrw::Tr("Font '%1' is not declared in the report definition", wanted));
}

}  // namespace nrw::render

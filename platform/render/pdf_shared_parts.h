// PdfSharedParts: what the PDF files of one print have in common, made once
// and reused by every writer that is given it (the split files: thousands of
// one- or two-page files that embed the same logo and fonts).
//
// Each part is exactly what a writer without it makes for itself, so a file
// has the same bytes with or without it:
//   - an image's compressed samples and soft mask, per image;
//   - a font's subset parts (subset tag, widths, compressed font program
//     and ToUnicode map), per font file and set of glyphs used with their
//     texts; the sets of the last kKeptFontBytes of parts are kept, the
//     least recently used dropped first;
//   - each font file's face prepared for subsetting (HarfBuzz's
//     preprocessing: its tables parsed for every subset at once, which
//     gives the same subsets); a prepared face serves one subset at a
//     time, so there are as many as subsets were made at once;
//   - the PDF/A output intent's profile, read and compressed once.
//
// Thread-safe: the writers of several files may use it at once. A font
// subset two writers ask for at the same moment is made once, the second
// waiting for the first (a writer on a worker thread whose tasks may run
// while they wait, OrderedWorkers::RunWaitingTask, writes another file
// meanwhile); an image or profile may be made twice (the same bytes), one
// is kept. It lives with the sink that made it (no process-wide state).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct hb_face_t;

namespace nrw::render {

class Font;
class Image;

// The parts of an embedded font subset that do not depend on the object
// numbers of the file.
struct PdfFontParts {
  std::string name;            // "ABCDEF+DejaVuSans"
  std::string widths;          // the W array of the CIDFont
  std::string program;         // the compressed subset (FontFile2)
  size_t program_length = 0;   // its uncompressed size (Length1)
  std::string to_unicode;      // the compressed ToUnicode map
};

// A PNG image's compressed samples and alpha (empty when opaque).
struct PdfImageParts {
  std::string samples;
  std::string alpha;
};

// The PDF/A output intent's profile as read (empty when it cannot be read)
// and compressed.
struct PdfIccParts {
  bool readable = false;
  std::string bytes;
  std::string packed;
};

class PdfSharedParts {
 public:
  // The bytes of font subset parts kept (a receipt's subsets are about ten
  // kilobytes each: thousands of sets).
  static constexpr size_t kKeptFontBytes = size_t{32} << 20;

  PdfSharedParts();
  ~PdfSharedParts();
  PdfSharedParts(const PdfSharedParts&) = delete;
  PdfSharedParts& operator=(const PdfSharedParts&) = delete;

  using FontMaker = std::function<PdfFontParts()>;
  using ImageMaker = std::function<PdfImageParts()>;
  using IccMaker = std::function<PdfIccParts()>;

  // The subset parts of font for glyphs (glyph id -> text it stands for);
  // make makes them when they are not kept yet. What make raises is raised.
  std::shared_ptr<const PdfFontParts> FontSubset(const Font& font,
                                                 const std::map<uint32_t, std::string>& glyphs,
                                                 const FontMaker& make);
  // The face of font's file prepared for subsetting, for the calling
  // thread alone until the FontSubset whose make calls this returns;
  // font's own face when it cannot be prepared. Valid while this object
  // lives.
  hb_face_t* SubsetFace(const Font& font);
  // The compressed parts of a PNG image.
  std::shared_ptr<const PdfImageParts> ImageData(const Image& image, const ImageMaker& make);
  // The output intent's profile of a path.
  std::shared_ptr<const PdfIccParts> Icc(const std::string& path, const IccMaker& make);

  // What was reused and what was made (for tests and measurements): a
  // part made twice at the same moment counts as made once and reused once,
  // and so does a subset waited for.
  struct Counts {
    size_t font_hits = 0, font_made = 0;
    size_t image_hits = 0, image_made = 0;
    size_t faces_prepared = 0;
  };
  Counts Used() const;

 private:
  struct FaceEntry;
  struct ImageEntry;

  mutable std::mutex mutex_;
  // Font subsets by key (file and glyphs), most recently used first.
  using FontList = std::list<std::pair<std::string, std::shared_ptr<const PdfFontParts>>>;
  FontList font_order_;
  size_t font_bytes_ = 0;
  std::unordered_map<std::string, FontList::iterator> fonts_;
  // Keys of the subsets being made, and the signal that one was.
  std::unordered_set<std::string> fonts_making_;
  std::condition_variable font_made_;
  // Every prepared face; by font file, those no subset is being made
  // from; by thread, those a thread's subset is being made from.
  std::vector<std::unique_ptr<FaceEntry>> faces_;
  std::unordered_map<std::string, std::vector<FaceEntry*>> free_faces_;
  std::map<std::thread::id, std::vector<std::pair<std::string, FaceEntry*>>> held_faces_;
  // Gives back the faces the calling thread holds.
  void ReleaseFaces();
  std::map<const Image*, std::unique_ptr<ImageEntry>> images_;
  std::unordered_map<std::string, std::shared_ptr<const PdfIccParts>> icc_;
  Counts counts_;
};

}  // namespace nrw::render

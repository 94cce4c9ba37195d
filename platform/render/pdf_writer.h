// PdfWriter: our streaming PDF writer for display-list pages.
//
// Each page is written as soon as it is added (a Flate-compressed content
// stream and the page object), so memory does not grow with the number of
// pages beyond a few bytes per object and per outline entry (see
// pdf_bookkeeping.h). Finish writes what only the end knows: the fonts, the
// page tree, the document information, the cross-reference table and the
// trailer.
//
// Images are embedded once per file, before their first page, as image
// XObjects shared by every page that shows them: a JPEG as it is (DCT), a
// PNG as Flate-compressed samples with its alpha as a soft mask. The first
// page of a document with an outline entry (DocumentStart) adds it to the
// document outline (bookmarks), nested by level, written at the end.
//
// Fonts are embedded at the end as TrueType subsets made with HarfBuzz's
// subsetter, glyph ids kept (so the content streams can use them as they
// are), each as a Type0 font with Identity-H encoding over a CIDFontType2
// with its glyph widths (W) and a ToUnicode map built from the text of the
// runs, so text extracts as it was printed, accents included.
//
// The output is deterministic: the creation date is SOURCE_DATE_EPOCH
// (seconds since 1970, UTC) when that variable holds a whole number, else
// the time the writer was created; the file identifier is a hash of the
// bytes written. The same pages give the same bytes.
//
// Page streams are compressed on worker threads while the caller builds the
// next page; pages are written to the file in the order they were added, so
// the bytes are the same whatever the number of workers. At most a few pages
// per worker wait in memory. A page laid out on another thread can have its
// stream built and compressed there (Prepare), with the names its fonts,
// images and graphics states already have; the writer then only writes it.
//
// The file is written through OutputFile: under a temporary name beside the
// target, renamed onto it by Commit; Abort, or destruction before Commit,
// deletes it. Errors raise ReportError naming the target file and the cause.
//
// Writers of many small files of one print may share a PdfSharedParts: the
// parts they have in common (font subsets, images, the output intent) are
// then made once; the bytes of each file stay the same.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/ordered_workers.h"
#include "platform/render/pdf_bookkeeping.h"
#include "platform/render/display_list.h"
#include "platform/render/image.h"
#include "platform/core/output_file.h"

struct hb_face_t;

namespace nrw::render {

class PdfSharedParts;
struct PdfFontParts;

// Where Debian's icc-profiles-free puts the sRGB profile.
inline constexpr const char* kDefaultIccProfile = "/usr/share/color/icc/sRGB.icc";

struct PdfOptions {
  // PDF/A-2b: XMP metadata, an sRGB output intent (the ICC profile read
  // from icc_profile), and no page may show a glyph the font lacks (.notdef).
  bool pdfa = false;
  std::string icc_profile = kDefaultIccProfile;
};

struct PdfInfo {
  std::string title;
  std::string author;   // left out when empty
  std::string subject;  // left out when empty
  std::string creator = "nrw-report";
  std::string producer = "nrw-report PDF writer";
  PdfOptions options;
};

// The creation time a writer uses: SOURCE_DATE_EPOCH when set to a whole
// number of seconds, otherwise now.
std::time_t PdfCreationTime();

class PdfWriter {
 public:
  // Creates the temporary file and writes the header. Raises ReportError
  // when the file cannot be created. workers: threads that compress page
  // streams; 0 compresses on the caller's thread (for small files, where
  // starting threads costs more than it saves). They start at the first
  // page. shared: parts reused with other files (null: none).
  PdfWriter(const std::string& target, PdfInfo info,
            int workers = core::OrderedWorkers::DefaultThreads(),
            std::shared_ptr<PdfSharedParts> shared = nullptr);
  // The same into a file the caller made.
  PdfWriter(OutputFile file, PdfInfo info, int workers, std::shared_ptr<PdfSharedParts> shared);
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // Writes one page (or hands its stream to a worker, to be written once
  // the pages before it are). The fonts of its runs must stay alive until
  // Finish (the writer holds a reference to each font it meets). An error
  // of a worker raises here or in Finish.
  void AddPage(const DisplayPage& page);
  // The same for a page the writer may keep until it is written: its
  // content stream is then built on a worker too, and the caller's thread
  // only gives it its fonts, images and objects, in page order.
  void AddPage(const std::shared_ptr<const DisplayPage>& page);

  // A page's content stream made ahead of its turn by Prepare, and the
  // glyphs its runs use (the fonts' maps take them in page order).
  struct PreparedPage {
    struct FontGlyphs {
      const Font* font = nullptr;
      // Each glyph of the font the page shows, once, with the first text
      // it stands for on the page ("" when none).
      std::vector<std::pair<uint32_t, std::string>> glyphs;
    };
    std::string packed;  // the compressed content stream
    std::vector<FontGlyphs> fonts;
    double width = 0, height = 0;  // of the page, points
    DocumentPosition document;     // the page's
  };
  // Builds and compresses a page's content stream on the thread that made
  // the page (so its display list is read where it was written), while the
  // writer goes on with earlier pages: on any thread, at the same time as
  // the writer's other calls; worker (0 to 63) names the caller's own zlib
  // stream, used by one thread at a time. It uses the names the writer had
  // given its fonts, images and graphics states by then (a name, once
  // given, never changes), so the bytes are those AddPage makes. False
  // when the page uses one without a name yet, or (PDF/A) shows a missing
  // glyph: AddPage then does all the work.
  bool Prepare(const DisplayPage& page, int worker, PreparedPage& out) const;
  // AddPage of a page Prepare made ready (the page itself is not needed).
  void AddPage(PreparedPage& prepared);

  // Writes fonts, page tree, information, cross-reference table and
  // trailer and closes the file, still under its temporary name.
  // Idempotent.
  void Finish();
  // Finish, then rename onto the target.
  void Commit();
  // The steps of Commit (see OutputFile): Finish and Install, then Settle
  // or Revert.
  void Install();
  bool Revert() noexcept { return file_.Revert(); }
  void Settle() noexcept { file_.Settle(); }
  // Deletes the temporary file. Never throws.
  void Abort() noexcept;
  // Finish leaves the sync to the caller (see OutputFile::DeferSync).
  void DeferSync() noexcept { file_.DeferSync(); }
  // Finish, then hands the finished file (still under its temporary name)
  // to the caller, who installs or aborts it: a caller that keeps
  // thousands of files until they are installed together keeps just
  // them. The writer is done then.
  OutputFile TakeFile() {
    Finish();
    return std::move(file_);
  }

  // The document information, until Finish writes it.
  void SetTitle(const std::string& title) { info_.title = title; }
  void SetAuthor(const std::string& author) { info_.author = author; }
  void SetSubject(const std::string& subject) { info_.subject = subject; }

  int PageCount() const { return page_count_; }
  const std::string& Target() const { return file_.Target(); }
  const std::string& TempPath() const { return file_.TempPath(); }

 private:
  struct FontState;
  class Deflater;
  struct PendingPage;
  struct PageNames;
  struct ImageState;
  struct Names;
  struct Preparer;
  struct KnownGlyphs;

  int NewObject();
  void BeginObject(int number);
  void Emit(std::string_view bytes);
  void EmitStream(int number, const std::string& dictionary_extra, const std::string& data);
  void EmitPacked(int number, const std::string& dictionary_extra, const std::string& packed);
  void EmitPage(PendingPage& page);
  // Writes the compressed pages in page order: those done (waiting while
  // too many are outstanding), or (wait) all of them.
  void Drain(bool wait);
  FontState& FontFor(const Font* font);
  void WriteFont(FontState& state);
  PdfFontParts MakeFontParts(const FontState& state, hb_face_t* face);
  // The page's resources, in page order: its fonts (with the glyphs and
  // texts its runs use), images and graphics states, into the names its
  // content stream uses. Raises for a missing glyph in a PDF/A file.
  void NotePage(const DisplayPage& page, PendingPage& pending);
  std::shared_ptr<PendingPage> SparePage();
  void NumberPage(PendingPage& pending, const DocumentPosition& doc, double width, double height);
  void NoteRuns(const std::vector<GlyphRun>& runs, PageNames& names, bool background);
  // The page of AddPage, its content stream built here or (source given) on
  // a worker.
  void AddPage(const DisplayPage& page, std::shared_ptr<const DisplayPage> source);
  // The resource name of an image; a new one is written before page.
  const std::string& ImageFor(const std::shared_ptr<const Image>& image, PendingPage& page);
  void WriteImage(const ImageState& state);
  const std::string& OpacityState(double opacity);
  void AddOutline(const std::vector<std::string>& path, int page_object);
  int WriteOutline();        // object of the outline root; 0 when none
  void WritePdfaParts(int& metadata, int& intent_profile);
  // Emit of one piece of a write that the file identifier counts as one.
  void EmitPiece(std::string_view bytes);
  void EndPieces(uint64_t total);
  void Release() noexcept;  // drops what only an open file needs
  // Gives Prepare the names given so far, when new ones were given.
  void PublishNames();
  void MergeGlyphs(const PreparedPage& prepared);

  OutputFile file_;
  PdfInfo info_;
  std::shared_ptr<PdfSharedParts> shared_;
  std::string icc_packed_;  // PDF/A: the profile compressed, when shared
  std::time_t created_ = 0;
  PdfObjectOffsets offsets_;  // by object number; 0: not written yet
  PdfPageObjects page_objects_;
  int page_count_ = 0;
  std::vector<std::unique_ptr<FontState>> fonts_;
  std::unique_ptr<Deflater> deflater_;
  int workers_ = 0;
  std::unique_ptr<core::OrderedWorkers> compressor_;
  std::vector<std::unique_ptr<Deflater>> worker_deflaters_;
  std::vector<std::shared_ptr<PendingPage>> spare_;  // written, to be reused
  std::unordered_map<const Font*, FontState*> font_index_;
  std::vector<std::unique_ptr<ImageState>> images_;
  std::map<double, std::string> opacities_;  // opacity -> ExtGState resource
  PdfOutline outline_;
  std::string icc_;                          // PDF/A: the output intent's profile
  uint64_t hash_a_ = 0, hash_b_ = 0;
  bool finished_ = false;
  // What Prepare reads: the names given (replaced whole when one is
  // added) and a zlib stream per worker; guarded by prepare_mutex_.
  mutable std::mutex prepare_mutex_;
  std::shared_ptr<const Names> names_;
  mutable std::vector<std::shared_ptr<Preparer>> preparers_;
  bool names_changed_ = false;  // a name given since the last PublishNames
};

}  // namespace nrw::render

// SplitPdfSink: one PDF file per document of a print (per receipt), so each
// can be handed over on its own.
//
// What a document is and how its file is named is the caller's (SplitNaming):
// a document starts with its first band (a section number). When such a band
// arrives, the sink asks name_of for the file name of the main data set's
// current row at that moment. A page goes to the file of the document whose
// first band is the first on the page; a page without one (or one naming the
// same file: a continuation page, another copy) stays in the current file; a
// page before any first band goes to lone_name. A name met again in the same
// print gets "-2", "-3"... before its suffix.
//
// Each file is written under a temporary name in dir, every one complete
// after Finish; Commit renames all of them together, Abort (or destruction
// before Commit) deletes all of them. A dir that does not exist yet is
// staged instead (OutputFolder): the files are written under their final
// names into a hidden folder beside it, which Commit renames onto dir at
// once, and which Abort removes. A file is not
// synced on its own: Install syncs the file system of the folder once
// before the first rename (a failure then leaves the folder as it was) and
// the folder after the last, so the files are on the disk when Commit
// returns. The folder holds the documents of one print: Commit removes the
// files an earlier print wrote there that this one did not, among the names with the
// naming's prefix and suffix (see OutputFolder; no other file is touched).
// Each file's title, author and subject are those of the first document it
// holds (DocumentStart) where the definition gives them, otherwise the
// definition's; its outline has that document's entry.
// Errors raise ReportError naming the file; name_of raises what it raises.
//
// The files are written on worker threads while the print goes on (a file
// is handed to them once its last page is known), and the parts the files
// have in common, the logo and the font subsets of equal sets of glyphs,
// are made once (PdfSharedParts). Each file has the same bytes however many
// workers write and whether or not its parts are reused. An error of a
// worker (a file that cannot be written) raises from a later OnPage or
// from Finish.
#pragma once

#include "nrw/export.h"
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nrw/data_set.h"
#include "platform/core/ordered_workers.h"
#include "platform/render/display_list_sink.h"
#include "platform/render/output_folder.h"
#include "platform/render/pdf_writer.h"

namespace nrw::render {

struct SplitNaming {
  int first_band = 0;       // the section a document starts with
  std::string prefix;       // every name name_of gives starts with it...
  std::string suffix;       // ...and ends with it (".pdf")
  std::function<std::string(TDataSet& row)> name_of;
  std::string lone_name;    // pages before any first band
  bool shared_folder = false;  // other prints write the folder at once (OutputFolder)
};

class PdfSharedParts;

// How a SplitPdfSink writes its files: on worker threads (0: on the
// caller's thread, as the pages come), reusing the parts the files share
// (reuse_parts false: each file makes its own; the same bytes, slower).
struct NRW_EXPORT SplitWriting {
  // The workers a print uses: one less than the processors, at most 8.
  static int DefaultWorkers();
  int workers = DefaultWorkers();
  bool reuse_parts = true;
  // A folder not there yet is staged (see above); false: made at once.
  bool stage_when_missing = true;
};

class NRW_EXPORT SplitPdfSink : public DisplayListSink {
 public:
  // main is not owned and must outlive the sink. definition (its title is
  // each file's title) may be null when the sink is fed by a MultiSink.
  SplitPdfSink(const std::string& dir, std::shared_ptr<const ReportDefinition> definition,
               TDataSet* main, SplitNaming naming, PdfOptions options = PdfOptions(),
               SplitWriting writing = SplitWriting());
  ~SplitPdfSink() override;

  void OnBand(const SectionSnapshot& band) override;
  void OnPage(const DisplayPage& page) override;
  void OnSharedPage(const std::shared_ptr<const DisplayPage>& page) override;
  void Finish() override;
  void Install() override;
  std::vector<std::string> Revert() noexcept override;
  void Settle() noexcept override;
  void Abort() override;

  // Where the files are written until Commit (see OutputFolder::WriteDir).
  const std::string& WriteDir() const { return folder_.WriteDir(); }
  // The files of the print so far (final names, in order).
  const std::vector<std::string>& Files() const { return names_; }
  // The parts reused among the files (null when they are not).
  const PdfSharedParts* SharedParts() const { return shared_.get(); }

 protected:
  void OnDefinition(const ReportDefinition& definition) override;

 private:
  TDataSet* main_;  // checked before the folder is made
  SplitNaming naming_;
  OutputFolder folder_;
  PdfInfo info_;
  std::string current_key_;
  // Key of the first header of each page not yet drawn (the bands of a
  // later page may arrive before an earlier page is drawn).
  std::map<int, std::string> page_keys_;
  struct FileTask;
  // The file of page, started when page starts a new one.
  void Route(const DisplayPage& page);
  // Hands the current file to the workers (or finishes it).
  void Close();
  // Takes back the files the workers have written: those done (waiting
  // while too many are outstanding), or (wait) all of them.
  void Collect(bool wait);
  void StopWorkers() noexcept;

  SplitWriting writing_;
  std::shared_ptr<PdfSharedParts> shared_;
  std::unique_ptr<core::OrderedWorkers> workers_;
  // Every file started, in order; the last one is the current file while
  // open_ (its pages still coming).
  std::vector<std::shared_ptr<FileTask>> files_;
  bool open_ = false;
  std::vector<std::string> names_;
  std::map<std::string, int> name_uses_;
};

}  // namespace nrw::render

// PngSink: one PNG preview per page, drawn with cairo from the display list.
//
// Page P goes to "<dir>/page-PPPP.png" (four digits at least: page-0001.png)
// at dpi dots per inch, drawn by a PageRaster (its size in pixels and the
// drawing are described there) and encoded by a PngEncoder: a page with no
// colour becomes an 8-bit grey PNG, any other 8-bit RGB, either decoding to
// exactly the pixels drawn.
//
// With workers, pages are drawn and encoded on that many threads while the
// print goes on; they are still written in page order under the same names,
// and the bytes of every file are the same whatever the number of workers.
// A page that fails to draw raises its error from a later OnPage or from
// Finish; the sink is then aborted as any other.
//
// Each page is written under a temporary name; Commit renames them all,
// Abort (or destruction before Commit) deletes them. The folder is created
// when missing, and holds the pages of one print: Commit removes the pages
// an earlier print wrote there that this one did not (see OutputFolder; no
// other file is touched). Errors raise ReportError naming the file or folder.
#pragma once

#include "nrw/export.h"
#include <memory>
#include <string>
#include <vector>

#include "platform/render/display_list_sink.h"
#include "platform/core/output_file.h"
#include "platform/render/output_folder.h"

namespace nrw::core {
class OrderedWorkers;
}

namespace nrw::render {

class NRW_EXPORT PngSink : public DisplayListSink {
 public:
  static constexpr double kDefaultDpi = 150;

  // definition may be null when the sink is fed by a MultiSink. dpi must be
  // between 10 and 1200 (ReportError otherwise). workers: threads that draw
  // and encode the pages (0: on the caller's thread, each page as it ends).
  PngSink(const std::string& dir, std::shared_ptr<const ReportDefinition> definition,
          double dpi = kDefaultDpi, int workers = 0);
  ~PngSink() override;

  // The workers a print draws its previews with: one less than the
  // processors, at most kMaxWorkers; 0 on a single processor.
  static constexpr int kMaxWorkers = 8;
  static int DefaultWorkers();

  void OnPage(const DisplayPage& page) override;
  void OnSharedPage(const std::shared_ptr<const DisplayPage>& page) override;
  void Finish() override;
  void Install() override;
  std::vector<std::string> Revert() noexcept override;
  void Settle() noexcept override;
  void Abort() override;

  // "page-0001.png" for page 1.
  static std::string FileName(int page);
  // The files written so far (their final names).
  std::vector<std::string> Files() const;

 private:
  struct Worker;
  struct PageTask;
  // Hands a page to the workers.
  void Submit(std::shared_ptr<const DisplayPage> page);
  // Writes the pages drawn: those done (waiting while too many are
  // outstanding), or (wait) all of them.
  void Collect(bool wait);
  void Write(const std::string& path, const std::string& png);

  double dpi_;  // checked before the folder is made
  OutputFolder folder_;
  std::vector<OutputFile> files_;
  std::vector<std::unique_ptr<Worker>> workers_;  // one, drawing on the caller's thread, without a pool
  std::unique_ptr<core::OrderedWorkers> pool_;     // stopped before workers_ goes
  int pages_ = 0;
};

}  // namespace nrw::render

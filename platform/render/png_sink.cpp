/*
 * Turns display pages into PNG files, either at once on the caller's thread or through a pool.
 * With a pool, a page becomes a task that holds what its drawing needs; a worker draws and encodes
 * it, and the caller's thread collects the results and writes the files. Closed files wait in a
 * list until Install puts them in place together; Revert, Settle and Abort then act on that same
 * list.
 */
#include "platform/render/png_sink.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/ordered_workers.h"
#include "platform/render/font.h"
#include "platform/render/page_raster.h"
#include "platform/render/png_encoder.h"

namespace nrw::render {
namespace {

double CheckedDpi(double dpi) {
  if (!(dpi >= 10 && dpi <= 1200)) {
    throw ReportError(
        nrw::Tr("PNG resolution %1 dpi is out of range (10 to 1200)", static_cast<int>(dpi)));
  }
  return dpi;
}

// The fonts a page's runs draw with, kept alive until it is drawn.
std::vector<std::shared_ptr<const Font>> FontsOf(const DisplayPage& page) {
  std::vector<std::shared_ptr<const Font>> fonts;
  auto add = [&fonts](const std::vector<GlyphRun>& runs) {
    for (const GlyphRun& run : runs) {
      if (!run.font) continue;
      const bool known = std::any_of(fonts.begin(), fonts.end(),
                                     [&run](const auto& f) { return f.get() == run.font; });
      // The run holds a plain pointer; shared_from_this turns it into ownership, so the font must
      // already be held by a shared_ptr.
      if (!known) fonts.push_back(run.font->shared_from_this());
    }
  };
  add(page.background);
  add(page.runs);
  return fonts;
}

}  // namespace

// What one thread draws and encodes with.
struct PngSink::Worker {
  explicit Worker(double dpi) : raster(dpi) {}
  PageRaster raster;
  PngEncoder encoder;

  void Draw(const DisplayPage& page, const std::string& path, std::string& png) {
    raster.Draw(page, path);
    // Copied out, because the encoder's buffer is overwritten by the next page this worker
    // encodes, perhaps before this one is written.
    png = encoder.Encode(raster.Data(), raster.Width(), raster.Height(), raster.Stride());
  }
};

// One page for the workers: drawn and encoded there, written in page order
// by the sink.
struct PngSink::PageTask : core::OrderedWorkers::Task {
  std::vector<std::unique_ptr<Worker>>* workers = nullptr;
  std::shared_ptr<const DisplayPage> page;
  std::vector<std::shared_ptr<const Font>> fonts;
  std::string path;
  std::string png;

  void Run(int worker) override {
    (*workers)[static_cast<size_t>(worker)]->Draw(*page, path, png);
    // A finished task may wait for its turn to be written; from here on it holds only the PNG
    // bytes and its path.
    page.reset();
    fonts.clear();
  }
};

PngSink::PngSink(const std::string& dir, std::shared_ptr<const ReportDefinition> definition,
                 double dpi, int workers)
    : DisplayListSink(std::move(definition)),
      dpi_(CheckedDpi(dpi)),
      folder_(dir, "png", "page-", ".png") {
  const int threads = std::clamp(workers, 0, 64);
  // One Worker per thread, as Run picks it by thread index. With 0 threads there is still one, for
  // OnPage to draw with; a request for 100 is cut to 64.
  for (int i = 0; i < std::max(threads, 1); ++i) workers_.push_back(std::make_unique<Worker>(dpi_));
  if (threads > 0) pool_ = std::make_unique<core::OrderedWorkers>(threads);
}

PngSink::~PngSink() { Abort(); }

int PngSink::DefaultWorkers() {
  const unsigned processors = std::thread::hardware_concurrency();
  // Also covers 0, which the library returns when the count is unknown and which would wrap in the
  // subtraction below. 4 processors give 3 workers, 16 give 8.
  if (processors <= 1) return 0;
  return static_cast<int>(std::min<unsigned>(processors - 1, kMaxWorkers));
}

std::string PngSink::FileName(int page) {
  char buffer[32];
  // Four digits is a minimum: page 12345 becomes page-12345.png.
  std::snprintf(buffer, sizeof buffer, "page-%04d.png", page);
  return buffer;
}

std::vector<std::string> PngSink::Files() const {
  std::vector<std::string> out;
  for (const OutputFile& f : files_) out.push_back(f.Target());
  return out;
}

void PngSink::OnPage(const DisplayPage& page) {
  if (!pool_) {
    ++pages_;
    // The page's own number wins; without one the running count is used, so a third page numbered
    // 0 becomes page-0003.png.
    const int number = page.number > 0 ? page.number : pages_;
    const std::string path = folder_.PathOf(FileName(number));
    std::string png;
    workers_.front()->Draw(page, path, png);
    Write(path, png);
    return;
  }
  // The page is valid during the call only: the workers draw a copy.
  Submit(std::make_shared<DisplayPage>(page));
}

void PngSink::OnSharedPage(const std::shared_ptr<const DisplayPage>& page) {
  if (!pool_) {
    OnPage(*page);
    return;
  }
  Submit(page);
}

void PngSink::Submit(std::shared_ptr<const DisplayPage> page) {
  ++pages_;
  const int number = page->number > 0 ? page->number : pages_;
  auto task = std::make_shared<PageTask>();
  task->path = folder_.PathOf(FileName(number));
  // A page too large fails here, at its own page.
  PageRaster::CheckSize(*page, dpi_, task->path);
  task->workers = &workers_;
  // The fonts must be gathered before page is moved into the task on the next line.
  task->fonts = FontsOf(*page);
  task->page = std::move(page);
  pool_->Submit(std::move(task));
  Collect(false);
}

void PngSink::Collect(bool wait) {
  if (!pool_) return;
  // Bounds the pages held in memory: with 4 workers, a ninth outstanding page makes the caller
  // wait until no more than 8 are left.
  const size_t limit = 2 * workers_.size();
  while (auto done = pool_->Next(wait || pool_->Outstanding() > limit)) {
    // The cast holds because Submit hands the pool nothing but PageTasks.
    auto& task = static_cast<PageTask&>(*done);
    Write(task.path, task.png);
  }
}

// Runs on the caller's thread with or without a pool, so files_ needs no lock. The closed file is
// kept for Install, Revert or Abort.
void PngSink::Write(const std::string& path, const std::string& png) {
  OutputFile file(path);
  file.Write(png.data(), png.size());
  file.Close();
  files_.push_back(std::move(file));
}

void PngSink::Finish() { Collect(true); }

void PngSink::Install() {
  // Pages still with the workers must be written first, or their names would be absent from the
  // list given to the folder.
  Collect(true);
  std::vector<std::string> names;
  for (const OutputFile& f : files_) {
    names.push_back(std::filesystem::path(f.Target()).filename().string());
  }
  folder_.Install(names, [this] {
    for (OutputFile& f : files_) f.Install();
  });
}

std::vector<std::string> PngSink::Revert() noexcept {
  if (pool_) pool_->Stop();
  std::vector<std::string> lost;
  for (OutputFile& f : files_) {
    // A failure does not stop the loop: the remaining files are still reverted, and the caller
    // gets the paths that could not be.
    if (!f.Revert()) lost.push_back(f.Target());
  }
  if (!folder_.Revert()) lost.push_back(folder_.ManifestPath());
  return lost;
}

void PngSink::Settle() noexcept {
  for (OutputFile& f : files_) f.Settle();
  folder_.Settle();
}

void PngSink::Abort() {
  // Pages drawn but not yet collected are dropped, as nothing writes them after this.
  if (pool_) pool_->Stop();  // waits for the pages being drawn
  for (OutputFile& f : files_) f.Abort();
  folder_.Abandon();
}

}  // namespace nrw::render

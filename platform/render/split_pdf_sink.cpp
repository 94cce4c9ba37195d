#include "platform/render/split_pdf_sink.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/render/font.h"
#include "platform/render/pdf_shared_parts.h"

namespace nrw::render {
namespace {

TDataSet* CheckedMain(TDataSet* main) {
  if (!main) throw ReportError(nrw::Tr("SplitPdfSink without the main data set"));
  return main;
}

SplitNaming CheckedNaming(SplitNaming naming) {
  if (!naming.name_of) throw ReportError(nrw::Tr("SplitPdfSink without a way to name its files"));
  return naming;
}

}  // namespace

int SplitWriting::DefaultWorkers() {
  const unsigned processors = std::thread::hardware_concurrency();
  if (processors <= 1) return 0;
  return static_cast<int>(std::min(processors - 1, 8u));
}

// One file: made and written on a worker once its last page is known (or
// on the caller's thread, page by page, without workers).
struct SplitPdfSink::FileTask : core::OrderedWorkers::Task {
  std::string target;
  std::string made_at;     // where it is made in a staged folder (else empty)
  bool known_new = false;  // nothing of its name was in the folder
  PdfInfo info;
  std::shared_ptr<PdfSharedParts> shared;
  std::unique_ptr<PdfWriter> writer;  // made by whoever writes the file
  // Once written, the file alone: a print keeps thousands until Install.
  std::optional<OutputFile> written;
  std::vector<std::shared_ptr<const DisplayPage>> pages;
  // The fonts of pages copied from OnPage (valid during that call only
  // unless kept).
  std::vector<std::shared_ptr<const Font>> fonts;

  void Open() {
    if (writer || written) return;
    writer = std::make_unique<PdfWriter>(
        made_at.empty() ? OutputFile(target, N_("file"), known_new)
                        : OutputFile(target, MadeAt{made_at}),
        info, /*workers=*/0, shared);
    // Synced all together before they are renamed (Install).
    writer->DeferSync();
  }
  // Finishes the file and lets the writer go.
  void Done() {
    if (written || !writer) return;
    written.emplace(writer->TakeFile());
    writer.reset();
    info = PdfInfo();
  }
  void Run(int) override {
    Open();
    for (const auto& page : pages) writer->AddPage(*page);
    Done();
    std::vector<std::shared_ptr<const DisplayPage>>().swap(pages);
    std::vector<std::shared_ptr<const Font>>().swap(fonts);
  }
  void Install() {
    Done();
    if (!written) {
      throw ReportError(nrw::Tr("Cannot write %1 '%2': %3", nrw::Tr("file"), target,
                                nrw::Tr("the output was discarded")));
    }
    written->Install();
  }
  bool Revert() noexcept {
    if (written) return written->Revert();
    return !writer || writer->Revert();
  }
  void Settle() noexcept {
    if (written) written->Settle();
    if (writer) writer->Settle();
  }
  void Abort() noexcept {
    if (written) written->Abort();
    if (writer) writer->Abort();
  }
};

SplitPdfSink::SplitPdfSink(const std::string& dir,
                           std::shared_ptr<const ReportDefinition> definition, TDataSet* main,
                           SplitNaming naming, PdfOptions options, SplitWriting writing)
    : DisplayListSink(definition),
      main_(CheckedMain(main)),
      naming_(CheckedNaming(std::move(naming))),
      folder_(dir, "split", naming_.prefix, naming_.suffix, naming_.shared_folder,
              writing.stage_when_missing),
      writing_(writing) {
  info_.options = std::move(options);
  if (writing_.reuse_parts) shared_ = std::make_shared<PdfSharedParts>();
  if (definition) OnDefinition(*definition);
}

SplitPdfSink::~SplitPdfSink() { Abort(); }

void SplitPdfSink::OnDefinition(const ReportDefinition& definition) {
  info_.title = definition.title;
  info_.author = definition.author;
  info_.subject = definition.subject;
  if (open_) {
    files_.back()->info.title = definition.title;
    if (files_.back()->writer) files_.back()->writer->SetTitle(definition.title);
  }
}

void SplitPdfSink::OnBand(const SectionSnapshot& band) {
  if (band.section != naming_.first_band || page_keys_.count(band.page)) return;
  page_keys_.emplace(band.page, naming_.name_of(*main_));
}

void SplitPdfSink::Route(const DisplayPage& page) {
  auto header = page_keys_.find(page.number);
  const bool page_has_header = header != page_keys_.end();
  const std::string key = page_has_header ? header->second : std::string();
  if (page_has_header) page_keys_.erase(header);
  const bool starts_receipt = page_has_header && (!open_ || key != current_key_);
  if (starts_receipt || !open_) {
    // A page before any header (not expected of the report) gets a file of
    // its own name.
    std::string base = starts_receipt ? key : naming_.lone_name;
    int uses = ++name_uses_[base];
    std::string name = base;
    if (uses > 1) {
      const std::string& suffix = naming_.suffix;
      const bool suffixed = base.size() >= suffix.size() &&
                            base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0;
      const std::string stem = suffixed ? base.substr(0, base.size() - suffix.size()) : base;
      name = stem + "-" + std::to_string(uses) + (suffixed ? suffix : "");
    }
    Close();
    PdfInfo info = info_;
    if (const DocumentStart* start = page.document.start.get()) {
      if (!start->title.empty()) info.title = start->title;
      if (!start->author.empty()) info.author = start->author;
      if (!start->subject.empty()) info.subject = start->subject;
    }
    // A receipt is a page or two: its page streams are compressed on the
    // thread that writes the file.
    auto file = std::make_shared<FileTask>();
    file->target = folder_.PathOf(name);
    if (folder_.Staged()) file->made_at = folder_.WritePathOf(name);
    file->known_new = folder_.WasAbsent(name);
    file->info = std::move(info);
    file->shared = shared_;
    if (writing_.workers > 0) {
      if (!workers_) {
        workers_ = std::make_unique<core::OrderedWorkers>(writing_.workers);
        // The files do not depend on one another: a worker waiting for a
        // font subset another is making writes another file meanwhile.
        workers_->RunWhileWaiting();
      }
    } else {
      file->Open();
    }
    names_.push_back(file->target);
    files_.push_back(std::move(file));
    open_ = true;
    current_key_ = base;
  }
}

void SplitPdfSink::OnPage(const DisplayPage& page) {
  Route(page);
  FileTask& file = *files_.back();
  if (!workers_) {
    file.writer->AddPage(page);
    return;
  }
  // Kept for the worker, with the fonts its runs use.
  auto kept = std::make_shared<const DisplayPage>(page);
  for (const auto* runs : {&kept->background, &kept->runs}) {
    for (const GlyphRun& run : *runs) {
      if (!run.font) continue;
      const bool held = std::any_of(file.fonts.begin(), file.fonts.end(),
                                    [&](const auto& f) { return f.get() == run.font; });
      if (!held) file.fonts.push_back(run.font->shared_from_this());
    }
  }
  file.pages.push_back(std::move(kept));
}

void SplitPdfSink::OnSharedPage(const std::shared_ptr<const DisplayPage>& page) {
  Route(*page);
  FileTask& file = *files_.back();
  if (!workers_) {
    file.writer->AddPage(*page);
    return;
  }
  file.pages.push_back(page);
}

void SplitPdfSink::Close() {
  if (!open_) return;
  open_ = false;
  if (!workers_) {
    files_.back()->Done();
    return;
  }
  workers_->Submit(files_.back());
  Collect(false);
}

void SplitPdfSink::Collect(bool wait) {
  if (!workers_) return;
  // Bounded: a few files per worker wait with their pages in memory.
  const size_t limit = wait ? 0 : static_cast<size_t>(4 * writing_.workers);
  while (workers_->Next(wait || workers_->Outstanding() > limit)) {
  }
}

void SplitPdfSink::StopWorkers() noexcept {
  open_ = false;
  if (workers_) workers_->Stop();
}

void SplitPdfSink::Finish() {
  Close();
  Collect(true);
}

void SplitPdfSink::Install() {
  Finish();
  std::vector<std::string> names;
  std::vector<std::string> folders;  // of the files, each once
  std::set<std::string> seen;
  for (const auto& task : files_) {
    names.push_back(std::filesystem::path(task->target).filename().string());
    const std::filesystem::path file(task->made_at.empty() ? task->target : task->made_at);
    if (seen.insert(file.parent_path().string()).second) {
      folders.push_back(file.parent_path().string());
    }
  }
  // The files are on the disk before any is renamed, and the renames
  // before the print reports success.
  SyncFileSystemsOf(folders);
  folder_.Install(names, [&] {
    for (auto& file : files_) file->Install();
    SyncFolders(folders);
  });
}

std::vector<std::string> SplitPdfSink::Revert() noexcept {
  StopWorkers();
  std::vector<std::string> lost;
  for (auto& file : files_) {
    if (!file->Revert()) lost.push_back(file->target);
  }
  if (!folder_.Revert()) lost.push_back(folder_.ManifestPath());
  return lost;
}

void SplitPdfSink::Settle() noexcept {
  for (auto& file : files_) file->Settle();
  folder_.Settle();
}

void SplitPdfSink::Abort() {
  StopWorkers();
  for (auto& file : files_) file->Abort();
  folder_.Abandon();
}

}  // namespace nrw::render

#include "platform/render/split_pdf_sink.h"

#include <filesystem>
#include <utility>

#include "nrw/exception.h"

namespace nrw::render {
namespace {

TDataSet* CheckedMain(TDataSet* main) {
  if (!main) throw ReportError("SplitPdfSink without the main data set");
  return main;
}

SplitNaming CheckedNaming(SplitNaming naming) {
  if (!naming.name_of) throw ReportError("SplitPdfSink without a way to name its files");
  return naming;
}

}  // namespace

SplitPdfSink::SplitPdfSink(const std::string& dir,
                           std::shared_ptr<const ReportDefinition> definition, TDataSet* main,
                           SplitNaming naming, PdfOptions options)
    : DisplayListSink(definition),
      main_(CheckedMain(main)),
      naming_(CheckedNaming(std::move(naming))),
      folder_(dir, "split", naming_.prefix, naming_.suffix, naming_.shared_folder) {
  info_.options = std::move(options);
  if (definition) OnDefinition(*definition);
}

SplitPdfSink::~SplitPdfSink() { Abort(); }

void SplitPdfSink::OnDefinition(const ReportDefinition& definition) {
  info_.title = definition.title;
  info_.author = definition.author;
  info_.subject = definition.subject;
  if (writer_) writer_->SetTitle(definition.title);
}

void SplitPdfSink::OnBand(const SectionSnapshot& band) {
  if (band.section != naming_.first_band || page_keys_.count(band.page)) return;
  page_keys_.emplace(band.page, naming_.name_of(*main_));
}

void SplitPdfSink::OnPage(const DisplayPage& page) {
  auto header = page_keys_.find(page.number);
  const bool page_has_header = header != page_keys_.end();
  const std::string key = page_has_header ? header->second : std::string();
  if (page_has_header) page_keys_.erase(header);
  const bool starts_receipt = page_has_header && (!writer_ || key != current_key_);
  if (starts_receipt || !writer_) {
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
    if (writer_) {
      writer_->Finish();
      finished_.push_back(std::move(writer_));
    }
    // A receipt is a page or two: compressed on this thread.
    PdfInfo info = info_;
    if (const DocumentStart* start = page.document.start.get()) {
      if (!start->title.empty()) info.title = start->title;
      if (!start->author.empty()) info.author = start->author;
      if (!start->subject.empty()) info.subject = start->subject;
    }
    writer_ = std::make_unique<PdfWriter>(folder_.PathOf(name), std::move(info), /*workers=*/0);
    names_.push_back(writer_->Target());
    current_key_ = base;
  }
  writer_->AddPage(page);
}

void SplitPdfSink::Finish() {
  if (writer_) {
    writer_->Finish();
    finished_.push_back(std::move(writer_));
  }
}

void SplitPdfSink::Install() {
  Finish();
  std::vector<std::string> names;
  for (const std::string& path : names_) {
    names.push_back(std::filesystem::path(path).filename().string());
  }
  folder_.Install(names, [this] {
    for (auto& w : finished_) w->Install();
  });
}

std::vector<std::string> SplitPdfSink::Revert() noexcept {
  std::vector<std::string> lost;
  if (writer_ && !writer_->Revert()) lost.push_back(writer_->Target());
  for (auto& w : finished_) {
    if (!w->Revert()) lost.push_back(w->Target());
  }
  if (!folder_.Revert()) lost.push_back(folder_.ManifestPath());
  return lost;
}

void SplitPdfSink::Settle() noexcept {
  for (auto& w : finished_) w->Settle();
  folder_.Settle();
}

void SplitPdfSink::Abort() {
  if (writer_) writer_->Abort();
  for (auto& w : finished_) w->Abort();
  folder_.Abandon();
}

}  // namespace nrw::render

#include "app/outputs.h"

#include <algorithm>

#include "platform/core/ordered_workers.h"
#include "platform/render/display_list_sink.h"
#include "platform/render/pages_json_sink.h"
#include "platform/render/pdf_sink.h"
#include "platform/render/png_sink.h"
#include "platform/render/split_pdf_sink.h"

namespace nrw::app {

Outputs::Outputs(const PrintOptions& options,
                 std::shared_ptr<const ReportDefinition> definition, TDataSet* main) {
  if (!options.trace.empty()) {
    sinks_.push_back(std::make_unique<TraceSink>(options.trace));
    targets_.push_back(options.trace);
  }
  // The drawn outputs share one layout pass per page.
  if (!options.out.empty() || !options.png_dir.empty() || !options.split_dir.empty() ||
      !options.pages.empty()) {
    auto multi = std::make_unique<render::MultiSink>(definition, nullptr,
                                                     core::OrderedWorkers::DefaultThreads());
    multi->SetStrict(options.strict);
    drawn_ = multi.get();
    if (!options.out.empty()) {
      multi->Add(std::make_unique<render::PdfSink>(options.out, nullptr));
      targets_.push_back(options.out);
    }
    if (!options.split_dir.empty()) {
      multi->Add(std::make_unique<render::SplitPdfSink>(options.split_dir, definition, main));
      targets_.push_back(options.split_dir + "/");
    }
    if (!options.png_dir.empty()) {
      multi->Add(std::make_unique<render::PngSink>(options.png_dir, nullptr, options.dpi));
      targets_.push_back(options.png_dir + "/");
    }
    if (!options.pages.empty()) {
      multi->Add(std::make_unique<render::PagesJsonSink>(options.pages, nullptr));
      targets_.push_back(options.pages);
    }
    sinks_.push_back(std::move(multi));
  }
}

Outputs::~Outputs() {
  if (!done_) Abort();
}

std::vector<PageSink*> Outputs::Sinks() const {
  std::vector<PageSink*> out;
  for (const auto& s : sinks_) out.push_back(s.get());
  return out;
}

void Outputs::Commit() {
  done_ = true;
  // The drawn outputs (added last) finish first: finishing a PDF is the
  // step most likely to fail (a full disk), and a failure then aborts the
  // trace too, so a failed print keeps no file at all.
  for (size_t i = sinks_.size(); i-- > 0;) {
    try {
      sinks_[i]->Commit();
    } catch (...) {
      for (size_t j = 0; j < i; ++j) sinks_[j]->Abort();
      throw;
    }
  }
}

std::string Outputs::WarningSummary(size_t first) const {
  if (!drawn_ || drawn_->WarningCount() == 0) return std::string();
  const size_t count = drawn_->WarningCount();
  std::string out = "nrw-report: " + std::to_string(count) + " layout warning" +
                    (count == 1 ? "" : "s") + " (--strict makes them errors):\n";
  const auto& kept = drawn_->Warnings();
  const size_t shown = std::min(first, kept.size());
  for (size_t i = 0; i < shown; ++i) out += "  " + render::DescribeWarning(kept[i]) + "\n";
  if (count > shown) out += "  ... and " + std::to_string(count - shown) + " more\n";
  return out;
}

void Outputs::Abort() {
  done_ = true;
  for (auto& s : sinks_) s->Abort();
}

}  // namespace nrw::app

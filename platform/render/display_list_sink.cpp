#include "platform/render/display_list_sink.h"

#include "nrw/exception.h"

namespace nrw::render {

DisplayListSink::DisplayListSink(std::shared_ptr<const ReportDefinition> definition)
    : definition_(std::move(definition)) {}

DisplayListSink::~DisplayListSink() = default;

void DisplayListSink::OnBand(const SectionSnapshot&) {}

void DisplayListSink::OnDefinition(const ReportDefinition&) {}

void DisplayListSink::UseDefinition(const std::shared_ptr<const ReportDefinition>& definition) {
  if (!definition_) definition_ = definition;
  if (definition_) OnDefinition(*definition_);
}

void DisplayListSink::OnSection(const SectionSnapshot& band) {
  if (!layout_) {
    if (!definition_) {
      throw ReportError(
          "An output sink without a report definition cannot lay pages out; add it to a "
          "MultiSink");
    }
    layout_ = std::make_unique<PageLayout>(definition_);
  }
  layout_->Add(band);
  OnBand(band);
}

void DisplayListSink::OnEndPage(int page) {
  if (!layout_) {
    if (!definition_) {
      throw ReportError(
          "An output sink without a report definition cannot lay pages out; add it to a "
          "MultiSink");
    }
    layout_ = std::make_unique<PageLayout>(definition_);
  }
  DisplayPage finished = layout_->Finish(page);
  OnPage(finished);
}

MultiSink::MultiSink(std::shared_ptr<const ReportDefinition> definition,
                     std::shared_ptr<FontSet> fonts)
    : layout_(std::move(definition), std::move(fonts)) {}

MultiSink::~MultiSink() {
  if (!done_) Abort();
}

DisplayListSink& MultiSink::Add(std::unique_ptr<DisplayListSink> sink) {
  if (!sink) throw ReportError("MultiSink::Add: no sink");
  sink->UseDefinition(layout_.DefinitionPtr());
  sinks_.push_back(std::move(sink));
  return *sinks_.back();
}

void MultiSink::OnSection(const SectionSnapshot& band) {
  layout_.Add(band);
  for (auto& sink : sinks_) sink->OnBand(band);
}

void MultiSink::OnEndPage(int page) {
  DisplayPage finished = layout_.Finish(page);
  for (auto& sink : sinks_) sink->OnPage(finished);
}

void MultiSink::Commit() {
  try {
    for (auto& sink : sinks_) sink->Finish();
    for (auto& sink : sinks_) sink->Commit();
  } catch (...) {
    Abort();
    throw;
  }
  done_ = true;
}

void MultiSink::Abort() {
  for (auto& sink : sinks_) sink->Abort();
  done_ = true;
}

}  // namespace nrw::render

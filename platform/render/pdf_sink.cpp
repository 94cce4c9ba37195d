#include "platform/render/pdf_sink.h"

namespace nrw::render {
namespace {

PdfInfo InfoOf(const std::shared_ptr<const ReportDefinition>& definition) {
  PdfInfo info;
  if (definition) info.title = definition->title;
  return info;
}

}  // namespace

PdfSink::PdfSink(const std::string& path, std::shared_ptr<const ReportDefinition> definition)
    : DisplayListSink(definition), writer_(path, InfoOf(definition)) {}

PdfSink::~PdfSink() = default;

void PdfSink::OnDefinition(const ReportDefinition& definition) {
  writer_.SetTitle(definition.title);
}  // the writer deletes an uncommitted file

void PdfSink::OnPage(const DisplayPage& page) { writer_.AddPage(page); }

void PdfSink::Finish() { writer_.Finish(); }

void PdfSink::Commit() { writer_.Commit(); }

void PdfSink::Abort() { writer_.Abort(); }

}  // namespace nrw::render

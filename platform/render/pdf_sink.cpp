#include "platform/render/pdf_sink.h"

#include "nrw/exception.h"

namespace nrw::render {
namespace {

PdfInfo InfoOf(const std::shared_ptr<const ReportDefinition>& definition) {
  if (!definition) throw ReportError("PdfSink without a report definition");
  PdfInfo info;
  info.title = definition->title;
  return info;
}

}  // namespace

PdfSink::PdfSink(const std::string& path, std::shared_ptr<const ReportDefinition> definition)
    : DisplayListSink(definition), writer_(path, InfoOf(definition)) {}

PdfSink::~PdfSink() = default;  // the writer deletes an uncommitted file

void PdfSink::OnPage(const DisplayPage& page) { writer_.AddPage(page); }

void PdfSink::Finish() { writer_.Finish(); }

void PdfSink::Commit() { writer_.Commit(); }

void PdfSink::Abort() { writer_.Abort(); }

}  // namespace nrw::render

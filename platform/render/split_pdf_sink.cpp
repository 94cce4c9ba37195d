#include "platform/render/split_pdf_sink.h"

#include <cstdio>
#include <filesystem>

#include "nrw/datetime.h"
#include "nrw/exception.h"

namespace nrw::render {
namespace {

constexpr int kHeaderSection = 8;
const char* const kKeyColumns[] = {"CodigoEmpresa", "CodigoFuncContr", "DataInicialFerias",
                                   "SEQRECIBOFERIAS"};

std::string Safe(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    out += ok ? c : '_';
  }
  return out;
}

TField& KeyField(TDataSet& row, const char* column) {
  TField* field = row.FindField(column);
  if (!field) {
    throw ReportError(std::string("Cannot name the receipt's PDF file: the main data set has no "
                                  "column '") + column + "'");
  }
  return *field;
}

// A number zero-padded to width digits; other values as safe text.
std::string Padded(TField& field, int width) {
  if (field.DataType() == FieldType::Integer && !field.IsNull()) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", width,
                  static_cast<long long>(field.AsLargeInt()));
    return buffer;
  }
  return Safe(field.AsString());
}

std::string DatePart(TField& field) {
  if (field.DataType() == FieldType::DateTime && !field.IsNull()) {
    return DateToISO(DateOf(field.AsDateTime()));
  }
  return Safe(field.AsString());
}

TDataSet* CheckedMain(TDataSet* main) {
  if (!main) throw ReportError("SplitPdfSink without the main data set");
  return main;
}

}  // namespace

SplitPdfSink::SplitPdfSink(const std::string& dir,
                           std::shared_ptr<const ReportDefinition> definition, TDataSet* main)
    : DisplayListSink(definition),
      main_(CheckedMain(main)),
      folder_(dir, "split", "recibo-ferias", ".pdf") {
  if (definition) info_.title = definition->title;
}

SplitPdfSink::~SplitPdfSink() { Abort(); }

void SplitPdfSink::OnDefinition(const ReportDefinition& definition) {
  info_.title = definition.title;
  if (writer_) writer_->SetTitle(definition.title);
}

std::string SplitPdfSink::FileNameFor(TDataSet& row) {
  // One column after the other, so a missing one is named in key order.
  std::string name = "recibo-ferias-emp" + Padded(KeyField(row, kKeyColumns[0]), 3);
  name += "-contr" + Padded(KeyField(row, kKeyColumns[1]), 6);
  name += "-" + DatePart(KeyField(row, kKeyColumns[2]));
  name += "-parc" + Safe(KeyField(row, kKeyColumns[3]).AsString());
  return name + ".pdf";
}

void SplitPdfSink::OnBand(const SectionSnapshot& band) {
  if (band.section != kHeaderSection || page_keys_.count(band.page)) return;
  page_keys_.emplace(band.page, FileNameFor(*main_));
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
    std::string base = starts_receipt ? key : std::string("recibo-ferias.pdf");
    int uses = ++name_uses_[base];
    std::string name = base;
    if (uses > 1) {
      name = base.substr(0, base.size() - 4) + "-" + std::to_string(uses) + ".pdf";
    }
    if (writer_) {
      writer_->Finish();
      finished_.push_back(std::move(writer_));
    }
    // A receipt is a page or two: compressed on this thread.
    writer_ = std::make_unique<PdfWriter>(folder_.PathOf(name), info_, /*workers=*/0);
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

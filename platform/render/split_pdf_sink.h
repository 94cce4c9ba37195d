// SplitPdfSink: one PDF file per receipt, so each employee's receipt can be
// handed over on its own.
//
// A receipt starts with its header band (section 8). When a header band
// arrives, the sink reads the receipt key from the main data set's current
// row at that moment: CodigoEmpresa, CodigoFuncContr, DataInicialFerias and
// SEQRECIBOFERIAS. A page goes to the file of the receipt whose header band
// is the first on the page; a page without one (or a header with the same
// key: a continuation page, another copy) stays in the current file. The
// file name is built from the key with safe characters only:
//
//   recibo-ferias-emp001-contr000123-2024-07-01-parc1.pdf
//
// (company and contract zero-padded to 3 and 6 digits, the vacation start
// as yyyy-mm-dd, the installment as it is; any character outside
// [A-Za-z0-9._-] of a non-numeric value becomes "_"). A name met again in
// the same print gets "-2", "-3"... before ".pdf".
//
// Each file is written under a temporary name in dir (created when missing)
// and completed when the next receipt starts; Commit renames all of them
// together, Abort (or destruction before Commit) deletes all of them. The
// folder holds the receipts of one print: Commit removes the files an
// earlier print wrote there that this one did not (see OutputFolder; no
// other file is touched).
// Errors raise ReportError naming the file; a key column missing from the
// data set raises ReportError naming the column.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nrw/data_set.h"
#include "platform/render/display_list_sink.h"
#include "platform/render/output_folder.h"
#include "platform/render/pdf_writer.h"

namespace nrw::render {

class SplitPdfSink : public DisplayListSink {
 public:
  // main is not owned and must outlive the sink. definition (its title is
  // each file's title) may be null when the sink is fed by a MultiSink.
  SplitPdfSink(const std::string& dir, std::shared_ptr<const ReportDefinition> definition,
               TDataSet* main);
  ~SplitPdfSink() override;

  void OnBand(const SectionSnapshot& band) override;
  void OnPage(const DisplayPage& page) override;
  void Finish() override;
  void Install() override;
  std::vector<std::string> Revert() noexcept override;
  void Settle() noexcept override;
  void Abort() override;

  // The file name of the receipt on the data set's current row.
  static std::string FileNameFor(TDataSet& row);
  // The files of the print so far (final names, in order).
  const std::vector<std::string>& Files() const { return names_; }

 protected:
  void OnDefinition(const ReportDefinition& definition) override;

 private:
  TDataSet* main_;  // checked before the folder is made
  OutputFolder folder_;
  PdfInfo info_;
  std::string current_key_;
  // Key of the first header of each page not yet drawn (the bands of a
  // later page may arrive before an earlier page is drawn).
  std::map<int, std::string> page_keys_;
  std::unique_ptr<PdfWriter> writer_;
  std::vector<std::unique_ptr<PdfWriter>> finished_;
  std::vector<std::string> names_;
  std::map<std::string, int> name_uses_;
};

}  // namespace nrw::render

// PdfSink: the whole print as one PDF file.
//
// Every finished page goes to the PdfWriter at once (see pdf_writer.h); the
// document title, author and subject are the definition's (given here, or
// by the MultiSink the sink is added to). Pages a MultiSink shares (OnSharedPage) are
// written on a thread of the sink's own, in page order, while the report
// goes on; Finish waits for them. Their content streams are built and
// compressed by the layout workers that made them (PreparePage), as soon
// as the fonts and graphics states they use have their names. The file appears under its
// name on Commit; Abort, or destruction before Commit, deletes it. Errors
// (folder not writable, disk full) raise ReportError naming the file.
#pragma once

#include "nrw/export.h"
#include <memory>
#include <string>

#include "platform/render/display_list_sink.h"
#include "platform/render/pdf_writer.h"

namespace nrw::core {
class OrderedWorkers;
}

namespace nrw::render {

class NRW_EXPORT PdfSink : public DisplayListSink {
 public:
  // Creates the temporary file at once, so a target that cannot be written
  // fails before the print starts. definition may be null when the sink is
  // fed by a MultiSink.
  // options: PDF/A (see PdfOptions).
  PdfSink(const std::string& path, std::shared_ptr<const ReportDefinition> definition,
          PdfOptions options = PdfOptions());
  ~PdfSink() override;

  void OnPage(const DisplayPage& page) override;
  void OnSharedPage(const std::shared_ptr<const DisplayPage>& page) override;
  // The content stream of a page built and compressed on the layout worker
  // (see PdfWriter::Prepare); the writer's thread only writes it.
  std::unique_ptr<Prepared> PreparePage(const DisplayPage& page, int worker) override;
  void OnPreparedPage(const std::shared_ptr<const DisplayPage>& page,
                      std::unique_ptr<Prepared> prepared) override;
  void Finish() override;
  void Install() override;
  std::vector<std::string> Revert() noexcept override;
  void Settle() noexcept override;
  void Abort() override;

  // Pages written (after Finish: all of them).
  int PageCount() const { return writer_.PageCount(); }
  const std::string& Path() const { return writer_.Target(); }
  // The temporary file the PDF is written to until Install.
  const std::string& TempPath() const { return writer_.TempPath(); }

 protected:
  void OnDefinition(const ReportDefinition& definition) override;

 private:
  // Pages handed to the writer's thread before it is woken.
  static constexpr size_t kWriteBatch = 8;
  struct WriteTask;
  struct PreparedPdfPage;
  void Submit(const std::shared_ptr<const DisplayPage>& page,
              std::unique_ptr<PreparedPdfPage> prepared);
  // Takes back the pages written: those done (waiting while too many are
  // outstanding), or (wait) all of them. Raises a write error.
  void Collect(bool wait);

  PdfWriter writer_;
  std::unique_ptr<core::OrderedWorkers> thread_;  // one thread: the writer's
};

}  // namespace nrw::render

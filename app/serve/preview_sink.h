// PreviewSink: the first pages of a print as PNG images, each ready as soon
// as its page ends, for the screen's preview.
//
// The pages are laid out and drawn as print --png draws them (one MultiSink
// layout, a PngSink drawing each page), on the report's thread, so page 1 is
// there while the print goes on. Pages past max_pages are not laid out: the
// print runs on only to count them. Page P becomes "<dir>/P.png"; ready is
// called with P after its file is in place. Abort keeps the pages already
// drawn (the caller owns dir and removes it).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/render/display_list_sink.h"
#include "platform/report/report.h"

namespace nrw::app::serve {

class PreviewSink : public PageSink {
 public:
  using PageReady = std::function<void(int page)>;

  // dir must exist. dpi: 10 to 1200 (ReportError at the first page otherwise).
  PreviewSink(std::shared_ptr<const ReportDefinition> definition, std::string dir, int max_pages,
              double dpi, PageReady ready);
  ~PreviewSink() override;

  void OnSection(const SectionSnapshot& band) override;
  void OnEndPage(int page) override;
  // Pages of a receipt that shows its page count are held until its end:
  // they are drawn then, with the count.
  void OnEndDocument(int document, int pages) override;
  void Commit() override;
  void Abort() override;

  // The file of page P (whether drawn or not).
  static std::string PagePath(const std::string& dir, int page);

 private:
  int max_pages_;
  render::MultiSink layout_;
};

}  // namespace nrw::app::serve

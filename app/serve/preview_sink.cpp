/*
 * Filters a print's page events by page number and passes those within the limit to a layout,
 * whose finished pages reach a sink that draws each one as its own PNG. An image is moved to its
 * final name before the callback runs, so whoever is told of page P can open its file. The end of
 * a document is passed on without regard to the limit.
 */
#include "app/serve/preview_sink.h"

#include <filesystem>
#include <utility>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/render/png_sink.h"

namespace nrw::app::serve {
namespace {

namespace fs = std::filesystem;

// Draws every page it is given with a PngSink of its own, committed at once
// into a folder of that page, then moves the image to its place.
class PagePngSink : public render::DisplayListSink {
 public:
  PagePngSink(std::string dir, double dpi, PreviewSink::PageReady ready)
      : DisplayListSink(nullptr), dir_(std::move(dir)), dpi_(dpi), ready_(std::move(ready)) {}

  void OnPage(const render::DisplayPage& page) override {
    // Page 3 is drawn in "<dir>/draw-3" and then renamed to "<dir>/3.png", so no half-written
    // image is ever seen under the final name.
    const fs::path folder = fs::path(dir_) / ("draw-" + std::to_string(page.number));
    {
      render::PngSink png(folder.string(), Definition(), dpi_);
      png.OnPage(page);
      png.Commit();
    }
    const std::string target = PreviewSink::PagePath(dir_, page.number);
    std::error_code ec;
    fs::rename(folder / render::PngSink::FileName(page.number), target, ec);
    if (ec) {
      throw ReportError(Tr("Cannot put the preview of page %1 in place at '%2': %3", page.number,
                           target, ec.message()));
    }
    // The image is already in place, so an error in removing the folder is dropped and does not
    // fail the print.
    fs::remove_all(folder, ec);
    if (ready_) ready_(page.number);
  }
  void Finish() override {}
  void Install() override {}
  std::vector<std::string> Revert() noexcept override { return {}; }
  void Abort() override {}

 private:
  std::string dir_;
  double dpi_;
  PreviewSink::PageReady ready_;
};

}  // namespace

PreviewSink::PreviewSink(std::shared_ptr<const ReportDefinition> definition, std::string dir,
                         int max_pages, double dpi, PageReady ready)
    : max_pages_(max_pages), layout_(std::move(definition), nullptr, /*workers=*/0) {
  layout_.Add(std::make_unique<PagePngSink>(std::move(dir), dpi, std::move(ready)));
}

PreviewSink::~PreviewSink() = default;

std::string PreviewSink::PagePath(const std::string& dir, int page) {
  return (fs::path(dir) / (std::to_string(page) + ".png")).string();
}

void PreviewSink::OnSection(const SectionSnapshot& band) {
  if (band.page <= max_pages_) layout_.OnSection(band);
}

// Uses the same limit as OnSection, so the layout gets no end for a page whose bands were held
// back.
void PreviewSink::OnEndPage(int page) {
  if (page <= max_pages_) layout_.OnEndPage(page);
}

void PreviewSink::OnEndDocument(int document, int pages) {
  layout_.OnEndDocument(document, pages);
}

void PreviewSink::Commit() { layout_.Commit(); }

void PreviewSink::Abort() { layout_.Abort(); }

}  // namespace nrw::app::serve

// PngSink: one PNG preview per page, drawn with cairo from the display list.
//
// Page P goes to "<dir>/page-PPPP.png" (four digits at least: page-0001.png)
// at dpi dots per inch: a page of W x H points is round(W * dpi / 72) x
// round(H * dpi / 72) pixels, white, drawn in black. Glyphs are drawn with
// cairo_show_glyphs at the layout's positions, through a cairo font face made
// from the same FreeType face the layout measured with, with hinting off so
// nothing moves; the preview shows what the PDF shows.
//
// Each page is written as it ends under a temporary name; Commit renames
// them all, Abort (or destruction before Commit) deletes them. The folder is
// created when missing, and holds the pages of one print: Commit removes the
// pages an earlier print wrote there that this one did not (see
// OutputFolder; no other file is touched). Errors raise ReportError naming
// the file or folder.
#pragma once

#include "nrw/export.h"
#include <memory>
#include <string>
#include <vector>

#include "platform/render/display_list_sink.h"
#include "platform/core/output_file.h"
#include "platform/render/output_folder.h"

namespace nrw::render {

class NRW_EXPORT PngSink : public DisplayListSink {
 public:
  static constexpr double kDefaultDpi = 150;

  // definition may be null when the sink is fed by a MultiSink. dpi must be
  // between 10 and 1200 (ReportError otherwise).
  PngSink(const std::string& dir, std::shared_ptr<const ReportDefinition> definition,
          double dpi = kDefaultDpi);
  ~PngSink() override;

  void OnPage(const DisplayPage& page) override;
  void Finish() override;
  void Install() override;
  std::vector<std::string> Revert() noexcept override;
  void Settle() noexcept override;
  void Abort() override;

  // "page-0001.png" for page 1.
  static std::string FileName(int page);
  // Pixel size of a page of the given size in points at dpi.
  static int Pixels(double points, double dpi);
  // The files written so far (their final names).
  std::vector<std::string> Files() const;

 private:
  struct Faces;
  struct Surfaces;
  double dpi_;  // checked before the folder is made
  OutputFolder folder_;
  std::vector<OutputFile> files_;
  std::unique_ptr<Faces> faces_;
  std::unique_ptr<Surfaces> surfaces_;
  int pages_ = 0;
};

}  // namespace nrw::render

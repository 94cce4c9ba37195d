// PagesJsonSink: the display list of every page as JSON Lines, so another
// renderer can draw the same content. One line per page:
//
//   {"page":1,"width":595.276,"height":841.89,
//    "fonts":{"normal":"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
//    "runs":[{"font":"normal","size":8,"x":34.016,"y":39.5,"width":30.2,
//             "text":"Empresa:","glyphs":[[40,34.016],[80,38.9],...]}],
//    "lines":[{"x1":..,"y1":..,"x2":..,"y2":..,"width":0.85}],
//    "boxes":[{"x":..,"y":..,"w":..,"h":..,"width":0.85}],
//    "warnings":[{"section":10,"element":-1,"message":"..."}]}
//
// Units are points (1/72 inch), origin at the top-left corner, y downwards;
// a run's y is its baseline. Each glyph is [glyph id, x] in the run's font
// file ("fonts" maps the keys used on the page to their files), or
// [glyph id, x, y] when the font moved it off the baseline. Numbers are
// rounded to 1/1000 point. "warnings" appears only on a page that has some
// (see LayoutWarning); a fatal one has "fatal":true.
//
// The file is written under a temporary name and renamed on Commit (see
// OutputFile: a device, a FIFO or "-" is written in place).
#pragma once

#include "nrw/export.h"
#include <memory>
#include <string>

#include "platform/render/display_list_sink.h"
#include "platform/core/output_file.h"

namespace nrw::render {

class NRW_EXPORT PagesJsonSink : public DisplayListSink {
 public:
  // Creates the temporary file at once. definition may be null when the
  // sink is fed by a MultiSink.
  explicit PagesJsonSink(const std::string& path,
                         std::shared_ptr<const ReportDefinition> definition = nullptr);
  ~PagesJsonSink() override;

  void OnPage(const DisplayPage& page) override;
  void Finish() override;
  void Install() override;
  std::vector<std::string> Revert() noexcept override;
  void Settle() noexcept override;
  void Abort() override;

  const std::string& Path() const { return file_.Target(); }
  // The temporary file the pages are written to until Install.
  const std::string& TempPath() const { return file_.TempPath(); }

  // The JSON line of one page (without its line break).
  static std::string PageLine(const DisplayPage& page);

 private:
  OutputFile file_;
};

}  // namespace nrw::render

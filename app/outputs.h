// The output files of one print, as the command line asks for them.
//
// Owns the sinks; each writes under a temporary name and renames on Commit,
// so a failed or interrupted print leaves no half-written file and never
// replaces an existing good one. Abort discards every output.
//
// Before any file is made, every target is checked: an output may not be
// the database, the plug-in or the report definition of the print, nor
// the same file as another output (files are compared by device and inode,
// whatever their spelling, links resolved); a file output may not be a
// folder and a folder output may not be a file; standard output ("-")
// takes one output at most and no folder. Commit replaces all the outputs
// together: when one cannot be put in place, those already replaced are
// put back.
//
// The --split files are named by the receipt's default naming or, with
// --name, by a template (app/receipt/name_template.h): then every
// receipt's name is worked out, and two receipts with one name refused,
// before any file or folder is made; the sub-folders the names need are
// made before the print and removed again when it keeps nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "platform/report/definition.h"
#include "platform/report/report.h"

namespace nrw {
class TDataSet;
}
namespace nrw::render {
struct SplitNaming;
class MultiSink;
class PdfSink;
class PagesJsonSink;
class PngSink;
class SplitPdfSink;
}

namespace nrw::app {

class SplitFolders;

class Outputs {
 public:
  // Raises ReportError naming the output (and the input or output it
  // clashes with) when a target is refused.
  Outputs(const PrintOptions& options,
          std::shared_ptr<const ReportDefinition> definition, TDataSet* main);
  // A run printed in parts (app/print_parts.h): mains are the parts' data
  // sets in order, every receipt of which the --name check sees; the split
  // files take the name replayed_name gives (the one that came with the
  // band being handed on) instead of reading a data set.
  Outputs(const PrintOptions& options, std::shared_ptr<const ReportDefinition> definition,
          const std::vector<TDataSet*>& mains, std::function<std::string()> replayed_name);
  ~Outputs();

  // How the split files are named from a data set's row (what a part's
  // report asks when a receipt starts); null without --split.
  const render::SplitNaming* PartNaming() const { return part_naming_.get(); }

  std::vector<PageSink*> Sinks() const;
  void Commit();
  void Abort();
  // The files and folders the outputs write (in place once Commit returned).
  const std::vector<std::string>& Targets() const { return targets_; }
  // The temporary files the single-file outputs are written to now (those
  // of the folders come and go during the print; the next run into a
  // folder removes what a killed run left there).
  std::vector<std::string> TemporaryFiles() const;
  // Whether an output goes to standard output (then nothing else may).
  bool WritesStandardOutput() const { return writes_stdout_; }
  // The files the outputs wrote (folder outputs: each file), in the order
  // of the list of outputs; final names, in place once Commit returned.
  std::vector<std::string> WrittenFiles() const;
  // The drawn outputs (their layout warnings); null when there are none.
  const render::MultiSink* Drawn() const { return drawn_; }

  // The layout warnings of the drawn outputs, for standard error: a line
  // with their count, then the first `first` of them (page, section,
  // element and message), "" when there were none (or nothing is drawn).
  std::string WarningSummary(size_t first = 5) const;

 private:
  void CommitAll();

  render::MultiSink* drawn_ = nullptr;  // owned by sinks_; null without drawn outputs
  PageSink* trace_ = nullptr;           // owned by sinks_
  render::PdfSink* pdf_ = nullptr;      // owned by drawn_
  render::PagesJsonSink* pages_ = nullptr;
  render::SplitPdfSink* split_ = nullptr;
  render::PngSink* png_ = nullptr;
  std::unique_ptr<SplitFolders> split_folders_;  // with a --name that makes folders
  std::unique_ptr<render::SplitNaming> part_naming_;
  std::string trace_path_;
  std::string trace_temp_;              // empty when written in place
  bool writes_stdout_ = false;
  std::vector<std::unique_ptr<PageSink>> sinks_;
  std::vector<std::string> targets_;
  bool done_ = false;
};

}  // namespace nrw::app

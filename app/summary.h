// The summary of a print (--summary FILE): one JSON object, written after
// every other output is in place, under a temporary name renamed onto FILE
// (so it is complete or absent, never half-written):
//
//   {"ok": true, "program": {"name": "nrw-report", "version": "1.0.27.1"},
//    "plugin": {"path", "class", "version"}, "report": definition file,
//    "database", "run_file" (when printed by `run`), "started" (UTC, ISO
//    8601), "duration_seconds", "filters" and "options" (every option of the
//    definition as it stood when the print started; "filters" the ones the
//    main query selects by), "options_given" (--set, in order), "outputs"
//    (as given), "rows", "receipts", "pages",
//    "files": [{"path", "bytes", "sha256"}...] (each file written, those of
//    --split and --png one by one; a device or stream written in place has
//    "in_place": true and no size or digest),
//    "warning_count", "warnings": [{"page", "section", "element",
//    "message"}...] (the first 100),
//    "shard" (a print of --shard K/N): {"index": K, "count": N, "part" (its
//    companies and contract ranges, as receipt::DescribePart writes them),
//    "plan" (the digest of every part, the same for the N shards of one
//    run)}}
//
// A part of --shard without receipts writes its summary too (no rows, no
// files), so that merge-summaries finds every part.
//
// A print that fails, is stopped or selects nothing writes no summary and
// leaves an earlier one as it was: that one still describes the files in
// place, which a failed print never changes.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"

namespace nrw {
class TDataSet;
class TnrwReport;
struct ReportDefinition;
}  // namespace nrw

namespace nrw::app {

class Outputs;
class PluginLoader;
struct ShardPlan;

class RunSummary {
 public:
  // Starts the clock of the print.
  explicit RunSummary(const PrintOptions& options);
  ~RunSummary();

  bool Wanted() const { return !options_.summary.empty(); }

  // Before the print: the options as they stand, the plug-in and the
  // receipts of the main data sets, one or one per part (walked, and left on
  // their first row).
  void NoteStart(const TnrwReport& report, const ReportDefinition& definition,
                 const PluginLoader& plugin, const std::vector<TDataSet*>& parts);

  // The part of the run a shard prints.
  void NoteShard(const ShardPlan& plan);

  // After the outputs were committed: writes the summary of the run's rows
  // and pages (a run printed in parts: their sums). Raises nrw::Exception
  // naming the file when it cannot. outputs is null for a shard that
  // selected nothing (and wrote nothing).
  void Write(int rows, int pages, const Outputs* outputs) const;

 private:
  PrintOptions options_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::system_clock::time_point started_;
  std::vector<std::pair<std::string, std::string>> values_;  // every option
  std::vector<std::string> filter_names_;
  std::string plugin_path_, plugin_class_, plugin_version_, report_file_;
  int receipts_ = 0;
  std::string shard_part_, shard_plan_;
};

}  // namespace nrw::app

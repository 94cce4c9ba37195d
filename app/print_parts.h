// A print cut into parts printed by several reports at once (--threads N).
//
// Plan counts the run's rows per company and contract (one query, on the
// calling thread's connection) and cuts them into parts of whole companies
// or contract ranges (receipt::PlanParts). Each part has a session of its
// own (its connection to the database, its catalogue, its kept statements),
// its rows of the main query and, while it prints, a report object of its
// own whose only sink is a BandSpool. Load reads the parts' rows on N
// threads; Print prints them on N threads, started in part order, while the
// calling thread hands each part's bands on to the run's outputs, part after
// part, with page and document numbers moved on by the parts before: the
// outputs get the very calls that one report printing the whole run makes.
// However many parts there are, the bytes are the same.
//
// A failure stops every part; Load and Print raise what the first failing
// part (in part order) raised: the error one report printing the whole run
// would have met first. A stop request (Ctrl-C) stops every part; Print
// returns once they all ended, and the caller keeps nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/receipt/main_query.h"
#include "app/receipt/partition.h"
#include "platform/report/definition.h"
#include "platform/report/report.h"

namespace nrw {
class BandSpool;
class TDataSet;
}  // namespace nrw
namespace nrw::render {
struct SplitNaming;
}

namespace nrw::app {

class PluginLoader;
class ProgressMonitor;

// The reports a print runs at once: --threads, or one per processor (at
// most PrintParts::kDefaultThreads).
int PrintThreads(const PrintOptions& options);

class PrintParts {
 public:
  // The rows a part is given at least: fewer are not worth a report.
  static constexpr int64_t kMinPartRows = 300;
  // Parts per thread, so that a thread that ends early takes another.
  static constexpr int kPartsPerThread = 2;
  // Without --threads: one report per processor, at most this many (more
  // only add CPU time: the layout and PDF workers are shared by the parts).
  static constexpr int kDefaultThreads = 8;

  // The parts of the run for `threads` reports, on the default connection;
  // null when it is printed by one report (one thread, or too few rows for
  // two parts).
  static std::unique_ptr<PrintParts> Plan(const MainQueryFilter& filter, int threads);
  // (Plan never raises: a run whose rows cannot be counted is printed by
  // one report, which says what is wrong as it always did.)

  ~PrintParts();
  PrintParts(const PrintParts&) = delete;
  PrintParts& operator=(const PrintParts&) = delete;

  // Phase 1: every part opens its own connection to options.db, loads the
  // catalogue text and runs the main query `main_text` for its rows.
  void Load(const PrintOptions& options, const std::string& catalogue_text,
            const std::string& catalogue_file, const std::string& main_text);

  // The parts' data sets, in part order (after Load).
  std::vector<TDataSet*> DataSets() const;
  bool Empty() const;

  struct Run {
    std::shared_ptr<const ReportDefinition> definition;
    const std::vector<std::pair<std::string, std::string>>* sets = nullptr;  // --set
    const PluginLoader* plugin = nullptr;
    std::vector<PageSink*> sinks;            // the run's outputs
    const render::SplitNaming* naming = nullptr;  // the split files' (null: none)
    bool keep_values = false;                // a sink reads the bands' variables
    ProgressMonitor* progress = nullptr;
  };
  // Phase 2: prints every part and hands it on to run.sinks. Raises what
  // the first failing part raised, or an error of the spools or the sinks.
  void Print(const Run& run);
  // During Print: the split file name of the band being handed on.
  std::string ReplayedName() const;

  // After Print: what the run printed.
  int Rows() const;
  int Pages() const { return pages_; }
  size_t Count() const { return parts_.size(); }

 private:
  struct Part;
  PrintParts(MainQueryFilter filter, std::vector<receipt::RunPart> parts, int threads);
  void PrintPart(size_t index, const Run& run);
  bool Stopped(size_t index, const Run& run) const;
  void JoinAll();

  MainQueryFilter filter_;
  int threads_;
  std::vector<std::unique_ptr<Part>> parts_;
  std::vector<std::thread> workers_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> abort_{false};             // the run failed: every part stops
  std::atomic<size_t> first_failed_{SIZE_MAX};  // the parts after it stop
  std::atomic<int> done_{0}, all_{0};  // the parts' progress summed
  std::mutex progress_mutex_;
  const Part* replaying_ = nullptr;
  int pages_ = 0;
};

}  // namespace nrw::app

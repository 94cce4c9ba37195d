// A print cut into parts printed by several reports at once (--threads N).
//
// Plan counts the run's rows per company and contract (one query, on the
// calling thread's connection) and cuts them into parts of whole companies
// or contract ranges (receipt::PlanParts). Each part has a session of its
// own (its connection to the database, its catalogue, its kept statements),
// its rows of the main query and, while it prints, a report object of its
// own whose only sink is a BandSpool. A part is open (its session and its
// window on the main query) only from when it is taken to its end: Load
// opens the first N parts on N threads (every part when the parts' data sets
// are walked before the print: a summary, or split files named by a
// template), Print opens each other part on the thread that takes it, and a
// part's window, statements and connection go when it ends (what stays is
// its record count); a part reads its rows in slices of at most kSliceRows
// (OpenMainWindow), so memory does not grow with the number of parts or
// their size. Print prints the parts on N threads, started in part order,
// while the calling thread hands each part's bands on to the run's outputs,
// part after part, with page and document numbers moved on by the parts
// before: the outputs get the very calls that one report printing the whole
// run makes. However many parts there are, the bytes are the same.
//
// A part's report has the report variable kPartVariable set to the part
// (receipt::DescribePart: "1,2,3[..120]"), so that the module may read only
// the part's rows of a lookup keyed by company and contract.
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

// The report variable that tells a part's report which part of the run it
// prints (unset when one report prints the whole run).
inline constexpr const char* kPartVariable = "nrwParteDaImpressao";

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
  // A part reads its rows in slices of about this many (receipt::SliceStarts),
  // so that what the database builds to read them does not grow with it.
  static constexpr int64_t kSliceRows = 16384;

  // The parts of the run for `threads` reports, on the default connection;
  // null when it is printed by one report (one thread, or too few rows for
  // two parts).
  static std::unique_ptr<PrintParts> Plan(const MainQueryFilter& filter, int threads);
  // (Plan never raises: a run whose rows cannot be counted is printed by
  // one report, which says what is wrong as it always did.)

  ~PrintParts();
  PrintParts(const PrintParts&) = delete;
  PrintParts& operator=(const PrintParts&) = delete;

  // Phase 1: the parts printed first (every part when options ask for a
  // summary or named split files) open their own connection to options.db,
  // load the catalogue text and run the main query `main_text` for their
  // rows; the others do the same when they are taken. Raises what the first
  // failing part raised; a part whose counted rows the main query does not
  // show prints nothing.
  void Load(const PrintOptions& options, const std::string& catalogue_text,
            const std::string& catalogue_file, const std::string& main_text);

  // The parts' data sets, in part order (after Load), valid until the
  // PrintParts goes. Each reads its part's rows, opening the part if it is
  // not open yet; once the part printed, reading it is a ReportError.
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
  // The most parts that were open at once so far.
  int MostOpen() const { return most_open_; }

 private:
  struct Part;
  class PartRows;
  struct Source {  // what a part opens with (from Load)
    std::string db;
    int statement_timeout_ms = 0;
    std::string catalogue_text, catalogue_file, main_text;
  };
  PrintParts(MainQueryFilter filter, std::vector<receipt::RunPart> parts,
             const std::vector<receipt::ContractRows>& counts, int threads);
  // Opens part (its session bound to this thread meanwhile); a part found
  // empty is closed again. ahead: it waits for its turn.
  void Open(Part& part, bool ahead) const;
  // Drops what the part holds open (its window, statements, connection).
  void Close(Part& part) const;
  // Opens parts in part order on threads_ threads until `ready` of them
  // are open and not empty (or every part was opened).
  void OpenAhead(size_t ready);
  void RaiseLoadError() const;
  void PrintPart(size_t index, const Run& run);
  bool Stopped(size_t index, const Run& run) const;
  void JoinAll();

  MainQueryFilter filter_;
  Source source_;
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
  mutable std::atomic<int> open_{0}, most_open_{0};  // parts open now, and at most
};

}  // namespace nrw::app

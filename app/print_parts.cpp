#include "app/print_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/plugin_loader.h"
#include "app/progress.h"
#include "app/receipt/main_window.h"
#include "app/receipt/run_counts.h"
#include "platform/render/split_pdf_sink.h"
#include "platform/report/band_spool.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "platform/sql/session.h"

namespace nrw::app {
namespace {

// Gives back the unused pages of the default connection's page cache.
void ReleaseCache() {
  if (Connection* connection = DefaultConnection()) {
    try {
      connection->ExecuteScript("PRAGMA shrink_memory");
    } catch (const std::exception&) {
      // Memory only: the print goes on.
    }
  }
}

}  // namespace

struct PrintParts::Part {
  receipt::RunPart plan;
  SqlSession session;  // bound to whichever thread works on the part
  std::unique_ptr<WindowDataSet> rows;  // a window: memory does not grow with the part
  std::exception_ptr load_error;
  std::unique_ptr<BandSpool> spool;
  // Its progress as its report gives it (total: its rows until then).
  std::atomic<int> current{0};
  std::atomic<int> total{0};
};

int PrintThreads(const PrintOptions& options) {
  if (options.threads > 0) return options.threads;
  const unsigned processors = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp<unsigned>(processors, 1, PrintParts::kDefaultThreads));
}

std::unique_ptr<PrintParts> PrintParts::Plan(const MainQueryFilter& filter, int threads) {
  if (threads <= 1) return nullptr;
  std::vector<receipt::ContractRows> counts;
  try {
    counts = receipt::CountContractRows(filter);
  } catch (...) {
    return nullptr;
  }
  int64_t rows = 0;
  for (const receipt::ContractRows& c : counts) rows += c.rows;
  // Tests make small parts of a small run (the bytes are the same whatever
  // the parts) and read the plan on standard error.
  int64_t least = kMinPartRows;
  const char* forced = std::getenv("NRW_PRINT_PART_ROWS");
  if (forced != nullptr) least = std::max<int64_t>(1, std::atoll(forced));
  const int64_t wanted = std::min<int64_t>(int64_t{threads} * kPartsPerThread, rows / least);
  if (wanted < 2) return nullptr;
  std::vector<receipt::RunPart> parts;
  for (receipt::RunPart& part : receipt::PlanParts(std::move(counts), static_cast<int>(wanted))) {
    if (!part.Empty()) parts.push_back(std::move(part));
  }
  if (parts.size() < 2) return nullptr;
  // The parts read on connections of their own: what this one cached to
  // count the rows is not needed any more.
  ReleaseCache();
  if (forced != nullptr) {
    std::string plan;
    for (const receipt::RunPart& part : parts) plan += " " + receipt::DescribePart(part);
    // Only with NRW_PRINT_PART_ROWS, for the tests and benchmarks of the parts.
    std::fprintf(stderr, "nrw-report: %zu parts on %d threads:%s\n", parts.size(),  // fixed text
                 std::min<int>(threads, static_cast<int>(parts.size())), plan.c_str());
  }
  return std::unique_ptr<PrintParts>(new PrintParts(filter, std::move(parts), threads));
}

PrintParts::PrintParts(MainQueryFilter filter, std::vector<receipt::RunPart> parts, int threads)
    : filter_(std::move(filter)),
      threads_(std::min<int>(threads, static_cast<int>(parts.size()))) {
  for (receipt::RunPart& plan : parts) {
    parts_.push_back(std::make_unique<Part>());
    parts_.back()->plan = std::move(plan);
  }
}

PrintParts::~PrintParts() {
  abort_ = true;
  JoinAll();
}

void PrintParts::JoinAll() {
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
}

void PrintParts::Load(const PrintOptions& options, const std::string& catalogue_text,
                      const std::string& catalogue_file, const std::string& main_text) {
  next_ = 0;
  auto work = [&] {
    for (;;) {
      const size_t i = next_++;
      if (i >= parts_.size() || abort_) return;
      Part& part = *parts_[i];
      try {
        ScopedSqlSession bound(part.session);
        // The parts share out the page cache of one connection (at least
        // 256 KiB each): memory does not grow with their number. (The
        // cache also sizes what a part's sort keeps in memory.)
        DatabaseOptions opened;
        opened.statement_timeout_ms = options.statement_timeout_ms;
        opened.page_cache_kib =
            std::max(256, opened.page_cache_kib / static_cast<int>(parts_.size()));
        SetDefaultConnection(OpenDatabase(options.db, /*read_only=*/true, opened));
        LoadCatalogueText(catalogue_text, catalogue_file);
        part.rows = OpenMainWindow(filter_, main_text, MainWindowOptions{128, 512},
                                   receipt::PartConditions(part.plan));
        // A part may wait long for its turn: the pages its first rows read
        // need not stay cached meanwhile.
        ReleaseCache();
        // Progress counts the part's rows as the plan counted them (a count
        // of the window would run its query once more).
        part.total = static_cast<int>(part.plan.rows);
        all_ += part.total;
      } catch (...) {
        // The parts before it were taken before it and run to their end.
        part.load_error = std::current_exception();
        abort_ = true;
      }
    }
  };
  for (int t = 0; t < threads_; ++t) workers_.emplace_back(work);
  JoinAll();
  for (const auto& part : parts_) {
    if (part->load_error) std::rethrow_exception(part->load_error);
  }
  // A part whose counted rows the main query does not show prints nothing.
  std::erase_if(parts_, [](const std::unique_ptr<Part>& p) { return p->rows->IsEmpty(); });
}

std::vector<TDataSet*> PrintParts::DataSets() const {
  std::vector<TDataSet*> sets;
  for (const auto& part : parts_) sets.push_back(part->rows.get());
  return sets;
}

bool PrintParts::Empty() const { return parts_.empty(); }

int PrintParts::Rows() const {
  int rows = 0;
  for (const auto& part : parts_) rows += part->rows->RecordCount();
  return rows;
}

std::string PrintParts::ReplayedName() const {
  return replaying_ ? replaying_->spool->CurrentName() : std::string();
}

bool PrintParts::Stopped(size_t index, const Run& run) const {
  return abort_ || first_failed_ < index || run.progress->Interrupted();
}

void PrintParts::PrintPart(size_t index, const Run& run) {
  Part& part = *parts_[index];
  BandSpool& spool = *part.spool;
  try {
    ScopedSqlSession bound(part.session);
    {
      TnrwReport report(run.definition, nullptr);
      for (const auto& [name, value] : *run.sets) report.SetValue(name, value);
      report.SetDataSet(part.rows.get());
      report.AddSink(&spool);
      report.SetProgressCallback([this, &part, &run, index](int current, int total) {
        done_ += current - part.current.exchange(current);
        all_ += total - part.total.exchange(total);
        // The bar shows the sum of the parts; a part that finds it being
        // drawn goes on.
        std::unique_lock lock(progress_mutex_, std::try_to_lock);
        if (lock.owns_lock()) run.progress->Update(done_, all_);
        return Stopped(index, run);
      });
      report.SetStopRequest([this, &run, index] { return Stopped(index, run); });
      run.plugin->Imprimir()(&report);
    }
    part.session.SetConnection(nullptr);
    spool.Commit();
  } catch (...) {
    size_t failed = first_failed_;
    while (index < failed && !first_failed_.compare_exchange_weak(failed, index)) {
    }
    spool.Fail(std::current_exception());
  }
}

void PrintParts::Print(const Run& run) {
  for (const auto& part : parts_) {
    BandSpool::Options spooled;
    spooled.keep_values = run.keep_values;
    if (run.naming != nullptr) {
      spooled.first_band = run.naming->first_band;
      spooled.name_of = [name_of = run.naming->name_of, rows = part->rows.get()] {
        return name_of(*rows);
      };
    }
    part->spool = std::make_unique<BandSpool>(run.definition, std::move(spooled));
  }
  next_ = 0;
  auto work = [this, &run] {
    for (;;) {
      const size_t i = next_++;
      if (i >= parts_.size()) return;
      if (Stopped(i, run)) {
        parts_[i]->spool->Abort();
        continue;
      }
      PrintPart(i, run);
    }
  };
  for (int t = 0; t < threads_; ++t) workers_.emplace_back(work);
  try {
    BandSpool::Totals offset;
    for (const auto& part : parts_) {
      replaying_ = part.get();
      const BandSpool::Totals printed = part->spool->Replay(run.sinks, offset);
      offset.pages += printed.pages;
      offset.documents += printed.documents;
      if (run.progress->Interrupted()) break;
    }
    replaying_ = nullptr;
    pages_ = offset.pages;
  } catch (...) {
    replaying_ = nullptr;
    abort_ = true;
    JoinAll();
    throw;
  }
  JoinAll();
}

}  // namespace nrw::app

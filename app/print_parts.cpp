#include "app/print_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#ifdef __GLIBC__
#include <malloc.h>
#endif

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

// Gives back to the system the memory a part freed as it ended: its
// thread's allocations would otherwise stay mapped and unused, and other
// threads take more.
// (Not under AddressSanitizer: its allocator is not the C library's, and
// the C library's, started by this call on a part's thread, takes that
// thread for the main one and fails an assertion when it ends.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NRW_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NRW_OWN_ALLOCATOR 1
#endif
void ReleaseFreed() {
#if defined(__GLIBC__) && !defined(NRW_OWN_ALLOCATOR)
  ::malloc_trim(0);
#endif
}

}  // namespace

struct PrintParts::Part {
  receipt::RunPart plan;
  std::vector<receipt::ContractKey> slices;  // where its rows are read in slices
  // While the part is open: its session (bound to whichever thread works on
  // the part) and its rows, a window (memory does not grow with the part).
  std::unique_ptr<SqlSession> session;
  std::unique_ptr<WindowDataSet> rows;
  bool opened = false;   // it was open once: `empty` is known
  bool empty = false;    // the main query shows none of its counted rows
  int record_count = 0;  // the rows it printed, kept when its window goes
  std::unique_ptr<PartRows> data_set;  // what DataSets gives
  std::exception_ptr load_error;
  std::unique_ptr<BandSpool> spool;
  // Its progress as its report gives it (total: its rows until then).
  std::atomic<int> current{0};
  std::atomic<int> total{0};
};

// A part's rows as the callers before the print read them (the receipts a
// summary counts, the names of split files): the part's window, the part
// opened when it is not open.
class PrintParts::PartRows final : public TDataSet {
 public:
  PartRows(const PrintParts& owner, Part& part) : owner_(owner), part_(part) {}
  void First() override { Rows().First(); }
  void Next() override { Rows().Next(); }
  void Prior() override { Rows().Prior(); }
  bool Eof() const override { return Rows().Eof(); }
  bool Bof() const override { return Rows().Bof(); }
  bool IsEmpty() const override { return Rows().IsEmpty(); }
  int RecordCount() const override { return Rows().RecordCount(); }
  int RecNo() const override { return Rows().RecNo(); }
  void SetRecNo(int recno) override { Rows().SetRecNo(recno); }
  int FieldCount() const override { return Rows().FieldCount(); }
  TField& Fields(int index) override { return Rows().Fields(index); }
  TField& FieldByName(const std::string& name) override { return Rows().FieldByName(name); }
  TField* FindField(const std::string& name) override { return Rows().FindField(name); }

 private:
  WindowDataSet& Rows() const {
    if (!part_.rows) owner_.Open(part_, /*ahead=*/true);
    return *part_.rows;
  }
  const PrintParts& owner_;
  Part& part_;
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
  // The parts read on connections of their own: what this one cached to
  // count the rows is not needed any more.
  ReleaseCache();
  std::vector<receipt::RunPart> parts;
  receipt::SortContractRows(counts);
  for (receipt::RunPart& part : receipt::PlanSortedParts(counts, static_cast<int>(wanted))) {
    if (!part.Empty()) parts.push_back(std::move(part));
  }
  if (parts.size() < 2) return nullptr;
  if (forced != nullptr) {
    std::string plan;
    for (const receipt::RunPart& part : parts) plan += " " + receipt::DescribePart(part);
    // Only with NRW_PRINT_PART_ROWS, for the tests and benchmarks of the parts.
    std::fprintf(stderr, "nrw-report: %zu parts on %d threads:%s\n", parts.size(),  // fixed text
                 std::min<int>(threads, static_cast<int>(parts.size())), plan.c_str());
  }
  return std::unique_ptr<PrintParts>(new PrintParts(filter, std::move(parts), counts, threads));
}

PrintParts::PrintParts(MainQueryFilter filter, std::vector<receipt::RunPart> parts,
                       const std::vector<receipt::ContractRows>& counts, int threads)
    : filter_(std::move(filter)),
      threads_(std::min<int>(threads, static_cast<int>(parts.size()))) {
  for (receipt::RunPart& plan : parts) {
    parts_.push_back(std::make_unique<Part>());
    parts_.back()->slices = receipt::SliceStarts(plan, counts, kSliceRows);
    parts_.back()->plan = std::move(plan);
    parts_.back()->data_set = std::make_unique<PartRows>(*this, *parts_.back());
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

void PrintParts::Open(Part& part, bool ahead) const {
  Close(part);
  part.session = std::make_unique<SqlSession>();
  try {
    ScopedSqlSession bound(*part.session);
    // The parts share out the page cache of one connection (at least 256
    // KiB each): memory does not grow with their number. (The cache also
    // sizes what a part's sort keeps in memory.)
    DatabaseOptions opened;
    opened.statement_timeout_ms = source_.statement_timeout_ms;
    opened.page_cache_kib = std::max(256, opened.page_cache_kib / static_cast<int>(parts_.size()));
    SetDefaultConnection(OpenDatabase(source_.db, /*read_only=*/true, opened));
    LoadCatalogueText(source_.catalogue_text, source_.catalogue_file);
    part.rows = OpenMainWindow(filter_, source_.main_text, MainWindowOptions{64, 256},
                               receipt::PartConditions(part.plan), part.slices);
    const int open = ++open_;
    for (int most = most_open_; open > most && !most_open_.compare_exchange_weak(most, open);) {
    }
    part.opened = true;
    part.empty = part.rows->IsEmpty();
    // A part may wait long for its turn: the pages its first rows read
    // need not stay cached meanwhile.
    if (ahead) ReleaseCache();
  } catch (...) {
    Close(part);
    throw;
  }
}

void PrintParts::Close(Part& part) const {
  if (part.rows) {
    part.rows.reset();
    --open_;
  }
  if (part.session) {
    part.session->SetConnection(nullptr);
    part.session.reset();
  }
}

void PrintParts::OpenAhead(size_t ready) {
  // Under the lock: the parts taken, and those open (or being opened) that
  // are not empty; a part found empty lets another be taken.
  std::mutex mutex;
  size_t next = 0, counted = 0;
  auto work = [&] {
    for (;;) {
      size_t i;
      {
        std::lock_guard lock(mutex);
        while (next < parts_.size() && parts_[next]->opened) {
          counted += !parts_[next]->empty;
          ++next;
        }
        if (next >= parts_.size() || counted >= ready || abort_) return;
        i = next++;
        ++counted;
      }
      Part& part = *parts_[i];
      bool empty = false;
      try {
        Open(part, /*ahead=*/true);
        empty = part.empty;
        if (empty) Close(part);
      } catch (...) {
        // The parts before it were taken before it and run to their end.
        part.load_error = std::current_exception();
        abort_ = true;
      }
      if (empty) {
        std::lock_guard lock(mutex);
        --counted;
      }
    }
  };
  for (int t = 0; t < threads_; ++t) workers_.emplace_back(work);
  JoinAll();
  RaiseLoadError();
  // A part whose counted rows the main query does not show prints nothing.
  std::erase_if(parts_, [this](const std::unique_ptr<Part>& p) {
    if (!p->opened || !p->empty) return false;
    all_ -= p->total;
    return true;
  });
}

void PrintParts::RaiseLoadError() const {
  for (const auto& part : parts_) {
    if (part->load_error) std::rethrow_exception(part->load_error);
  }
}

void PrintParts::Load(const PrintOptions& options, const std::string& catalogue_text,
                      const std::string& catalogue_file, const std::string& main_text) {
  source_ = {options.db, options.statement_timeout_ms, catalogue_text, catalogue_file, main_text};
  // Progress counts the parts' rows as the plan counted them (a count of a
  // window would run its query once more).
  for (const auto& part : parts_) {
    part->total = static_cast<int>(part->plan.rows);
    all_ += part->total;
  }
  // The parts printed first, or every part when they are all read before
  // the print (the receipts a summary counts, the files a template names).
  const bool read_before =
      !options.summary.empty() || (!options.name_template.empty() && !options.split_dir.empty());
  OpenAhead(read_before ? parts_.size() : static_cast<size_t>(threads_));
}

std::vector<TDataSet*> PrintParts::DataSets() const {
  std::vector<TDataSet*> sets;
  for (const auto& part : parts_) sets.push_back(part->data_set.get());
  return sets;
}

bool PrintParts::Empty() const { return parts_.empty(); }

int PrintParts::Rows() const {
  int rows = 0;
  for (const auto& part : parts_) rows += part->record_count;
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
    if (!part.rows) Open(part, /*ahead=*/false);
    if (!part.empty) {
      ScopedSqlSession bound(*part.session);
      {
        TnrwReport report(run.definition, nullptr);
        for (const auto& [name, value] : *run.sets) report.SetValue(name, value);
        report.SetValue(kPartVariable, receipt::DescribePart(part.plan));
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
      part.record_count = part.rows->RecordCount();
    } else {
      // Found empty when it was taken: it prints nothing.
      all_ -= part.total.exchange(0);
    }
    // The part's window, statements and connection go before it ends.
    Close(part);
    // Not while split files are written: the trim empties every thread's
    // heap, and the writers of the files, busy on theirs, fault the same
    // memory back in (the split holds its font subsets and files anyway).
    if (run.naming == nullptr) ReleaseFreed();
    spool.Commit();
  } catch (...) {
    Close(part);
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
      // Asked on the part's thread while its window stands on the band's row.
      spooled.first_band = run.naming->first_band;
      spooled.name_of = [name_of = run.naming->name_of, rows = &part->rows] {
        return name_of(**rows);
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
        Close(*parts_[i]);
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
  if (std::getenv("NRW_PRINT_PART_ROWS") != nullptr) {
    // Only with NRW_PRINT_PART_ROWS, for the tests and benchmarks of the parts.
    std::fprintf(stderr, "nrw-report: at most %d parts open at once\n",  // fixed text
                 most_open_.load());
  }
}

}  // namespace nrw::app

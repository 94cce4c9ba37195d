/*
 * Takes the bands of a printed report, turns them into laid-out pages and hands those to the
 * sinks, either for one sink with its own layout or for several sharing one. Bands go to a layout
 * as they arrive, unless the definition counts pages, when they wait in a PageHold until their
 * document ends and are laid out with the count. With workers, a page's bands travel in a task,
 * and Deliver hands the results to the sinks on the caller's thread, checking warnings first.
 * Commit flushes what is still held, then runs Finish, Install and Settle, with Revert when
 * Install throws.
 */
#include "platform/render/display_list_sink.h"

#include <algorithm>
#include <mutex>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/ordered_workers.h"

namespace nrw::render {

namespace {

// What the layout reads of a band, with its section resolved.
SectionSnapshot LayoutCopy(const SectionSnapshot& band, const SectionDef* def) {
  // Members not copied here keep their defaults, so a layout that starts to read another one needs
  // it added. def is a bare pointer and must stay valid until the copy is laid out.
  SectionSnapshot copy;
  copy.page = band.page;
  copy.section = band.section;
  copy.def = def;
  copy.elements = band.elements;
  copy.document = band.document;
  return copy;
}

}  // namespace

// Bands gather in open_, EndPage closes them into a numbered page, and Take hands over all closed
// pages. Bands are kept rather than laid-out pages because the page count they may show is not
// known yet.
class PageHold {
 public:
  struct Page {
    int number = 0;
    std::vector<SectionSnapshot> bands;
  };

  void Band(const SectionSnapshot& band, const SectionDef* def) {
    open_.push_back(LayoutCopy(band, def));
  }
  void EndPage(int page) {
    // Read before open_ is moved from; a page without bands gives 0. It serves the error message
    // below.
    const int document = open_.empty() ? 0 : open_.front().document.number;
    pages_.push_back(Page{page, std::move(open_)});
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
    // page.
    open_.clear();
    // Tested after the push: exactly kMaxHeldPages pages pass, one more throws.
    if (pages_.size() > static_cast<size_t>(kMaxHeldPages)) {
      throw ReportError(nrw::Tr("Page %1: document %2 has more than %3 pages; a definition that "
                                "shows a document's page count ({pages}) holds its pages until "
                                "its last one, and holds at most %3",
                                page, document, kMaxHeldPages));
    }
  }
  // The pages held, each band told the document's page count (pages; 0:
  // as many as are held).
  std::vector<Page> Take(int pages) {
    // Emptying pages_ first readies the hold for the next document, and an error while laying out
    // cannot cause the same pages to be released twice.
    std::vector<Page> out;
    out.swap(pages_);
    // With three pages held, pages = 0 gives every band a count of 3.
    const int count = pages > 0 ? pages : static_cast<int>(out.size());
    for (Page& p : out) {
      for (SectionSnapshot& band : p.bands) band.document.pages = count;
    }
    return out;
  }
  // Bands of a page that has not ended do not count.
  bool Empty() const { return pages_.empty(); }

 private:
  std::vector<SectionSnapshot> open_;  // bands of the page being printed
  std::vector<Page> pages_;
};

DisplayListSink::DisplayListSink(std::shared_ptr<const ReportDefinition> definition)
    : definition_(std::move(definition)) {}

// Defined here because deleting hold_ needs the complete PageHold, which the header merely
// declares.
DisplayListSink::~DisplayListSink() = default;

void DisplayListSink::OnBand(const SectionSnapshot&) {}

void DisplayListSink::Settle() noexcept {}

namespace {

// Finish, Install (Revert on failure), Settle: the commit of every sink.
template <typename Sink>
void CommitInSteps(Sink& sink) {
  // Outside the try: when Finish throws, nothing has been installed, so there is nothing to
  // revert.
  sink.Finish();
  try {
    sink.Install();
  } catch (...) {
    sink.Revert();
    throw;
  }
  sink.Settle();
}

}  // namespace

void DisplayListSink::Commit() {
  // Must precede Finish, since the released pages still have to be drawn through OnPage. The 0
  // makes the count the number of pages held.
  if (hold_ && !hold_->Empty()) ReleaseHeld(0);
  CommitInSteps(*this);
}

void DisplayListSink::OnSharedPage(const std::shared_ptr<const DisplayPage>& page) {
  OnPage(*page);
}

std::unique_ptr<DisplayListSink::Prepared> DisplayListSink::PreparePage(const DisplayPage&, int) {
  return nullptr;
}

// The defaults form a chain, OnPreparedPage to OnSharedPage to OnPage, so a sink that overrides
// just OnPage works with or without workers.
void DisplayListSink::OnPreparedPage(const std::shared_ptr<const DisplayPage>& page,
                                     std::unique_ptr<Prepared>) {
  OnSharedPage(page);
}

void DisplayListSink::OnDefinition(const ReportDefinition&) {}

void DisplayListSink::UseDefinition(const std::shared_ptr<const ReportDefinition>& definition) {
  if (!definition_) definition_ = definition;
  if (definition_) OnDefinition(*definition_);
}

PageLayout& DisplayListSink::OwnLayout() {
  if (!layout_) {
    if (!definition_) {
      throw ReportError(
          nrw::Tr("An output sink without a report definition cannot lay pages out; add it to a "
                  "MultiSink"));
    }
    layout_ = std::make_unique<PageLayout>(definition_);
  }
  return *layout_;
}

void DisplayListSink::OnSection(const SectionSnapshot& band) {
  PageLayout& layout = OwnLayout();
  if (layout.Definition().documents.counts_pages) {
    if (!hold_) hold_ = std::make_unique<PageHold>();
    // SectionOf is called now, while the band is being printed, rather than when the document is
    // released.
    hold_->Band(band, &layout.SectionOf(band));
  } else {
    layout.Add(band);
  }
  OnBand(band);
}

void DisplayListSink::OnEndPage(int page) {
  // hold_ is made by the first band of a page-counting definition and then stays, so its presence
  // selects the held path here and in OnEndDocument.
  if (hold_) {
    hold_->EndPage(page);
    return;
  }
  DisplayPage finished = OwnLayout().Finish(page);
  OnPage(finished);
}

void DisplayListSink::OnEndDocument(int, int pages) {
  if (hold_) ReleaseHeld(pages);
}

void DisplayListSink::ReleaseHeld(int pages) {
  PageLayout& layout = OwnLayout();
  for (PageHold::Page& p : hold_->Take(pages)) {
    for (const SectionSnapshot& band : p.bands) layout.Add(band);
    DisplayPage finished = layout.Finish(p.number);
    OnPage(finished);
  }
}

// What the layout workers share: a layout each (with its fonts), and the
// pages the sinks are done with, to be freed by the worker that made them
// (memory goes back where it came from, without contention).
struct MultiSink::Workers {
  // Indexed by worker, each layout being used by its own worker, so the mutex is not needed for
  // them.
  std::vector<std::unique_ptr<PageLayout>> layouts;
  std::mutex mutex;
  std::vector<std::vector<DisplayPage>> drawn;  // by worker; guarded by mutex
};

// The bands of one page, laid out on a worker.
struct MultiSink::PageTask : core::OrderedWorkers::Task {
  int page = 0;
  std::vector<SectionSnapshot> bands;  // what the layout reads of each band
  Workers* shared = nullptr;
  // -1 until Run sets it; Deliver then uses it to return the page to the right list in drawn.
  int worker = -1;
  DisplayPage result;
  // The list as it stood at submission. Add builds a new list instead of changing this one, so Run
  // can iterate it without a lock.
  std::shared_ptr<const std::vector<DisplayListSink*>> sinks;
  std::vector<std::unique_ptr<DisplayListSink::Prepared>> prepared;  // by sink

  void Run(int w) override {
    std::vector<DisplayPage> drawn;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      // The swap keeps the locked part short; the pages are freed by the clear below, after the
      // lock is released.
      drawn.swap(shared->drawn[static_cast<size_t>(w)]);
    }
    drawn.clear();
    worker = w;
    PageLayout& layout = *shared->layouts[static_cast<size_t>(w)];
    for (const SectionSnapshot& band : bands) layout.Add(band);
    result = layout.Finish(page);
    prepared.clear();
    if (sinks) {
      // Null results are stored too, so that index i in prepared matches sink i.
      for (DisplayListSink* sink : *sinks) prepared.push_back(sink->PreparePage(result, w));
    }
  }
};

MultiSink::MultiSink(std::shared_ptr<const ReportDefinition> definition,
                     std::shared_ptr<FontSet> fonts, int workers)
    : layout_(std::move(definition), std::move(fonts)), workers_(std::max(workers, 0)) {
  if (workers_ > 0) {
    shared_ = std::make_unique<Workers>();
    // The workers' fonts share the files' faces with the caller's, and the
    // memory of one cache of shaped strings.
    const size_t cache = std::max<size_t>(Font::kCacheGeneration / workers_, 512);
    // Each worker gets its own copy of the fonts, while the definition and the images are shared
    // with the caller's layout. The cache share never falls below 512 entries: a quotient of 300
    // would be raised to 512.
    for (int i = 0; i < workers_; ++i) {
      shared_->layouts.push_back(std::make_unique<PageLayout>(
          layout_.DefinitionPtr(),
          std::make_shared<FontSet>(layout_.Fonts()->CopyForThread(cache)), layout_.Images()));
    }
    shared_->drawn.resize(static_cast<size_t>(workers_));
    pool_ = std::make_unique<core::OrderedWorkers>(workers_);
    // With a pool, current_ is never null between calls, so OnSection can append to it without a
    // check.
    current_ = std::make_shared<PageTask>();
  }
  if (layout_.Definition().documents.counts_pages) hold_ = std::make_unique<PageHold>();
}

MultiSink::~MultiSink() {
  // done_ is set by Install, Revert, Settle and Abort; if none of them completed, the output is
  // discarded here.
  if (!done_) Abort();
}

DisplayListSink& MultiSink::Add(std::unique_ptr<DisplayListSink> sink) {
  if (!sink) throw ReportError(nrw::Tr("MultiSink::Add: no sink"));
  sink->UseDefinition(layout_.DefinitionPtr());
  sinks_.push_back(std::move(sink));
  // A fresh vector each time, because tasks already submitted may still be reading the previous
  // one on a worker.
  auto list = std::make_shared<std::vector<DisplayListSink*>>();
  for (auto& added : sinks_) list->push_back(added.get());
  sink_list_ = std::move(list);
  return *sinks_.back();
}

void MultiSink::OnSection(const SectionSnapshot& band) {
  if (hold_) {
    hold_->Band(band, &layout_.SectionOf(band));
  } else if (!pool_) {
    layout_.Add(band);
  } else {
    // Only what the layout reads, with the section checked now, so a band
    // the definition lacks fails where it is printed.
    current_->bands.push_back(LayoutCopy(band, &layout_.SectionOf(band)));
  }
  for (auto& sink : sinks_) sink->OnBand(band);
}

void MultiSink::OnEndDocument(int, int pages) {
  if (hold_) ReleaseHeld(pages);
}

void MultiSink::ReleaseHeld(int pages) {
  for (PageHold::Page& p : hold_->Take(pages)) LayOut(p.number, std::move(p.bands));
}

void MultiSink::LayOut(int page, std::vector<SectionSnapshot> bands) {
  if (!pool_) {
    for (const SectionSnapshot& band : bands) layout_.Add(band);
  } else {
    // In held mode OnSection puts nothing into current_, so this assignment overwrites no bands.
    current_->bands = std::move(bands);
  }
  FinishPage(page);
}

void MultiSink::CheckWarnings(const DisplayPage& page) {
  for (const LayoutWarning& warning : page.warnings) {
    // Counted and kept before any throw, so the warning that stops the print is itself recorded.
    // The 101st warning raises the count but is not kept.
    ++warning_count_;
    if (warnings_.size() < kKeptWarnings) warnings_.push_back(warning);
    if (warning.fatal) {
      throw ReportError(nrw::Tr("Layout error on %1", DescribeWarning(warning)));
    }
    if (strict_) {
      throw ReportError(
          nrw::Tr("Layout warning on %1 (an error in a strict print)", DescribeWarning(warning)));
    }
  }
}

void MultiSink::OnEndPage(int page) {
  if (hold_) {
    hold_->EndPage(page);
    return;
  }
  FinishPage(page);
}

void MultiSink::FinishPage(int page) {
  if (!pool_) {
    DisplayPage finished = layout_.Finish(page);
    // Checked before the loop, so a page that stops the print reaches no sink.
    CheckWarnings(finished);
    for (auto& sink : sinks_) sink->OnPage(finished);
    return;
  }
  // The task must be complete before Submit, as a worker may start on it at once.
  current_->page = page;
  current_->shared = shared_.get();
  current_->sinks = sink_list_;
  pool_->Submit(std::move(current_));
  current_ = std::make_shared<PageTask>();
  Deliver(false);
}

void MultiSink::Deliver(bool wait) {
  // Bounds the pages in memory: with 3 workers the limit is 12, so a 13th outstanding page makes
  // the caller wait. A limit of 0 waits until none is left.
  const size_t limit = wait ? 0 : static_cast<size_t>(4 * workers_);
  while (auto done = pool_->Next(pool_->Outstanding() > limit)) {
    auto& task = static_cast<PageTask&>(*done);
    // The page goes back to the worker that made it, to be freed there,
    // once the last sink that keeps it lets it go.
    Workers* shared = shared_.get();
    // Copied for the deleter, which may run long after the task is gone. It also locks the mutex
    // in shared_, so a sink must let go of its pages before the MultiSink's Workers are destroyed.
    const size_t worker = static_cast<size_t>(task.worker);
    std::shared_ptr<const DisplayPage> page(
        new DisplayPage(std::move(task.result)), [shared, worker](const DisplayPage* p) {
          std::unique_ptr<DisplayPage> owned(const_cast<DisplayPage*>(p));
          std::lock_guard<std::mutex> lock(shared->mutex);
          shared->drawn[worker].push_back(std::move(*owned));
        });
    CheckWarnings(*page);
    // Sinks added after the page was laid out prepared nothing of it.
    for (size_t i = 0; i < sinks_.size(); ++i) {
      sinks_[i]->OnPreparedPage(
          page, i < task.prepared.size() ? std::move(task.prepared[i]) : nullptr);
    }
  }
}

void MultiSink::Commit() { CommitInSteps(*this); }

void MultiSink::Finish() {
  try {
    // Releasing held pages may submit new tasks, so it comes before the full Deliver, and the
    // sinks finish after their last page has arrived.
    if (hold_ && !hold_->Empty()) ReleaseHeld(0);
    if (pool_) Deliver(true);
    for (auto& sink : sinks_) sink->Finish();
  } catch (...) {
    Abort();
    throw;
  }
  if (pool_) pool_->Stop();
}

void MultiSink::Install() {
  for (auto& sink : sinks_) sink->Install();
  // Not reached when a sink throws; the caller then has to call Revert, which covers every sink,
  // installed or not.
  done_ = true;
}

std::vector<std::string> MultiSink::Revert() noexcept {
  std::vector<std::string> lost;
  for (auto& sink : sinks_) {
    for (std::string& target : sink->Revert()) lost.push_back(std::move(target));
  }
  if (pool_) pool_->Stop();
  done_ = true;
  return lost;
}

void MultiSink::Settle() noexcept {
  for (auto& sink : sinks_) sink->Settle();
  done_ = true;
}

void MultiSink::Abort() {
  // Stopped before the sinks abort, because a task may be calling PreparePage on them.
  if (pool_) pool_->Stop();
  for (auto& sink : sinks_) sink->Abort();
  done_ = true;
}

}  // namespace nrw::render

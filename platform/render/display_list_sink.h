// Sinks that draw laid-out pages, and the MultiSink that lays each page out
// once for several of them.
//
// A DisplayListSink receives finished pages as display lists (OnPage) and
// may look at each band as it is printed (OnBand, before its page ends).
// Used on its own as a report's PageSink it lays the bands out itself; added
// to a MultiSink it receives the pages the MultiSink lays out once for all
// its sinks, so a PDF and its PNG previews draw the very same positions:
//
//   MultiSink output(definition);
//   output.Add(std::make_unique<PdfSink>("recibos.pdf", definition));
//   output.Add(std::make_unique<PngSink>("previews", definition, 150));
//   report.AddSink(&output);
//   ... print ...
//   output.Commit();  // or output.Abort()
//
// A MultiSink may lay pages out on worker threads while the report prints
// the next page: each worker has its own fonts, and the sinks still receive
// every band as it is printed and every page in page order, on the caller's
// thread, so the output is the same whatever the number of workers. A sink
// may then see the bands of a later page before OnPage of an earlier one.
// A sink may also do its own work on a page on the worker that laid it out
// (PreparePage), where the page's memory is still in that processor's
// cache, and take the result with the page, in page order.
//
// Output is written under temporary names and becomes visible on Commit:
// Finish completes every file of a sink (the step that can fail on a full
// disk), Commit then renames. MultiSink::Commit finishes all its sinks
// before it renames any, so a failure leaves none of their files behind.
// Abort discards everything; destroying a sink before Commit aborts it.
//
// Commit is three steps, for a run whose outputs are replaced together:
// Finish, Install (every file renamed into place, the files it replaces
// kept aside), then Settle (what was kept aside is dropped), or Revert
// instead of Settle (every file put back as it was before Install).
#pragma once

#include "nrw/export.h"
#include <memory>
#include <string>
#include <vector>

#include "platform/render/display_list.h"
#include "platform/render/layout.h"
#include "platform/report/definition.h"
#include "platform/report/report.h"

namespace nrw::core {
class OrderedWorkers;
}

namespace nrw::render {

class PageHold;  // the pages of a document held for its page count

// A definition that shows a document's page count ({pages}) has the pages of
// each document held, as the bands that make them, until its last page
// ends (OnEndDocument); they are then laid out with the count and handed
// on. A document is a receipt's few pages: memory follows the longest
// document, not the run (and a document of more than kMaxHeldPages stops
// the print). A print that ends inside a document lays its pages out on
// Finish, with the pages it has.
class NRW_EXPORT DisplayListSink : public PageSink {
 public:
  ~DisplayListSink() override;

  // PageSink, when used on its own: lays the bands out with a layout of its
  // own (made at the first band from the definition given at construction;
  // ReportError when there is none).
  void OnSection(const SectionSnapshot& band) final;
  void OnEndPage(int page) final;
  void OnEndDocument(int document, int pages) final;

  // A band is being laid out on the current page. Default: nothing.
  virtual void OnBand(const SectionSnapshot& band);
  // A finished page. The page and the fonts of its runs are valid during
  // the call only (a sink that needs a font later keeps a reference).
  virtual void OnPage(const DisplayPage& page) = 0;
  // A finished page the sink may keep as long as it holds it (a MultiSink
  // with layout workers hands pages out this way, so that a sink can draw
  // them on a thread of its own). Default: OnPage(*page).
  virtual void OnSharedPage(const std::shared_ptr<const DisplayPage>& page);
  // What a sink makes of a page on the layout worker that laid it out (so
  // the page is read where it was written), handed back with the page to
  // OnPreparedPage, in page order.
  struct Prepared {
    virtual ~Prepared() = default;
  };
  // On a layout worker of a MultiSink (worker: its index), at the same
  // time as other pages and as the sink's own calls on the caller's
  // thread. Default: nothing (null).
  virtual std::unique_ptr<Prepared> PreparePage(const DisplayPage& page, int worker);
  // A shared page and what PreparePage made of it (maybe null). Default:
  // OnSharedPage(page).
  virtual void OnPreparedPage(const std::shared_ptr<const DisplayPage>& page,
                              std::unique_ptr<Prepared> prepared);
  // Completes every output file under its temporary name. Commit calls it
  // when it has not run.
  virtual void Finish() = 0;
  // Puts the finished files in place, keeping what they replace so Revert
  // can put it back. On failure the caller reverts.
  virtual void Install() = 0;
  // Undoes Install (and discards what was not installed). Returns the
  // targets that were replaced and cannot be put back. Never throws.
  virtual std::vector<std::string> Revert() noexcept = 0;
  // Makes Install final. Never throws. Default: nothing.
  virtual void Settle() noexcept;
  // Finish, Install (Revert on failure), Settle.
  void Commit() override;

  // The layout of a sink used on its own (null before its first band or
  // when the sink is fed by a MultiSink).
  const PageLayout* Layout() const { return layout_.get(); }

  // Gives a sink made without a definition the one of the MultiSink it is
  // added to (a sink's own definition is kept). Then calls OnDefinition.
  void UseDefinition(const std::shared_ptr<const ReportDefinition>& definition);

 protected:
  // definition may be null for a sink only ever fed by a MultiSink.
  explicit DisplayListSink(std::shared_ptr<const ReportDefinition> definition);
  // The definition the sink draws for is known (at construction or when
  // added to a MultiSink). Default: nothing.
  virtual void OnDefinition(const ReportDefinition& definition);
  const std::shared_ptr<const ReportDefinition>& Definition() const { return definition_; }

 private:
  // The layout of a sink used on its own, made at its first use.
  PageLayout& OwnLayout();

  // Lays out and hands on the pages held (own layout).
  void ReleaseHeld(int pages);

  std::shared_ptr<const ReportDefinition> definition_;
  std::unique_ptr<PageLayout> layout_;
  std::unique_ptr<PageHold> hold_;  // made at the first band when needed
};

// One layout pass per page for several sinks. Owns its sinks.
class NRW_EXPORT MultiSink : public PageSink {
 public:
  // definition must not be null; fonts null: opened from the definition.
  // workers: threads that lay pages out (each with copies of the fonts;
  // core::OrderedWorkers::DefaultThreads() is what a print uses); 0 lays
  // them out on the caller's thread.
  explicit MultiSink(std::shared_ptr<const ReportDefinition> definition,
                     std::shared_ptr<FontSet> fonts = nullptr, int workers = 0);
  ~MultiSink() override;

  // Adds a sink; returns it. Sinks receive bands and pages in the order
  // they were added. A sink made without a definition gets this one.
  DisplayListSink& Add(std::unique_ptr<DisplayListSink> sink);

  void OnSection(const SectionSnapshot& band) override;
  void OnEndPage(int page) override;
  void OnEndDocument(int document, int pages) override;
  // Finishes every sink, then commits every sink. When a sink fails to
  // finish, every sink is aborted and the error is raised; when one fails
  // to install, every sink is reverted.
  void Commit() override;
  void Abort() override;
  // The steps of Commit, for a caller that replaces other files together
  // with these: Finish (every sink aborted on failure), Install (the
  // caller reverts on failure), Revert (what cannot be put back) and
  // Settle.
  void Finish();
  void Install();
  std::vector<std::string> Revert() noexcept;
  void Settle() noexcept;

  // The layout of the caller's thread (with workers, it lays nothing out
  // and keeps no warnings; each page still carries its own).
  const PageLayout& Layout() const { return layout_; }

  // Layout warnings stop the print: a page with a fatal warning (an amount
  // or a date that would lose digits) always does, and in a strict print
  // every warning does. The page is not handed to the sinks; the
  // ReportError (from OnEndPage or Commit) names the page, the element and
  // the text, and the report aborts the outputs.
  void SetStrict(bool strict) { strict_ = strict; }
  // The warnings of the pages handed to the sinks so far, in page order:
  // the first kKeptWarnings of them, and how many there were.
  static constexpr size_t kKeptWarnings = 100;
  const std::vector<LayoutWarning>& Warnings() const { return warnings_; }
  size_t WarningCount() const { return warning_count_; }

 private:
  struct Workers;
  struct PageTask;
  // Hands the laid-out pages to the sinks in page order: those done
  // (waiting while too many are outstanding), or (wait) all of them.
  void Deliver(bool wait);
  // Counts a finished page's warnings; raises ReportError on one that
  // stops the print.
  void CheckWarnings(const DisplayPage& page);
  // Lays out one page of bands (on a worker when there are any) and hands
  // it on; FinishPage does the same for the bands already given.
  void LayOut(int page, std::vector<SectionSnapshot> bands);
  void FinishPage(int page);
  void ReleaseHeld(int pages);

  PageLayout layout_;
  int workers_ = 0;
  std::unique_ptr<Workers> shared_;
  std::unique_ptr<core::OrderedWorkers> pool_;  // stopped before shared_ goes
  // The sinks, as the pages laid out from now on see them.
  std::shared_ptr<const std::vector<DisplayListSink*>> sink_list_;
  std::shared_ptr<PageTask> current_;  // the bands of the page being printed
  std::vector<std::unique_ptr<DisplayListSink>> sinks_;
  std::unique_ptr<PageHold> hold_;  // null unless the definition counts pages
  bool strict_ = false;
  std::vector<LayoutWarning> warnings_;
  size_t warning_count_ = 0;
  bool done_ = false;
};

}  // namespace nrw::render

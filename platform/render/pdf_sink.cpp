#include "platform/render/pdf_sink.h"

#include "platform/core/ordered_workers.h"

namespace nrw::render {
namespace {

PdfInfo InfoOf(const std::shared_ptr<const ReportDefinition>& definition, PdfOptions options) {
  PdfInfo info;
  info.options = std::move(options);
  if (definition) {
    info.title = definition->title;
    info.author = definition->author;
    info.subject = definition->subject;
  }
  return info;
}

}  // namespace

PdfSink::PdfSink(const std::string& path, std::shared_ptr<const ReportDefinition> definition,
                 PdfOptions options)
    : DisplayListSink(definition), writer_(path, InfoOf(definition, std::move(options))) {}

PdfSink::~PdfSink() = default;

void PdfSink::OnDefinition(const ReportDefinition& definition) {
  writer_.SetTitle(definition.title);
  writer_.SetAuthor(definition.author);
  writer_.SetSubject(definition.subject);
}  // the writer deletes an uncommitted file

struct PdfSink::PreparedPdfPage : DisplayListSink::Prepared {
  PdfWriter::PreparedPage page;
};

// One page for the writer's thread: the page (alive until written) or, made
// ready by a layout worker, its content stream.
struct PdfSink::WriteTask : core::OrderedWorkers::Task {
  std::shared_ptr<const DisplayPage> page;
  std::unique_ptr<PreparedPdfPage> prepared;
  PdfWriter* writer = nullptr;
  void Run(int) override {
    if (prepared) {
      writer->AddPage(prepared->page);
    } else {
      writer->AddPage(page);  // kept by the writer until its stream is built
    }
    page.reset();
    prepared.reset();
  }
};

std::unique_ptr<DisplayListSink::Prepared> PdfSink::PreparePage(const DisplayPage& page,
                                                                int worker) {
  auto prepared = std::make_unique<PreparedPdfPage>();
  if (!writer_.Prepare(page, worker, prepared->page)) return nullptr;
  return prepared;
}

void PdfSink::OnPreparedPage(const std::shared_ptr<const DisplayPage>& page,
                             std::unique_ptr<Prepared> prepared) {
  if (!prepared) {
    Submit(page, nullptr);
    return;
  }
  // A prepared page needs nothing more of its display list.
  Submit(nullptr,
         std::unique_ptr<PreparedPdfPage>(static_cast<PreparedPdfPage*>(prepared.release())));
}

void PdfSink::OnPage(const DisplayPage& page) {
  if (thread_) Collect(true);  // pages keep their order
  writer_.AddPage(page);
}

void PdfSink::OnSharedPage(const std::shared_ptr<const DisplayPage>& page) {
  Submit(page, nullptr);
}

void PdfSink::Submit(const std::shared_ptr<const DisplayPage>& page,
                     std::unique_ptr<PreparedPdfPage> prepared) {
  // The writer is used by this one thread until Collect(true) has waited
  // for it; a single worker runs the pages in the order they come.
  // Woken for a batch of pages: a page made ready costs the writer little.
  if (!thread_) thread_ = std::make_unique<core::OrderedWorkers>(1, kWriteBatch);
  auto task = std::make_shared<WriteTask>();
  task->page = page;
  task->prepared = std::move(prepared);
  task->writer = &writer_;
  thread_->Submit(std::move(task));
  Collect(false);
}

void PdfSink::Collect(bool wait) {
  constexpr size_t kMaxWaiting = 2 * kWriteBatch;
  if (!thread_) return;
  while (thread_->Next(wait || thread_->Outstanding() > kMaxWaiting)) {
  }
}

void PdfSink::Finish() {
  Collect(true);
  writer_.Finish();
}

void PdfSink::Install() {
  Collect(true);
  writer_.Install();
}

std::vector<std::string> PdfSink::Revert() noexcept {
  if (thread_) thread_->Stop();
  if (writer_.Revert()) return {};
  return {writer_.Target()};
}

void PdfSink::Settle() noexcept { writer_.Settle(); }

void PdfSink::Abort() {
  if (thread_) thread_->Stop();  // waits for the page being written
  writer_.Abort();
}

}  // namespace nrw::render

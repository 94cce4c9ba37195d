#include "app/serve/screen_print.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "app/option_check.h"
#include "app/options.h"
#include "app/outputs.h"
#include "app/receipt/main_query.h"
#include "app/receipt/main_window.h"
#include "app/serve/option_values.h"
#include "app/serve/preview_sink.h"
#include "app/serve/zip_archive.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "nrw/payroll.h"
#include "platform/report/report.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"

namespace nrw::app::serve {
namespace {

namespace fs = std::filesystem;

// The run's default connection for the life of the object, none after it,
// so that no lock on the database stays between prints.
//
// The payroll services keep their absence statement prepared on the
// connection of the last print until they are next asked (a statement keeps
// its database open, and an open read-only database its read lock): asked
// once with no connection, they drop it and answer that none is open.
class DefaultConnectionScope {
 public:
  explicit DefaultConnectionScope(std::shared_ptr<Connection> db) {
    SetDefaultConnection(std::move(db));
  }
  ~DefaultConnectionScope() {
    SetDefaultConnection(nullptr);
    int o1 = 0, o2 = 0, o3 = 0, o4 = 0, o5 = 0;
    try {
      DiasAfastamento(0, 0, TDateTime{}, TDateTime{}, false, TDateTime{}, o1, o2, o3, o4, o5);
    } catch (const std::exception&) {
      // "no database is open": the statement is gone.
    }
  }
  DefaultConnectionScope(const DefaultConnectionScope&) = delete;
  DefaultConnectionScope& operator=(const DefaultConnectionScope&) = delete;
};

// The option texts the main query filters on.
MainQueryFilter FilterFromReport(const TnrwReport& report) {
  MainQueryFilter f;
  for (const MainQueryOption& o : kMainQueryOptions) f.*o.field = report.GetValue(o.name);
  return f;
}

// The outputs of a download, as print's command line would ask for them.
PrintOptions DownloadOptions(const ScreenSetup& setup, const Job& job) {
  PrintOptions o;
  o.db = setup.database->Path();
  o.plugin = setup.plugin->Path();
  o.report = setup.definition->file;
  o.sets = job.Sets();
  if (job.Kind() == JobKind::kPdf) o.out = (job.Dir() / kPdfName).string();
  if (job.Kind() == JobKind::kZip) o.split_dir = (job.Dir() / "recibos").string();
  return o;
}

void Fail(const ScreenSetup& setup, Job& job, const std::string& message) {
  job.Finish(JobState::kFailed, message, OptionOfMessage(*setup.definition, message));
}

// How a print ended, for its job.
struct Ending {
  JobState state;
  std::string message;
  fs::path file;
};

// The print of a job; its connection, data sets and report are gone when it
// returns, so the job is told it ended only once nothing of the database is
// held (another program may write it as soon as the print is done).
Ending PrintJob(const ScreenSetup& setup, Job& job) {
  const std::string db_path = setup.database->Path();
  const FileStamp stamp_before = StampOf(db_path);
  DefaultConnectionScope connection(setup.database->Open());

  TnrwReport report(setup.definition, nullptr);
  for (const auto& [name, value] : job.Sets()) report.SetValue(name, value);
  CheckOptions(*setup.definition, job.Sets());

  std::unique_ptr<WindowDataSet> main = OpenMainWindow(FilterFromReport(report));
  report.SetDataSet(main.get());
  if (main->IsEmpty()) {
    return {JobState::kEmpty, Tr("no receipt matches the selection; nothing was printed"), {}};
  }

  std::unique_ptr<PreviewSink> preview;
  std::unique_ptr<Outputs> outputs;
  if (job.Kind() == JobKind::kPreview) {
    preview = std::make_unique<PreviewSink>(setup.definition, job.Dir().string(), kPreviewPages,
                                            kPreviewDpi,
                                            [&job](int page) { job.PageRendered(page); });
    report.AddSink(preview.get());
  } else {
    outputs = std::make_unique<Outputs>(DownloadOptions(setup, job), setup.definition,
                                        main.get());
    for (PageSink* sink : outputs->Sinks()) report.AddSink(sink);
  }
  auto abort = [&] {
    if (preview) preview->Abort();
    if (outputs) outputs->Abort();
  };
  report.SetProgressCallback([&job, &report](int current, int total) {
    job.Progress(current, total, report.PagesEnded());
    return job.CancelRequested();
  });
  report.SetStopRequest([&job] { return job.CancelRequested(); });

  try {
    setup.plugin->Imprimir()(&report);
  } catch (...) {
    abort();
    if (!job.CancelRequested()) RethrowAsMessage(*setup.plugin);
  }
  if (job.CancelRequested()) {
    abort();
    return {JobState::kCancelled, Tr("the print was cancelled; nothing was kept"), {}};
  }
  if (!(StampOf(db_path) == stamp_before)) {
    abort();
    throw Exception(Tr("Database file '%1' changed while the print read it; no output was "
                       "kept: print again",
                       db_path));
  }
  job.Progress(main->RecordCount(), main->RecordCount(), report.PagesEnded());
  if (preview) {
    preview->Commit();
    return {JobState::kDone, {}, {}};
  }
  outputs->Commit();
  if (job.Kind() == JobKind::kPdf) return {JobState::kDone, {}, job.Dir() / kPdfName};
  const fs::path split = job.Dir() / "recibos";
  ZipFolder(split.string(), (job.Dir() / kZipName).string());
  std::error_code ec;
  fs::remove_all(split, ec);
  return {JobState::kDone, {}, job.Dir() / kZipName};
}

}  // namespace

void RunScreenPrint(const ScreenSetup& setup, Job& job) {
  try {
    Ending ending = PrintJob(setup, job);
    job.Finish(ending.state, std::move(ending.message), {}, std::move(ending.file));
  } catch (const std::exception& e) {
    Fail(setup, job, e.what());
  }
}

}  // namespace nrw::app::serve

#include "app/print_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/file_stamp.h"
#include "app/option_check.h"
#include "app/outputs.h"
#include "app/plugin_loader.h"
#include "app/print_parts.h"
#include "app/progress.h"
#include "app/shard.h"
#include "app/receipt/lookup_prefetch.h"
#include "app/receipt/main_query.h"
#include "app/receipt/main_window.h"
#include "app/receipt/report_queries.h"
#include "app/summary.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "nrw/format_settings.h"
#include "platform/core/names.h"
#include "platform/report/definition.h"
#include "platform/report/report.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"

namespace nrw::app {
namespace {

// The option texts the main query filters on.
MainQueryFilter FilterFromReport(const TnrwReport& report) {
  MainQueryFilter f;
  for (const MainQueryOption& o : kMainQueryOptions) f.*o.field = report.GetValue(o.name);
  return f;
}

// The options the main query selects by, as "--set" gave them.
std::string FiltersGiven(const PrintOptions& options) {
  std::string given;
  for (const auto& [name, value] : options.sets) {
    for (const MainQueryOption& o : kMainQueryOptions) {
      if (names::SameName(name, o.name)) {
        given += (given.empty() ? "" : ", ") + name + "='" + value + "'";
      }
    }
  }
  return given.empty() ? Tr("no filter option given") : Tr("filters %1", given);
}

// The report's option values, as the report reads them.
class ReportOptionValues final : public PrintOptionValues {
 public:
  explicit ReportOptionValues(const TnrwReport& report) : report_(report) {}
  std::string Value(const char* option) const override { return report_.GetValue(option); }

 private:
  const TnrwReport& report_;
};

// The first of the faults as the print's failure.
void FailOnFault(const std::vector<QueryFault>& faults) {
  if (faults.empty()) return;
  std::string message = faults.front().Message();
  if (faults.size() > 1)
    message = Tr("%1 (and %2 more fault(s): nrw-report check-db lists them all)", message,
                 faults.size() - 1);
  throw Exception(message);
}

// The main data set's columns the definition's fields show.
std::vector<std::string> FieldsOf(const ReportDefinition& definition) {
  std::vector<std::string> fields;
  for (const auto& [number, section] : definition.sections)
    for (const ElementDef& e : section.elements)
      if (e.kind == ElementKind::Field) fields.push_back(e.value);
  return fields;
}

// The scan of every stored value against its column's type (a SQLite file
// keeps a text in a REAL column). It reads the whole database, so it runs on
// its own connection beside the print; nothing is committed, and no other
// message is given, before its verdict: a print that failed on such a value
// names the value.
class StoredTypeCheck {
 public:
  StoredTypeCheck(const std::string& path, const DatabaseOptions& options)
      : faults_(std::async(std::launch::async, [path, options] {
          // One pass over each table: a small page cache does as well.
          DatabaseOptions scan = options;
          scan.page_cache_kib = 256;
          std::shared_ptr<Connection> db = OpenDatabase(path, /*read_only=*/true, scan);
          return StoredTypeFaults(*db, /*every_table=*/false);
        })) {}
  ~StoredTypeCheck() {
    if (faults_.valid()) faults_.wait();
  }
  StoredTypeCheck(const StoredTypeCheck&) = delete;
  StoredTypeCheck& operator=(const StoredTypeCheck&) = delete;

  // Throws the first fault found, or what stopped the scan.
  void Verdict() {
    if (!faults_.valid()) return;
    const std::vector<std::string> faults = faults_.get();
    if (!faults.empty()) throw DatabaseError(faults.front());
  }

 private:
  std::future<std::vector<std::string>> faults_;
};

int PrintChecked(const PrintOptions& options, std::unique_ptr<StoredTypeCheck>& type_check) {
  RunSummary summary(options);
  if (!options.locale.empty()) {
    SetFormatSettings(FormatSettings::ForLocale(options.locale));
  }
  // Everything that can be checked is checked before any output exists.
  std::shared_ptr<const ReportDefinition> definition =
      LoadDefinition(options.report.empty() ? DefaultReportPath() : options.report);
  if (!options.logos.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.logos, ec)) {
      throw Exception(Tr("--logos '%1': not a folder", options.logos));
    }
    auto own = std::make_shared<ReportDefinition>(*definition);
    own->image_folder = options.logos;
    definition = std::move(own);
  }
  PluginLoader plugin(options.plugin.empty() ? DefaultPluginPath() : options.plugin);
  const QueriesFolder queries =
      QueriesFolder::Read(options.queries.empty() ? DefaultQueriesDir() : options.queries);
  FailOnFault(FolderFaults(queries));
  const FileStamp stamp_before = StampOf(options.db);
  {
    std::shared_ptr<Connection> db =
        OpenDatabase(options.db, /*read_only=*/true, DatabaseOptions{options.statement_timeout_ms});
    if (DialectOf(*db) == Dialect::kSqlite) {
      type_check = std::make_unique<StoredTypeCheck>(
          options.db, DatabaseOptions{options.statement_timeout_ms});
    }
    SetDefaultConnection(std::move(db));
  }
  // The report's catalogue statements come from the folder.
  LoadCatalogueText(queries.CatalogueText(), queries.CataloguePath());

  TnrwReport report(definition, nullptr);
  for (const auto& [name, value] : options.sets) {
    if (report.PowerQuery().GetParams().ParamUnCheck(name) == nullptr) {
      throw Exception(Tr("--set %1: the report definition '%2' has no option named '%1'", name,
                         definition->file));
    }
    report.SetValue(name, value);
  }
  CheckOptions(*definition, options.sets);

  // Every statement this print runs, on this database, before it reads a row.
  Connection& connection = *DefaultConnection();
  const ReportOptionValues values(report);
  FailOnFault(DatabaseFaults(queries, connection, &values, FieldsOf(*definition)));
  const ReportStatement& main_statement = *FindReportStatement(kMainQueryLabel);
  std::optional<ShardPlan> shard;
  if (options.shard_count > 0) {
    shard = PlanShard(FilterFromReport(report), options.shard_index, options.shard_count);
    if (summary.Wanted()) summary.NoteShard(*shard);
  }
  const std::string main_text = queries.Text(main_statement, DialectOf(connection))->text;
  // Several reports may print parts of the run at once; the connections of
  // a server would each read a snapshot of their own, so it prints on one.
  // So does a print with a trace: it shows the module's variables and
  // objects as they stood, and some carry from one receipt to the next
  // (the totals and the employee's name set at a receipt's end, variables
  // made by an earlier receipt), which a part's report never saw.
  std::unique_ptr<PrintParts> parts;
  if (!shard && options.trace.empty() && DialectOf(connection) == Dialect::kSqlite) {
    parts = PrintParts::Plan(FilterFromReport(report), PrintThreads(options));
  }
  // One report reads the main query as a window: memory does not grow with
  // the run.
  std::unique_ptr<WindowDataSet> main;
  if (parts) {
    parts->Load(options, queries.CatalogueText(), queries.CataloguePath(), main_text);
  } else {
    main = OpenMainWindow(FilterFromReport(report), main_text, {},
                          shard ? shard->conditions : std::string());
    report.SetDataSet(main.get());
  }
  // An empty part of a run that has receipts is no failure of a batch.
  if (shard && main->IsEmpty() && shard->run_rows > 0) {
    std::fprintf(stderr, "nrw-report: %s\n",
                 Tr("shard %1/%2 has no receipts (the run has fewer contracts than shards); "
                    "nothing to print",
                    shard->index, shard->count)
                     .c_str());
    if (summary.Wanted()) {
      summary.NoteStart(report, *definition, plugin, {main.get()});
      summary.Write(main->RecordCount(), report.PagesEnded(), nullptr);
      std::printf("%s\n", options.summary.c_str());
    }
    return 0;
  }
  if (parts ? parts->Empty() : main->IsEmpty()) {
    if (type_check) type_check->Verdict();
    std::fprintf(stderr, "nrw-report: %s\n",
                 Tr("no receipt matches the selection (%1); no output written",
                    FiltersGiven(options))
                     .c_str());
    return kExitNothingSelected;
  }

  const std::vector<TDataSet*> data_sets =
      parts ? parts->DataSets() : std::vector<TDataSet*>{main.get()};
  std::function<std::string()> replayed_name;
  if (parts) replayed_name = [&parts] { return parts->ReplayedName(); };
  Outputs outputs(options, definition, data_sets, replayed_name);
  if (summary.Wanted()) summary.NoteStart(report, *definition, plugin, data_sets);
  ProgressMonitor progress(options.progress || ::isatty(STDERR_FILENO));
  progress.RemoveOnHardStop(outputs.TemporaryFiles());
  // The per-receipt lookups run ahead of the report as it moves on.
  std::optional<LookupPrefetch> prefetch;
  if (!parts) {
    for (PageSink* sink : outputs.Sinks()) report.AddSink(sink);
    prefetch.emplace(connection, queries, values, *main);
    WindowDataSet* rows = main.get();
    report.SetProgressCallback([&progress, &prefetch, rows](int current, int total) {
      prefetch->At(rows->RecNo());
      return progress.Update(current, total);
    });
    report.SetStopRequest([&progress] { return progress.Interrupted(); });
  }

  try {
    if (parts) {
      parts->Print({definition, &options.sets, &plugin, outputs.Sinks(), outputs.PartNaming(),
                    !options.trace.empty(), &progress});
    } else {
      plugin.Imprimir()(&report);
    }
  } catch (...) {
    progress.Finish();
    outputs.Abort();
    if (!progress.Interrupted()) RethrowAsMessage(plugin);
  }
  progress.Finish();
  if (progress.Interrupted()) {
    outputs.Abort();
    std::fprintf(stderr, "nrw-report: %s\n",
                 Tr("print interrupted by %1; no output was kept", strsignal(progress.Signal()))
                     .c_str());
    return progress.ExitStatus();
  }
  // A database read as an immutable file (see OpenDatabase) is not locked:
  // a print that read it while another program changed it keeps nothing.
  if (StampOf(options.db) != stamp_before) {
    outputs.Abort();
    throw Exception(
        Tr("Database file '%1' changed while the print read it; no output was kept: print again",
           options.db));
  }
  if (type_check) {
    try {
      type_check->Verdict();
    } catch (...) {
      outputs.Abort();
      throw;
    }
  }
  outputs.Commit();
  if (summary.Wanted()) {
    try {
      summary.Write(parts ? parts->Rows() : main->RecordCount(),
                    parts ? parts->Pages() : report.PagesEnded(), &outputs);
    } catch (const std::exception& e) {
      throw Exception(Tr("%1 (the print's other outputs were written)", e.what()));
    }
  }
  std::fprintf(stderr, "nrw-report: %s\n",
               Tr("%1 rows, %2 pages printed", parts ? parts->Rows() : main->RecordCount(),
                  parts ? parts->Pages() : report.PagesEnded())
                   .c_str());
  std::fputs(outputs.WarningSummary().c_str(), stderr);
  // The list of outputs would end up inside the one written to standard output.
  if (!outputs.WritesStandardOutput()) {
    for (const auto& path : outputs.Targets()) std::printf("%s\n", path.c_str());
    if (summary.Wanted()) std::printf("%s\n", options.summary.c_str());
  }
  return 0;
}

}  // namespace

int RunPrint(const PrintOptions& options) {
  std::unique_ptr<StoredTypeCheck> type_check;
  try {
    return PrintChecked(options, type_check);
  } catch (...) {
    // A stored value of the wrong type explains what failed after it.
    if (type_check) type_check->Verdict();
    throw;
  }
}

}  // namespace nrw::app

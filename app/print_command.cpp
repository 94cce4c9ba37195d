#include "app/print_command.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/outputs.h"
#include "app/plugin_loader.h"
#include "app/progress.h"
#include "nrw/exception.h"
#include "nrw/format_settings.h"
#include "platform/report/definition.h"
#include "platform/report/report.h"
#include "platform/sql/database.h"

namespace nrw::app {
namespace {

std::filesystem::path ExecutableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

std::string FirstExisting(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& c : candidates) {
    std::error_code ec;
    if (!c.empty() && std::filesystem::exists(c, ec)) return c.string();
  }
  return candidates.back().string();
}

// The option texts the main query filters on.
MainQueryFilter FilterFromReport(const TnrwReport& report) {
  MainQueryFilter f;
  f.grupo_proc = report.GetValue("pCodigoGrupoProc");
  f.empresas = report.GetValue("pCodigoEmpresa");
  f.func_contr = report.GetValue("pCodigoFuncContr");
  f.seq_recibo = report.GetValue("pSeqRecibo");
  f.data_inicial_ferias = report.GetValue("pDataInicialFerias");
  f.data_final_ferias = report.GetValue("pDataFinalFerias");
  return f;
}

}  // namespace

std::string DefaultPluginPath() {
  auto dir = ExecutableDir();
  return FirstExisting({dir / "../plugins/nzylORReciboFeriasParceladoGraf.so",
                        NRW_DEFAULT_PLUGIN});
}

std::string DefaultReportPath() {
  auto dir = ExecutableDir();
  return FirstExisting({dir / "../../layouts/recibo_ferias.json", NRW_DEFAULT_LAYOUT});
}

int RunPrint(const PrintOptions& options) {
  if (!options.locale.empty()) {
    SetFormatSettings(FormatSettings::ForLocale(options.locale));
  }
  // Everything that can be checked is checked before any output exists.
  auto definition = LoadDefinition(options.report.empty() ? DefaultReportPath()
                                                          : options.report);
  PluginLoader plugin(options.plugin.empty() ? DefaultPluginPath() : options.plugin);
  SetDefaultConnection(OpenDatabase(options.db, /*read_only=*/true));

  TnrwReport report(definition, nullptr);
  for (const auto& [name, value] : options.sets) {
    if (report.PowerQuery().GetParams().ParamUnCheck(name) == nullptr) {
      throw Exception("--set " + name + ": the report definition '" + definition->file +
                      "' has no option named '" + name + "'");
    }
    report.SetValue(name, value);
  }

  std::unique_ptr<MemDataSet> main = OpenMainQuery(FilterFromReport(report));
  report.SetDataSet(main.get());

  Outputs outputs(options, definition, main.get());
  for (PageSink* sink : outputs.Sinks()) report.AddSink(sink);

  ProgressMonitor progress(options.progress || ::isatty(STDERR_FILENO));
  report.SetProgressCallback(
      [&progress](int current, int total) { return progress.Update(current, total); });

  try {
    plugin.Imprimir()(&report);
  } catch (...) {
    progress.Finish();
    outputs.Abort();
    throw;
  }
  progress.Finish();
  if (progress.Interrupted()) {
    outputs.Abort();
    std::fprintf(stderr, "nrw-report: print interrupted; no output was kept\n");
    return 130;
  }
  outputs.Commit();
  std::fprintf(stderr, "nrw-report: %d rows, %d pages printed\n", main->RecordCount(),
               report.PagesEnded());
  for (const auto& path : outputs.Targets()) std::printf("%s\n", path.c_str());
  return 0;
}

}  // namespace nrw::app

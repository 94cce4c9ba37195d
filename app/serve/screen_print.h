// One print of the screen: what print does for the command line (options
// set and checked, main query, report module, outputs all or nothing), with
// the options of a job and its outputs in the job's folder. A preview draws
// the first pages as PNG images while the print goes on to count the pages;
// a PDF is written by the print's own --out output, a ZIP from the files of
// its --split output, so a download holds the same bytes as print writes.
#pragma once

#include <memory>
#include <string>

#include "app/plugin_loader.h"
#include "app/serve/database_session.h"
#include "app/serve/jobs.h"
#include "platform/report/definition.h"

namespace nrw::app::serve {

// What every print of the server shares, made at start.
struct ScreenSetup {
  std::shared_ptr<const ReportDefinition> definition;
  std::unique_ptr<PluginLoader> plugin;
  std::unique_ptr<DatabaseSession> database;
};

// Pages a preview draws, and at what resolution.
inline constexpr int kPreviewPages = 20;
inline constexpr double kPreviewDpi = 150;

// The names of the downloads in a job's folder.
inline constexpr const char* kPdfName = "recibos-ferias.pdf";
inline constexpr const char* kZipName = "recibos-ferias.zip";

// Runs job to its end (Finish): done, empty (no receipt matches), failed
// (the message print gives, with the option it names) or cancelled.
void RunScreenPrint(const ScreenSetup& setup, Job& job);

}  // namespace nrw::app::serve

// The print command: database -> main query -> report module -> outputs.
#pragma once

#include "app/options.h"

namespace nrw::app {

// Exit status of a print whose selection matches no receipt (no output).
inline constexpr int kExitNothingSelected = 3;

// Exit status: 0 printed, 1 failed (message on stderr), 3 nothing selected,
// 128 + the signal when stopped by one (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).
int RunPrint(const PrintOptions& options);

// Where the build put the plug-in and the default report definition,
// relative to the running executable first, then the build tree.
std::string DefaultPluginPath();
std::string DefaultReportPath();
// The folder of the built-in SQL texts (catalogue.sql, main_query.sql,
// main_query_pg.sql): the one place that knows where they are.
std::string DefaultQueriesDir();

}  // namespace nrw::app

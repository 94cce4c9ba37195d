// The print command: database -> main query -> report module -> outputs.
#pragma once

#include "app/options.h"

namespace nrw::app {

// Exit status: 0 printed, 1 failed (message on stderr), 130 interrupted.
int RunPrint(const PrintOptions& options);

// Where the build put the plug-in and the default report definition,
// relative to the running executable first, then the build tree.
std::string DefaultPluginPath();
std::string DefaultReportPath();

}  // namespace nrw::app

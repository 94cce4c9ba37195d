// The print command: database -> main query -> report module -> outputs.
#pragma once

#include "app/install_paths.h"  // the default plug-in, report definition and queries
#include "app/options.h"

namespace nrw::app {

// Exit status of a print whose selection matches no receipt (no output).
inline constexpr int kExitNothingSelected = 3;

// Exit status: 0 printed, 1 failed (message on stderr), 3 nothing selected,
// 128 + the signal when stopped by one (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).
int RunPrint(const PrintOptions& options);

}  // namespace nrw::app

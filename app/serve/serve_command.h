// nrw-report serve: the parameter screen in the browser.
#pragma once

#include "app/serve/serve_options.h"

namespace nrw::app {

// Checks what print checks before anything runs (the report definition and
// its defaults, the plug-in, the database and its stored values), listens,
// prints the screen's URL on standard output and serves until SIGINT,
// SIGTERM or SIGHUP; then cancels the prints, removes their files and
// returns 0. Raises nrw::Exception when it cannot start.
int RunServe(const ServeOptions& options);

}  // namespace nrw::app

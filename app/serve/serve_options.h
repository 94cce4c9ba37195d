// Command line of nrw-report serve, the parameter screen in the browser.
#pragma once

#include <string>
#include <vector>

namespace nrw::app {

struct ServeOptions {
  std::string db;
  std::string plugin;  // default: the build's plug-in
  std::string report;  // default: layouts/recibo_ferias.json
  std::string bind = "127.0.0.1";
  bool bind_given = false;  // --bind: the address was chosen, maybe not loopback
  int port = 0;             // 0: a free port
};

// Raises UsageError (app/options.h) for an unknown option, a missing value,
// a port outside 0..65535 or an empty address; --db is required.
ServeOptions ParseServeOptions(const std::vector<std::string>& args);

extern const char* const kServeUsage;

}  // namespace nrw::app

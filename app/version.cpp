/*
 * Prints the program's version, then loads the default report module and asks its class reference
 * for name and version, with no instance created.
 */
#include "app/version.h"

#include <cstdio>
#include <exception>

#include "app/install_paths.h"
#include "app/plugin_loader.h"

#ifndef NRW_PROGRAM_VERSION
#error "NRW_PROGRAM_VERSION must be defined by the build"
#endif

namespace nrw::app {

const char* ProgramVersion() { return NRW_PROGRAM_VERSION; }

int RunVersion() {
  std::printf("nrw-report %s\n", ProgramVersion());
  // Flushed before the module loads, so this line is out even if loading ends the process.
  std::fflush(stdout);
  const std::string path = DefaultPluginPath();
  try {
    PluginLoader plugin(path);
    const TnrwBaseDllClass& cls = plugin.Class();
    std::printf("plug-in %s %s (%s)\n", cls.ClassName(), cls.Versao().c_str(), path.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nrw-report: %s\n", e.what());
    return 1;
  }
}

}  // namespace nrw::app

#include "app/install_paths.h"

#include <system_error>

// The installed layout below the prefix (cmake/install.cmake installs there).
#ifndef NRW_INSTALL_PLUGIN_DIR
#define NRW_INSTALL_PLUGIN_DIR "lib/nrw/plugins"
#endif
#ifndef NRW_INSTALL_DATA_DIR
#define NRW_INSTALL_DATA_DIR "share/nrw"
#endif

namespace nrw::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPluginFile = "nzylORReciboFeriasParceladoGraf.so";
constexpr const char* kReportFile = "recibo_ferias.json";

fs::path Prefix() { return ExecutableDir().parent_path(); }

fs::path InstalledData() { return Prefix() / NRW_INSTALL_DATA_DIR; }

}  // namespace

fs::path ExecutableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

bool RunningInstalled() {
  std::error_code ec;
  return !ExecutableDir().empty() && fs::is_directory(InstalledData(), ec);
}

bool RunningFromBuildTree() {
#ifdef NRW_BUILD_BIN_DIR
  // Both with their links resolved: compared as names, nothing is touched.
  const fs::path dir = ExecutableDir();
  return !dir.empty() &&
         dir.lexically_normal() == fs::path(NRW_BUILD_BIN_DIR).lexically_normal();
#else
  return false;
#endif
}

// An installed program never looks at the build tree: the build-tree paths
// are tried only when there is no installed data beside the executable.
std::string DefaultPluginPath() {
#ifdef NRW_DEFAULT_PLUGIN
  if (!RunningInstalled() && RunningFromBuildTree()) return NRW_DEFAULT_PLUGIN;
#endif
  return (Prefix() / NRW_INSTALL_PLUGIN_DIR / kPluginFile).string();
}

std::string DefaultReportPath() {
#ifdef NRW_DEFAULT_LAYOUT
  if (!RunningInstalled() && RunningFromBuildTree()) return NRW_DEFAULT_LAYOUT;
#endif
  return (InstalledData() / "layouts" / kReportFile).string();
}

std::string DefaultQueriesDir() {
#ifdef NRW_SOURCE_QUERIES_DIR
  if (!RunningInstalled() && RunningFromBuildTree()) return NRW_SOURCE_QUERIES_DIR;
#endif
  return (InstalledData() / "queries").string();
}

std::string DefaultLocaleDir() {
#ifdef NRW_BUILD_LOCALE_DIR
  if (!RunningInstalled() && RunningFromBuildTree()) return NRW_BUILD_LOCALE_DIR;
#endif
  return (Prefix() / "share" / "locale").string();
}

}  // namespace nrw::app

// Where nrw-report finds what it was installed with, relative to its own
// executable, so an installed tree can be moved as a whole:
//
//   <prefix>/bin/nrw-report
//   <prefix>/lib/libnrwplatform.so.1
//   <prefix>/lib/nrw/plugins/nzylORReciboFeriasParceladoGraf.so
//   <prefix>/share/nrw/layouts/recibo_ferias.json   (and the fonts it uses)
//   <prefix>/share/nrw/queries/*.sql                (the SQL texts)
//   <prefix>/share/locale/pt_BR/LC_MESSAGES/nrw-report.mo (the messages)
//
// An installed program (one with <exe dir>/../share/nrw) looks only there.
// Only the program the build made, run from the build's bin folder, falls
// back to the build tree (its plugins folder, the source tree's layouts/
// and db/); a copy anywhere else never reads the build tree.
#pragma once

#include <filesystem>
#include <string>

namespace nrw::app {

// The folder of the running executable ("" when /proc/self/exe is unreadable).
std::filesystem::path ExecutableDir();

// Whether the running program is installed: <exe dir>/../share/nrw exists.
bool RunningInstalled();
// Whether it is the build's own program in the build's bin folder.
bool RunningFromBuildTree();

// The default report module, report definition and folder of SQL texts
// (in the build tree: the build's plugins/, the source tree's layouts/ and
// db/). A path is returned even when nothing is there: what reads it then
// fails naming it.
std::string DefaultPluginPath();
std::string DefaultReportPath();
std::string DefaultQueriesDir();
// The folder of the message catalogues (in the build tree: the build's
// share/locale).
std::string DefaultLocaleDir();

}  // namespace nrw::app

// nrw-report --version: the program's version and the report module's.
#pragma once

namespace nrw::app {

// The program's version (the project's, as CMake has it).
const char* ProgramVersion();

// Prints "nrw-report <version>", then the class and version text of the
// default report module (see DefaultPluginPath) and its path. Returns 0, or
// 1 with the reason on standard error when the module cannot be loaded.
int RunVersion();

}  // namespace nrw::app

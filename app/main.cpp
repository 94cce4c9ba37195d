// nrw-report: the host program of the vacation receipt report.
//
//   nrw-report info PLUGIN
//   nrw-report demo-db FILE|CONNECTION [--employees N] [--seed S]
//   nrw-report print --db FILE [--set NAME=VALUE]... [--out FILE.pdf] ...
//   nrw-report layout-check FILE
//   nrw-report run JOB.json [--set NAME=VALUE]...
//   nrw-report --version
//   nrw-report serve --db FILE [--port N] [--bind ADDR]
//   nrw-report check-db --db FILE [--queries DIR]
//   nrw-report merge-summaries OUT.json IN1.json IN2.json ...
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/check_db.h"
#include "app/install_paths.h"
#include "app/merge_summaries.h"
#include "app/options.h"
#include "app/plugin_loader.h"
#include "app/print_command.h"
#include "app/receipt/demo_data.h"
#include "app/run_file.h"
#include "app/version.h"
#include "app/serve/serve_command.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/render/layout_check.h"
#include "platform/report/definition.h"
#include "platform/sql/database.h"

namespace {

using nrw::app::UsageError;

// Looks at every argument after the command, whatever its place, so an option's value spelled -h
// counts as a request for help too.
bool WantsHelp(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

// Prints two lines, the class name of the plug-in and its Versao text. An exception on the way is
// left to the handlers in main.
int RunInfo(const std::vector<std::string>& args) {
  // The order of the tests matters: size, then empty, so that args[0] and its first character
  // exist when they are read. A leading '-' is refused because this command takes no options.
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    throw UsageError{nrw::Tr("expected one PLUGIN file")};
  }
  nrw::app::PluginLoader plugin(args[0]);
  const nrw::TnrwBaseDllClass& cls = plugin.Class();
  std::printf("%s\n%s\n", cls.ClassName(), cls.Versao().c_str());
  return 0;
}

// Prints the faults of a definition; exit 1 when there are any.
int RunLayoutCheck(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    throw UsageError{nrw::Tr("expected one report definition FILE")};
  }
  auto definition = nrw::LoadDefinition(args[0]);
  const auto faults = nrw::render::CheckLayout(definition);
  for (const auto& fault : faults) {
    std::printf("%s: %s\n", args[0].c_str(), nrw::render::DescribeFault(*definition, fault).c_str());
  }
  if (faults.empty()) {
    std::printf("%s\n", nrw::Tr("%1: no faults", args[0]).c_str());
    return 0;
  }
  // The count goes in twice: the first picks singular or plural, the second fills %2. Three faults
  // in a.json give "a.json: 3 faults".
  std::printf("%s\n",
              nrw::TrN("%1: %2 fault", "%1: %2 faults", faults.size(), args[0], faults.size()).c_str());
  return 1;
}

int RunDemoDb(const std::vector<std::string>& args) {
  nrw::app::DemoDbOptions o = nrw::app::ParseDemoDbOptions(args);
  // A server is named by host:port/dbname, not by the string as given.
  const std::string created = nrw::CreateDemoDatabase(o.file, o.employees, o.seed);
  std::printf("%s\n", created.c_str());
  return 0;
}

}  // namespace

// Sends the first argument to its command and turns the outcome into the exit status: 2 for wrong
// usage, 1 for an exception, otherwise what the command returns.
int main(int argc, char** argv) {
  // Comes first because the texts below, usage included, go through Tr.
  nrw::SetUpMessages(nrw::app::DefaultLocaleDir());
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help that was asked for goes to standard output with status 0; a call without arguments gets
  // the same text on standard error with status 2. The empty test leads because the others read
  // args[0].
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(nrw::Tr(nrw::app::kMainUsage).c_str(), args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version") {
    if (args.size() > 1) {
      std::fprintf(stderr, "%s\n",
                   nrw::Tr("nrw-report --version: unexpected argument '%1'", args[1]).c_str());
      return 2;
    }
    return nrw::app::RunVersion();
  }
  std::string command = args[0];
  args.erase(args.begin());
  // A null usage marks an unknown command. A new command needs an entry both here and in the
  // dispatch below: with only this one it would run as print.
  const char* usage = command == "print"     ? nrw::app::kPrintUsage
                      : command == "run"     ? nrw::app::kRunUsage
                      : command == "demo-db" ? nrw::app::kDemoDbUsage
                      : command == "info"    ? nrw::app::kInfoUsage
                      : command == "layout-check" ? nrw::app::kLayoutCheckUsage
                      : command == "serve"        ? nrw::app::kServeUsage
                      : command == "check-db"     ? nrw::app::kCheckDbUsage
                      : command == "merge-summaries" ? nrw::app::kMergeSummariesUsage
                                                  : nullptr;
  if (usage == nullptr) {
    std::fprintf(stderr, "%s\n\n%s", nrw::Tr("nrw-report: unknown command '%1'", command).c_str(),
                 nrw::Tr(nrw::app::kMainUsage).c_str());
    return 2;
  }
  // Answered before the options are parsed, so "print --help" works without the options print
  // needs. An unknown command has already been refused, with or without --help.
  if (WantsHelp(args)) {
    std::fputs(nrw::Tr(usage).c_str(), stdout);
    return 0;
  }
  try {
    if (command == "info") return RunInfo(args);
    if (command == "demo-db") return RunDemoDb(args);
    if (command == "layout-check") return RunLayoutCheck(args);
    if (command == "run") return nrw::app::RunPrint(nrw::app::RunFileOptions(args));
    if (command == "serve") return nrw::app::RunServe(nrw::app::ParseServeOptions(args));
    if (command == "check-db") return nrw::app::RunCheckDb(nrw::app::ParseCheckDbOptions(args));
    if (command == "merge-summaries") return nrw::app::RunMergeSummaries(args);
    // Only print is left here; the other seven names have returned above.
    return nrw::app::RunPrint(nrw::app::ParsePrintOptions(args));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "nrw-report %s: %s\n\n%s", command.c_str(), e.message.c_str(),
                 nrw::Tr(usage).c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nrw-report: %s\n", e.what());
    return 1;
  } catch (...) {
    // There is no what() to show for such an exception, so the message names the command.
    std::fprintf(stderr, "nrw-report: %s\n",
                 nrw::Tr("%1 failed with an exception that is not a standard one", command).c_str());
    return 1;
  }
}

// Command line of nrw-report.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nrw::app {

// A usage error: the message is printed with the command's usage, exit 2.
struct UsageError {
  std::string message;
};

struct PrintOptions {
  std::string db;
  std::string plugin;
  std::string report;
  std::vector<std::pair<std::string, std::string>> sets;  // --set NAME=VALUE
  std::string trace;
  std::string out;      // --out FILE.pdf
  std::string png_dir;  // --png DIR
  int dpi = 96;
  std::string split_dir;  // --split DIR
  std::string name_template;  // --name TEMPLATE (the split files' names)
  std::string pages;      // --pages FILE (display list as JSON Lines)
  std::string summary;    // --summary FILE (JSON, written last)
  std::string job;        // the run file the options come from, if any
  bool progress = false;
  std::string locale;  // ICU locale id, default pt_BR
  bool strict = false;  // --strict: every layout warning fails the print
  std::string logos;    // --logos DIR: the folder of the definition's images
  bool pdfa = false;    // --pdfa: PDF/A-2b files
  int statement_timeout_ms = 0;  // --statement-timeout MS (PostgreSQL); 0: no limit
  std::string queries;  // --queries DIR; empty: the built-in folder
  int shard_index = 0;  // --shard K/N: part K (1..N) of N; 0: the whole run
  int shard_count = 0;
  int threads = 0;  // --threads N: reports printing parts of the run at once; 0: the processors
};

struct CheckDbOptions {
  std::string db;
  std::string queries;  // --queries DIR; empty: the built-in folder
};

struct DemoDbOptions {
  std::string file;
  int employees = 12;
  unsigned seed = 1;
};

PrintOptions ParsePrintOptions(const std::vector<std::string>& args);
// The checks of a print's options that hold whichever way they were given
// (command line or run file): raises UsageError.
void CheckPrintOptions(const PrintOptions& options);
DemoDbOptions ParseDemoDbOptions(const std::vector<std::string>& args);
// "K/N" of --shard (and of a run file's "shard") into options; raises
// UsageError naming `what` for any other text.
void ParseShard(const std::string& what, const std::string& text, PrintOptions& options);
// The N of --threads (and of a run file's "threads"): 1 to kMaxThreads;
// raises UsageError naming `what` for any other text.
inline constexpr int kMaxThreads = 256;
int ParseThreads(const std::string& what, const std::string& text);
CheckDbOptions ParseCheckDbOptions(const std::vector<std::string>& args);

extern const char* const kMainUsage;
extern const char* const kPrintUsage;
extern const char* const kDemoDbUsage;
extern const char* const kInfoUsage;
extern const char* const kLayoutCheckUsage;
extern const char* const kRunUsage;
extern const char* const kCheckDbUsage;

}  // namespace nrw::app

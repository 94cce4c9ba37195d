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
  std::string pages;      // --pages FILE (display list as JSON Lines)
  bool progress = false;
  std::string locale;  // ICU locale id, default pt_BR
  bool strict = false;  // --strict: every layout warning fails the print
  int statement_timeout_ms = 0;  // --statement-timeout MS (PostgreSQL); 0: no limit
  std::string queries;  // --queries DIR; empty: the built-in folder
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
DemoDbOptions ParseDemoDbOptions(const std::vector<std::string>& args);
CheckDbOptions ParseCheckDbOptions(const std::vector<std::string>& args);

extern const char* const kMainUsage;
extern const char* const kPrintUsage;
extern const char* const kDemoDbUsage;
extern const char* const kInfoUsage;
extern const char* const kCheckDbUsage;

}  // namespace nrw::app

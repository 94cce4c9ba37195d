/*
 * Turns the argument list of nrw-report serve into a ServeOptions and holds the usage text. One
 * pass reads each option together with the value after it, so an option given twice keeps its last
 * value. Bad input leaves as a UsageError, and options left out keep the struct's defaults. Only
 * the database has no default, which is checked once the pass has ended.
 */
#include "app/serve/serve_options.h"

#include "app/options.h"
#include "nrw/messages.h"

namespace nrw::app {

const char* const kServeUsage =
    N_("usage: nrw-report serve --db FILE [--port N] [--bind ADDR]\n"
    "\n"
    "Serves the parameter screen of the report in the browser: the options the\n"
    "report definition declares, checked as print checks them, a preview of the\n"
    "first pages and the download of the PDF or of a ZIP of one PDF per receipt.\n"
    "The URL is printed on standard output at start; Ctrl-C stops the server.\n"
    "\n"
    "  --db FILE      payroll database (SQLite), opened read-only\n"
    "  --port N       TCP port (default: a free one)\n"
    "  --bind ADDR    address to listen on (default 127.0.0.1: this machine only)\n"
    "  --plugin FILE  report module (default: the build's plug-in)\n"
    "  --report FILE  report definition (default: layouts/recibo_ferias.json)\n"
    "\n"
    "Every action of the page carries a random token made at start; requests from\n"
    "other sites, for another host name or without the token are refused.\n"
    "\n"
    "Exit status: 0 stopped by Ctrl-C, SIGTERM or SIGHUP, 1 failed to start,\n"
    "2 usage error.\n");

namespace {

int ParsePort(const std::string& text) {
  long v = -1;
  // Five digits at most reach std::stol, so it can neither throw nor overflow. "70000" is parsed
  // and then fails the range test; "", "-1" and "+80" leave v at -1 and fail there too.
  if (!text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos) {
    v = std::stol(text);
  }
  if (v < 0 || v > 65535) {
    throw UsageError{
        Tr("--port: expected a whole number from 0 to 65535 (0: a free port), got '%1'", text)};
  }
  return static_cast<int>(v);
}

}  // namespace

ServeOptions ParseServeOptions(const std::vector<std::string>& args) {
  ServeOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Taking a value moves i onto it, so the loop's own step lands on the next option. The value
    // is taken whatever it looks like: "--db --port" names a database "--port".
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw UsageError{Tr("%1 needs a value", a)};
      return args[++i];
    };
    if (a == "--db") o.db = value();
    else if (a == "--plugin") o.plugin = value();
    else if (a == "--report") o.report = value();
    else if (a == "--port") o.port = ParsePort(value());
    else if (a == "--bind") {
      o.bind = value();
      o.bind_given = true;
      if (o.bind.empty()) throw UsageError{Tr("--bind: expected an address, got ''")};
    } else {
      throw UsageError{Tr("unknown option '%1'", a)};
    }
  }
  // An empty value after --db is refused like a missing option.
  if (o.db.empty()) throw UsageError{Tr("--db FILE is required")};
  return o;
}

}  // namespace nrw::app

/*
 * Turns the argument lists of print, check-db and demo-db into option structs and holds the help
 * texts of the commands. Each parser walks its arguments once through an ArgReader, matches a flag
 * and pulls that flag's value from the same reader, so a value is never mistaken for a flag. What
 * is required is checked after the loop, which leaves the order of flags free. Numbers pass
 * through ParseNumber, and ParseShard and ParseThreads are separate so that a run file's values
 * meet the same limits. Whatever is refused here leaves as a UsageError. Paths are stored as
 * typed, without looking whether they exist.
 */
#include "app/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "app/receipt/name_template.h"
#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::app {

// By gettext convention N_ only marks the text for extraction, which leaves translating it to the
// code that shows it. The joined literals form one message, so changing a single line changes the
// key its translations are found by.
const char* const kMainUsage =
    N_("usage: nrw-report <command> [options]\n"
    "\n"
    "commands:\n"
    "  print         print the vacation receipts of a payroll database\n"
    "  check-db      check that a payroll database has what every print needs\n"
    "  demo-db       create a demo payroll database\n"
    "  info          show the report class and version of a plug-in\n"
    "  layout-check  check a report definition for elements that overlap or leave\n"
    "                the page, texts that do not fit and characters a font lacks\n"
    "  run           print as a run file (JSON) says: database, options, outputs\n"
    "  serve         the parameter screen in the browser (preview, PDF, ZIP)\n"
    "  merge-summaries\n"
    "                merge the --summary files of the shards of a run (print\n"
    "                --shard K/N) into the summary of the whole run\n"
    "\n"
    "Run 'nrw-report <command> --help' for the options of a command;\n"
    "'nrw-report --version' shows the program's and the plug-in's versions.\n");

// The no-c-format mark matters because "70 % of" in the text reads as a printf directive (a space
// flag and the conversion o). Limits and defaults are typed out by hand: 1 to 256 threads repeats
// kMaxThreads, 10000-part limits are in ParseShard alone, and 96 dpi repeats PrintOptions::dpi, so
// a change there does not reach this text.
const char* const kPrintUsage =
    // xgettext:no-c-format
    N_("usage: nrw-report print --db FILE [options]\n"
    "\n"
    "  --db FILE         payroll database, opened read-only: a SQLite file, or a\n"
    "                    PostgreSQL server as a URI (postgresql://user@host:port/db)\n"
    "                    or key=value words (host=... port=... dbname=... user=...);\n"
    "                    the server's password comes from PGPASSWORD or ~/.pgpass\n"
    "  --plugin FILE     report module (default: lib/nrw/plugins/ of the installed\n"
    "                    program; the build's plug-in when run from the build)\n"
    "  --report FILE     report definition (default: recibo_ferias.json of\n"
    "                    share/nrw/layouts/, or of the source tree's layouts/)\n"
    "  --set NAME=VALUE  set a report option (repeatable), e.g. --set pQuantCopia=2\n"
    "  --out FILE.pdf    write the receipts as one PDF\n"
    "  --split DIR       write one PDF per receipt into DIR\n"
    "  --name TEMPLATE   name the --split files from the receipt's fields, e.g.\n"
    "                    '{empresa}/{contrato}-{parcela}.pdf' (\"/\" makes folders);\n"
    "                    fields {empresa} {nome_empresa} {contrato} {nome} {cpf}\n"
    "                    {inicio} {parcela}, a width for numbers: {contrato:6};\n"
    "                    two receipts with one name stop the print before it starts\n"
    "  --png DIR         write a PNG preview of every page into DIR\n"
    "  --dpi N           resolution of the PNG previews (default 96)\n"
    "  --trace FILE      write the trace of printed bands (JSON Lines)\n"
    "  --pages FILE      write the laid-out pages (JSON Lines)\n"
    "  --summary FILE    write a JSON summary of the print when it succeeded:\n"
    "                    options, receipts, pages, files with size and SHA-256,\n"
    "                    warnings, duration (none is written when it fails)\n"
    "  --progress        show the progress bar even when stderr is not a terminal\n"
    "  --locale ID       locale of numbers and dates (default pt_BR)\n"
    "  --logos DIR       folder of the images the definition shows (the company\n"
    "                    logos, <CodigoEmpresa>.png or .jpg; default: the\n"
    "                    definition's own, layouts/logos)\n"
    "  --pdfa            write --out and --split files as PDF/A-2b (needs the sRGB\n"
    "                    profile of Debian's icc-profiles-free)\n"
    "  --strict          fail the print on any layout warning (a text cut at its\n"
    "                    element's width, a paragraph taller than its element, a\n"
    "                    character the font lacks, a band past the bottom margin)\n"
    "  --statement-timeout MS\n"
    "                    on PostgreSQL, cancel a statement that runs longer than MS\n"
    "                    milliseconds and fail the print (default 0: no limit;\n"
    "                    SQLite ignores it)\n"
    "  --queries DIR     the SQL texts of the print: DIR holds catalogue.sql and\n"
    "                    main_query.sql (and main_query_pg.sql for PostgreSQL when\n"
    "                    it needs its own); default: the built-in folder (db/).\n"
    "                    Every text is checked before the print reads anything\n"
    "  --shard K/N       print part K (1 to N) of the run cut into N parts by\n"
    "                    companies and contract ranges, with about as many rows\n"
    "                    each (N prints on N machines print the run together:\n"
    "                    their --split files into one shared folder are those one\n"
    "                    print writes; --out, --png, --trace and --pages hold the\n"
    "                    part's pages only; merge-summaries joins the --summary\n"
    "                    files). A part without receipts prints nothing and exits 0\n"
    "  --threads N       print the run in parts by N reports at once (1 to 256;\n"
    "                    default: one per processor; 1: one report); the outputs\n"
    "                    are the same bytes whatever N. PostgreSQL and --shard\n"
    "                    print on one thread\n"
    "\n"
    "A text too wide for its element is shrunk to fit, down to 70 % of its size\n"
    "(not below 5 pt); what still does not fit is reported on standard error. An\n"
    "amount or a date that would lose digits fails the print.\n"
    "\n"
    "Exit status: 0 printed (or an empty part of --shard), 1 failed, 2 usage\n"
    "error, 3 nothing selected (with --shard: by the whole run),\n"
    "129/130/143 stopped by SIGHUP/Ctrl-C/SIGTERM.\n");

// The defaults 12 and 1 repeat the initial values in DemoDbOptions and have to be changed together
// with them.
const char* const kDemoDbUsage =
    N_("usage: nrw-report demo-db FILE [--employees N] [--seed S]\n"
    "\n"
    "Creates a demo payroll database: a new SQLite file FILE (refuses to\n"
    "overwrite one), or, when FILE is a PostgreSQL URI or key=value words as\n"
    "for print --db, its tables and rows in that empty database (refuses one\n"
    "that has tables in its schema).\n"
    "  --employees N  number of employees (default 12)\n"
    "  --seed S       seed of the generator (default 1)\n");

const char* const kLayoutCheckUsage =
    N_("usage: nrw-report layout-check FILE\n"
    "\n"
    "Checks a report definition without printing: elements that overlap while\n"
    "they show together, elements past the right or bottom margin, texts that do\n"
    "not fit their element even shrunk (the element's own text, captions, choices,\n"
    "copy labels, its \"longest\") and characters their font has no glyph for.\n"
    "Exit status: 0 no faults, 1 faults found (or the file cannot be loaded),\n"
    "2 usage error.\n");

const char* const kCheckDbUsage =
    N_("usage: nrw-report check-db --db FILE [--queries DIR]\n"
    "\n"
    "Checks a payroll database against every statement a print can run, under\n"
    "every option that selects another statement, text or column, without\n"
    "reading its rows. Lists every fault on standard output: a statement that\n"
    "cannot run (a missing table or column), a column it does not return or\n"
    "returns as another kind (a date, a number), with the options that need it;\n"
    "with the built-in queries also each table, column and declared type the\n"
    "schema (db/schema.sql, db/schema_pg.sql) has and the database lacks; on\n"
    "SQLite also each stored value that does not fit its column's type.\n"
    "  --db FILE      the database, as for print --db (opened read-only)\n"
    "  --queries DIR  the SQL texts to check, as for print --queries\n"
    "\n"
    "Exit status: 0 every option can print, 1 faults found (or the database or\n"
    "the queries folder cannot be read; the reason on standard error),\n"
    "2 usage error.\n");

const char* const kInfoUsage =
    N_("usage: nrw-report info PLUGIN\n"
    "\n"
    "Prints the class name and version text of a report module.\n");

const char* const kRunUsage =
    N_("usage: nrw-report run JOB.json [--set NAME=VALUE]... [--shard K/N] [--threads N]\n"
    "                  [--progress]\n"
    "\n"
    "Prints as the run file JOB.json says, as print would with the same options.\n"
    "--set adds an option or replaces the file's value of it.\n"
    "\n"
    "  {\n"
    "    \"database\": \"payroll.db\",\n"
    "    \"options\": {\"pSeqRecibo\": \"1-3\", \"pQuantCopia\": 2},\n"
    "    \"outputs\": {\"out\": \"recibos.pdf\", \"split\": \"recibos/\",\n"
    "                \"name\": \"{empresa}/{contrato}-{parcela}.pdf\",\n"
    "                \"summary\": \"resumo.json\"}\n"
    "  }\n"
    "\n"
    "Keys: database (required; a file or a PostgreSQL server as --db takes it),\n"
    "plugin, report, locale, strict (true/false), logos, statement_timeout (ms),\n"
    "shard (\"K/N\", as print --shard; --shard K/N here replaces it),\n"
    "threads (a whole number, as print --threads; --threads N here replaces it),\n"
    "options (option name: text, whole number or true/false), outputs (out,\n"
    "split, name, png, dpi, trace, pages, summary, pdfa). Any other key is an\n"
    "error.\n"
    "Relative paths are relative to the run file's folder. Exit status as print.\n");

namespace {

// Reads a decimal number and accepts it only when the whole text was used and min <= v <= max,
// both ends included. With 18 to 1200, "300" gives 300, "17" is out of range and "96dpi" stops at
// the 'd'. strtol itself skips leading blanks and takes a sign, so "+5" reads as 5. Callers cast
// the result to a narrower type, so the range they pass must fit that type.
long ParseNumber(const std::string& flag, const std::string& text, long min, long max) {
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would refuse a good number.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // The empty text needs its own test: strtol returns 0 for it with end on the terminating zero,
  // which would pass as the number 0 wherever min allows it. On overflow strtol returns LONG_MAX
  // or LONG_MIN, and errno is what tells that from a number really typed.
  if (text.empty() || *end != '\0' || errno != 0 || v < min || v > max) {
    throw UsageError{Tr("%1: expected a whole number from %2 to %3, got '%4'", flag, min, max,
                        text)};
  }
  return v;
}

// A cursor over the arguments that moves forward only; a flag and its value are two successive
// reads from it.
class ArgReader {
 public:
  explicit ArgReader(const std::vector<std::string>& args) : args_(args) {}
  bool Done() const { return i_ >= args_.size(); }
  // Does not check the end: call it only while Done() is false. The reference points into the
  // caller's vector.
  const std::string& Next() { return args_[i_++]; }
  // Takes the next argument whatever it looks like, even one starting with '-', which is how
  // "--out -" can name standard output. Only the end of the list counts as a missing value.
  std::string Value(const std::string& flag) {
    if (Done()) throw UsageError{Tr("%1 needs a value", flag)};
    return Next();
  }

 private:
  // Held by reference, not copied, so the vector must outlive the reader.
  const std::vector<std::string>& args_;
  size_t i_ = 0;
};

}  // namespace

// A flag given twice keeps its last value, except --set, which collects every pair in the order
// given. The first bad argument ends the parse, before the checks that need all options together.
PrintOptions ParsePrintOptions(const std::vector<std::string>& args) {
  PrintOptions o;
  ArgReader r(args);
  while (!r.Done()) {
    std::string a = r.Next();
    if (a == "--db") o.db = r.Value(a);
    else if (a == "--plugin") o.plugin = r.Value(a);
    else if (a == "--report") o.report = r.Value(a);
    else if (a == "--trace") o.trace = r.Value(a);
    else if (a == "--out") o.out = r.Value(a);
    else if (a == "--png") o.png_dir = r.Value(a);
    else if (a == "--split") o.split_dir = r.Value(a);
    else if (a == "--pages") o.pages = r.Value(a);
    else if (a == "--name") o.name_template = r.Value(a);
    else if (a == "--summary") o.summary = r.Value(a);
    else if (a == "--locale") o.locale = r.Value(a);
    else if (a == "--dpi") o.dpi = static_cast<int>(ParseNumber(a, r.Value(a), 18, 1200));
    else if (a == "--progress") o.progress = true;
    else if (a == "--strict") o.strict = true;
    else if (a == "--pdfa") o.pdfa = true;
    else if (a == "--logos") o.logos = r.Value(a);
    else if (a == "--queries") o.queries = r.Value(a);
    else if (a == "--shard") ParseShard(a, r.Value(a), o);
    else if (a == "--threads") o.threads = ParseThreads(a, r.Value(a));
    else if (a == "--statement-timeout")
      o.statement_timeout_ms = static_cast<int>(ParseNumber(a, r.Value(a), 0, 86400000));
    else if (a == "--set") {
      // The split is at the first '=', so the value may hold more of them: "a=b=c" sets a to
      // "b=c". "a=" is accepted with an empty value, while "=b" has no name and is refused.
      // Whether the report declares the name cannot be known here; CheckOptions compares the pairs
      // with the definition.
      std::string kv = r.Value(a);
      auto eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) {
        throw UsageError{Tr("--set: expected NAME=VALUE, got '%1'", kv)};
      }
      o.sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else {
      throw UsageError{Tr("unknown option '%1'", a)};
    }
  }
  // An explicit empty value, --db "", counts as not given.
  if (o.db.empty()) throw UsageError{Tr("--db FILE is required")};
  CheckPrintOptions(o);
  return o;
}

// The least accepted value is 1, so the 0 in PrintOptions::threads keeps its meaning of one report
// per processor and cannot be asked for by number.
int ParseThreads(const std::string& what, const std::string& text) {
  return static_cast<int>(ParseNumber(what, text, 1, kMaxThreads));
}

// Checks the form first, then that the part exists, and writes to options last, so a refused text
// leaves them as they were. "3/8" sets index 3 and count 8; "3" and "a/8" fail the form, "0/8" and
// "9/8" name a part that does not exist.
void ParseShard(const std::string& what, const std::string& text, PrintOptions& options) {
  // Digits only, which keeps out the signs and blanks std::stoi would accept. Five characters are
  // enough for 10000 and keep std::stoi from overflowing and throwing an exception that is not a
  // UsageError.
  const auto digits = [](const std::string& t) {
    return !t.empty() && t.size() <= 5 && t.find_first_not_of("0123456789") == std::string::npos;
  };
  // Without a slash both halves stay empty and fail the digits test. With two, as in "1/2/3", the
  // second half is "2/3" and fails it too.
  const size_t slash = text.find('/');
  const std::string k = slash == std::string::npos ? std::string() : text.substr(0, slash);
  const std::string n = slash == std::string::npos ? std::string() : text.substr(slash + 1);
  // The order counts: std::stoi(n) is reached only once digits(n) has held, since it throws on
  // text without a number.
  if (!digits(k) || !digits(n) || std::stoi(n) < 1 || std::stoi(n) > 10000) {
    throw UsageError{
        Tr("%1: expected K/N, part K of N parts (N from 1 to 10000), got '%2'", what, text)};
  }
  const int index = std::stoi(k);
  const int count = std::stoi(n);
  if (index < 1 || index > count) {
    throw UsageError{
        Tr("%1: part %2 of %3 does not exist (K is 1 to %3), got '%4'", what, k, n, text)};
  }
  // Both are set together: Outputs takes a shard_count above 0 to mean that several prints share
  // the split folder.
  options.shard_index = index;
  options.shard_count = count;
}

void CheckPrintOptions(const PrintOptions& o) {
  // PNG previews and the page list are not PDF files, so --pdfa with only those would have nothing
  // to apply to.
  if (o.pdfa && o.out.empty() && o.split_dir.empty()) {
    throw UsageError{Tr("--pdfa makes the PDF files PDF/A: give --out or --split")};
  }
  if (!o.name_template.empty()) {
    if (o.split_dir.empty()) {
      throw UsageError{Tr("--name names the files of --split DIR; give both")};
    }
    try {
      // Built only for the errors its constructor raises, then dropped; Outputs builds the
      // template it uses. Turning the Exception into a UsageError makes a bad template a usage
      // error (exit 2) rather than a failed print.
      receipt::NameTemplate check(o.name_template);
    } catch (const Exception& e) {
      throw UsageError{Tr("--name: %1", e.what())};
    }
  }
}

// Accepts just two flags; the options of print are unknown here, and a stray argument without a
// dash gets the same error.
CheckDbOptions ParseCheckDbOptions(const std::vector<std::string>& args) {
  CheckDbOptions o;
  ArgReader r(args);
  while (!r.Done()) {
    std::string a = r.Next();
    if (a == "--db") o.db = r.Value(a);
    else if (a == "--queries") o.queries = r.Value(a);
    else throw UsageError{Tr("unknown option '%1'", a)};
  }
  if (o.db.empty()) throw UsageError{Tr("--db FILE is required")};
  return o;
}

// The file is the one argument without a flag and may stand before, between or after the options.
DemoDbOptions ParseDemoDbOptions(const std::vector<std::string>& args) {
  DemoDbOptions o;
  ArgReader r(args);
  while (!r.Done()) {
    std::string a = r.Next();
    // The known flags come first, then anything else starting with '-' is refused, so a mistyped
    // flag does not become the file name. The seed's upper limit is the smaller of UINT_MAX and
    // LONG_MAX: where long has 32 bits, UINT_MAX does not fit the long that ParseNumber takes, and
    // where it has 64 bits the whole unsigned range is open.
    if (a == "--employees") o.employees = static_cast<int>(ParseNumber(a, r.Value(a), 1, 1000000));
    else if (a == "--seed") o.seed = static_cast<unsigned>(ParseNumber(a, r.Value(a), 0, UINT_MAX > LONG_MAX ? LONG_MAX : UINT_MAX));
    else if (!a.empty() && a[0] == '-') throw UsageError{Tr("unknown option '%1'", a)};
    else if (o.file.empty()) o.file = a;
    else throw UsageError{Tr("unexpected argument '%1'", a)};
  }
  // Also reached when the only file argument was an empty string.
  if (o.file.empty()) throw UsageError{Tr("FILE is required")};
  return o;
}

}  // namespace nrw::app

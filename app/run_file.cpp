/*
 * Turns the arguments of `run` and the JSON file they name into one PrintOptions. RunFileOptions
 * scans the arguments first and holds back --set, --shard and --threads, then reads the file key
 * by key, and lays the held values over the file's, so the command line wins. RunFile does the
 * reading and checks the kind of each value. Its errors go through Fail, which throws a UsageError
 * with the run file's path in it. The merged result passes CheckPrintOptions before it is
 * returned.
 */
#include "app/run_file.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/install_paths.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/names.h"
#include "platform/report/definition.h"
#include "platform/sql/database.h"

namespace nrw::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// CheckKeys refuses a key that is not listed here, and its message lists them in this order. A new
// key needs an entry here as well as the code in RunFileOptions that reads it.
constexpr const char* kTopKeys[] = {"database", "report",  "plugin",            "locale", "strict",
                                    "logos",    "options", "statement_timeout", "outputs",
                                    "shard",    "threads"};
constexpr const char* kOutputKeys[] = {"out",   "split", "name",    "png", "dpi",
                                       "trace", "pages", "summary", "pdfa"};

// Holds the path as it was given, for messages, and its folder, for resolving relative paths. The
// folder is empty when the path is a bare file name.
class RunFile {
 public:
  explicit RunFile(std::string path) : path_(std::move(path)) {
    base_ = fs::path(path_).parent_path();
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw UsageError{Tr("run file '%1': %2", path_, what)};
  }

  Json Read() const {
    std::error_code ec;
    // Tested before opening, because on some systems a folder opens as a stream and fails only
    // when it is read, which would end in a misleading JSON error.
    if (fs::is_directory(path_, ec)) Fail(Tr("is a folder, not a run file"));
    std::ifstream in(path_, std::ios::binary);
    if (!in) Fail(Tr("cannot be read"));
    std::stringstream text;
    text << in.rdbuf();
    Json j;
    try {
      j = Json::parse(text.str());
    } catch (const Json::parse_error& e) {
      std::string why = e.what();
      const size_t bracket = why.find("] ");
      if (why.rfind("[json.exception", 0) == 0 && bracket != std::string::npos) {
        why.erase(0, bracket + 2);
      }
      Fail(Tr("not valid JSON: %1", why));
    }
    if (!j.is_object()) Fail(Tr("must hold one JSON object ({...})"));
    return j;
  }

  // The array's size is deduced, so the key lists carry no count. `at` is "" for the top level, or
  // the parent key with its dot, as in "outputs.".
  template <size_t N>
  void CheckKeys(const Json& object, const char* const (&known)[N], const std::string& at) const {
    for (const auto& item : object.items()) {
      bool ok = false;
      for (const char* k : known) ok = ok || item.key() == k;
      if (ok) continue;
      std::string list;
      for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
      if (at.empty()) Fail(Tr("unknown key '%1' (the keys are %2)", item.key(), list));
      // With at "outputs." and a key "foo", the message names 'outputs.foo', and substr cuts the
      // final dot to list the keys of 'outputs'.
      Fail(Tr("unknown key '%1' (the keys of '%2' are %3)", at + item.key(),
              at.substr(0, at.size() - 1), list));
    }
  }

  // An empty text is refused too, so a key that is present never passes for one left out. Path
  // relies on this.
  std::string Text(const Json& value, const std::string& key) const {
    if (!value.is_string()) Fail(Tr("'%1' must be a text (in quotes)", key));
    const std::string text = value.get<std::string>();
    if (text.empty()) Fail(Tr("'%1' is empty", key));
    return text;
  }

  bool Boolean(const Json& value, const std::string& key) const {
    if (!value.is_boolean()) Fail(Tr("'%1' must be true or false", key));
    return value.get<bool>();
  }

  // A path of the file, relative to the run file's folder.
  std::string Path(const Json& value, const std::string& key) const {
    const std::string text = Text(value, key);
    // Returned as written: "-", an absolute path, and any path when the run file was given without
    // a folder, since the current folder is then its own.
    if (text == "-" || fs::path(text).is_absolute() || base_.empty()) return text;
    // For the run file jobs/may.json, "../out.pdf" joins to jobs/../out.pdf and is normalized to
    // out.pdf. This works on the text alone and does not look at the disk.
    std::string joined = (base_ / text).lexically_normal().string();
    return joined;
  }

  // Gives the text that a --set would carry: true becomes "1", 2 becomes "2". Unlike Text it lets
  // an empty string through. A number with a fraction, null, a list or an object is refused.
  std::string OptionValue(const Json& value, const std::string& key) const {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_integer()) return value.dump();
    Fail(Tr("'%1' must be a text, a whole number or true/false", key));
  }

  const std::string& Name() const { return path_; }

 private:
  std::string path_;
  fs::path base_;
};

}  // namespace

PrintOptions RunFileOptions(const std::vector<std::string>& args) {
  std::string job;
  std::vector<std::pair<std::string, std::string>> sets;
  bool progress = false;
  std::string shard;  // --shard K/N
  int threads = 0;    // --threads N
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--progress") {
      progress = true;
    } else if (a == "--shard") {
      if (i + 1 >= args.size()) throw UsageError{Tr("%1 needs a value", a)};
      shard = args[++i];
      // Parsed into a scratch object only to report a bad value before the file is read. The text
      // is kept and parsed again into the real options after the file's own shard.
      PrintOptions check;
      ParseShard(a, shard, check);
    } else if (a == "--threads") {
      if (i + 1 >= args.size()) throw UsageError{Tr("%1 needs a value", a)};
      threads = ParseThreads(a, args[++i]);
    } else if (a == "--set") {
      if (i + 1 >= args.size()) throw UsageError{Tr("%1 needs a value", a)};
      const std::string kv = args[++i];
      const size_t eq = kv.find('=');
      // Splits at the first "=", so "a=b=c" sets a to "b=c" and "a=" sets it to an empty value. A
      // missing name is an error.
      if (eq == std::string::npos || eq == 0) {
        throw UsageError{Tr("--set: expected NAME=VALUE, got '%1'", kv)};
      }
      sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError{Tr("unknown option '%1'", a)};
    } else if (job.empty()) {
      job = a;
    } else {
      throw UsageError{Tr("unexpected argument '%1' (one run file only)", a)};
    }
  }
  if (job.empty()) throw UsageError{Tr("JOB.json, the run file, is required")};

  RunFile file(job);
  const Json j = file.Read();
  file.CheckKeys(j, kTopKeys, "");
  PrintOptions o;
  o.job = job;
  if (!j.contains("database")) file.Fail(Tr("'%1' is required (the payroll database)", "database"));
  const std::string db = file.Text(j["database"], "database");
  // A server's connection text must not be joined to the run file's folder, so only other values
  // go through Path.
  o.db = IsServerDatabase(db) ? db : file.Path(j["database"], "database");
  if (j.contains("report")) o.report = file.Path(j["report"], "report");
  if (j.contains("plugin")) o.plugin = file.Path(j["plugin"], "plugin");
  if (j.contains("locale")) o.locale = file.Text(j["locale"], "locale");
  if (j.contains("strict")) o.strict = file.Boolean(j["strict"], "strict");
  if (j.contains("logos")) o.logos = file.Path(j["logos"], "logos");
  if (j.contains("statement_timeout")) {
    const Json& ms = j["statement_timeout"];
    // The kind is tested first, since the conversions after it need a number, and the range is
    // tested as long long so that a large value is refused before it is narrowed to int.
    if (!ms.is_number_integer() || ms.get<long long>() < 0 || ms.get<long long>() > 86400000) {
      file.Fail(Tr("'%1' must be a whole number of milliseconds from %2 to %3",
                   "statement_timeout", 0, 86400000));
    }
    o.statement_timeout_ms = ms.get<int>();
  }

  if (j.contains("shard")) {
    try {
      // ParseShard knows nothing of the run file, so its error is caught and raised again through
      // Fail with the path added.
      ParseShard("'shard'", file.Text(j["shard"], "shard"), o);
    } catch (const UsageError& e) {
      file.Fail(e.message);
    }
  }
  // Runs after the file's shard so that the command line replaces it.
  if (!shard.empty()) ParseShard("--shard", shard, o);
  if (j.contains("threads")) {
    const Json& n = j["threads"];
    if (!n.is_number_integer() || n.get<long long>() < 1 || n.get<long long>() > kMaxThreads) {
      file.Fail(Tr("'%1' must be a whole number from %2 to %3", "threads", 1, kMaxThreads));
    }
    o.threads = n.get<int>();
  }
  // Zero means that --threads was not given, which leaves the file's value or the default.
  if (threads > 0) o.threads = threads;

  if (j.contains("options")) {
    const Json& options = j["options"];
    if (!options.is_object()) {
      file.Fail(Tr("'%1' must be an object of option names and values", "options"));
    }
    // The names are checked against the report definition here, to name
    // the key of the file (print checks them again, and the values).
    std::shared_ptr<const ReportDefinition> definition;
    try {
      // Needs o.report, so the "report" key must have been read by now. If loading fails the
      // pointer stays null and the names go unchecked here.
      definition = LoadDefinition(o.report.empty() ? DefaultReportPath() : o.report);
    } catch (const std::exception&) {
      // print says what is wrong with the definition
    }
    for (const auto& item : options.items()) {
      const std::string key = "options." + item.key();
      if (definition) {
        bool declared = false;
        for (const ParamDef& p : definition->parameters) {
          declared = declared || names::SameName(p.name, item.key());
        }
        if (!declared) {
          file.Fail(Tr("unknown key '%1': the report definition '%2' has no option named '%3'",
                       key, definition->file, item.key()));
        }
      }
      o.sets.emplace_back(item.key(), file.OptionValue(item.value(), key));
    }
  }

  if (j.contains("outputs")) {
    const Json& outputs = j["outputs"];
    if (!outputs.is_object()) file.Fail(Tr("'%1' must be an object (out, split, ...)", "outputs"));
    file.CheckKeys(outputs, kOutputKeys, "outputs.");
    // A key that is absent leaves the field at its PrintOptions default.
    auto path = [&](const char* key, std::string& field) {
      if (outputs.contains(key)) field = file.Path(outputs[key], std::string("outputs.") + key);
    };
    path("out", o.out);
    path("split", o.split_dir);
    path("png", o.png_dir);
    path("trace", o.trace);
    path("pages", o.pages);
    path("summary", o.summary);
    if (outputs.contains("name")) o.name_template = file.Text(outputs["name"], "outputs.name");
    if (outputs.contains("pdfa")) o.pdfa = file.Boolean(outputs["pdfa"], "outputs.pdfa");
    if (outputs.contains("dpi")) {
      const Json& dpi = outputs["dpi"];
      if (!dpi.is_number_integer() || dpi.get<long long>() < 18 || dpi.get<long long>() > 1200) {
        file.Fail(Tr("'%1' must be a whole number from %2 to %3", "outputs.dpi", 18, 1200));
      }
      o.dpi = dpi.get<int>();
    }
  }

  // Names are compared with SameName, as in the check above. Values added by an earlier --set are
  // in o.sets too, so with "--set a=1 --set a=2" the second finds the first and a ends as "2".
  for (auto& [name, value] : sets) {
    bool replaced = false;
    for (auto& [file_name, file_value] : o.sets) {
      if (names::SameName(file_name, name)) {
        file_value = value;
        replaced = true;
      }
    }
    if (!replaced) o.sets.emplace_back(name, value);
  }
  o.progress = progress;
  try {
    // Comes last because it has to see the file and the command line merged.
    CheckPrintOptions(o);
  } catch (const UsageError& e) {
    file.Fail(e.message);
  }
  return o;
}

}  // namespace nrw::app

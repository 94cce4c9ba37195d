#include "app/run_file.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/install_paths.h"
#include "nrw/exception.h"
#include "platform/core/names.h"
#include "platform/report/definition.h"
#include "platform/sql/database.h"

namespace nrw::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr const char* kTopKeys[] = {"database", "report",  "plugin",            "locale", "strict",
                                    "logos",    "options", "statement_timeout", "outputs",
                                    "shard",    "threads"};
constexpr const char* kOutputKeys[] = {"out",   "split", "name",    "png", "dpi",
                                       "trace", "pages", "summary", "pdfa"};

class RunFile {
 public:
  explicit RunFile(std::string path) : path_(std::move(path)) {
    base_ = fs::path(path_).parent_path();
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw UsageError{"run file '" + path_ + "': " + what};
  }

  Json Read() const {
    std::error_code ec;
    if (fs::is_directory(path_, ec)) Fail("is a folder, not a run file");
    std::ifstream in(path_, std::ios::binary);
    if (!in) Fail("cannot be read");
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
      Fail("not valid JSON: " + why);
    }
    if (!j.is_object()) Fail("must hold one JSON object ({...})");
    return j;
  }

  template <size_t N>
  void CheckKeys(const Json& object, const char* const (&known)[N], const std::string& at) const {
    for (const auto& item : object.items()) {
      bool ok = false;
      for (const char* k : known) ok = ok || item.key() == k;
      if (ok) continue;
      std::string list;
      for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
      Fail("unknown key '" + at + item.key() + "' (the keys" +
           (at.empty() ? "" : " of '" + at.substr(0, at.size() - 1) + "'") + " are " + list +
           ")");
    }
  }

  std::string Text(const Json& value, const std::string& key) const {
    if (!value.is_string()) Fail("'" + key + "' must be a text (in quotes)");
    const std::string text = value.get<std::string>();
    if (text.empty()) Fail("'" + key + "' is empty");
    return text;
  }

  bool Boolean(const Json& value, const std::string& key) const {
    if (!value.is_boolean()) Fail("'" + key + "' must be true or false");
    return value.get<bool>();
  }

  // A path of the file, relative to the run file's folder.
  std::string Path(const Json& value, const std::string& key) const {
    const std::string text = Text(value, key);
    if (text == "-" || fs::path(text).is_absolute() || base_.empty()) return text;
    std::string joined = (base_ / text).lexically_normal().string();
    return joined;
  }

  std::string OptionValue(const Json& value, const std::string& key) const {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_integer()) return value.dump();
    Fail("'" + key + "' must be a text, a whole number or true/false");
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
      if (i + 1 >= args.size()) throw UsageError{"--shard needs a value"};
      shard = args[++i];
      PrintOptions check;
      ParseShard(a, shard, check);
    } else if (a == "--threads") {
      if (i + 1 >= args.size()) throw UsageError{"--threads needs a value"};
      threads = ParseThreads(a, args[++i]);
    } else if (a == "--set") {
      if (i + 1 >= args.size()) throw UsageError{"--set needs a value"};
      const std::string kv = args[++i];
      const size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) {
        throw UsageError{"--set: expected NAME=VALUE, got '" + kv + "'"};
      }
      sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError{"unknown option '" + a + "'"};
    } else if (job.empty()) {
      job = a;
    } else {
      throw UsageError{"unexpected argument '" + a + "' (one run file only)"};
    }
  }
  if (job.empty()) throw UsageError{"JOB.json, the run file, is required"};

  RunFile file(job);
  const Json j = file.Read();
  file.CheckKeys(j, kTopKeys, "");
  PrintOptions o;
  o.job = job;
  if (!j.contains("database")) file.Fail("'database' is required (the payroll database)");
  const std::string db = file.Text(j["database"], "database");
  o.db = IsServerDatabase(db) ? db : file.Path(j["database"], "database");
  if (j.contains("report")) o.report = file.Path(j["report"], "report");
  if (j.contains("plugin")) o.plugin = file.Path(j["plugin"], "plugin");
  if (j.contains("locale")) o.locale = file.Text(j["locale"], "locale");
  if (j.contains("strict")) o.strict = file.Boolean(j["strict"], "strict");
  if (j.contains("logos")) o.logos = file.Path(j["logos"], "logos");
  if (j.contains("statement_timeout")) {
    const Json& ms = j["statement_timeout"];
    if (!ms.is_number_integer() || ms.get<long long>() < 0 || ms.get<long long>() > 86400000) {
      file.Fail("'statement_timeout' must be a whole number of milliseconds from 0 to 86400000");
    }
    o.statement_timeout_ms = ms.get<int>();
  }

  if (j.contains("shard")) {
    try {
      ParseShard("'shard'", file.Text(j["shard"], "shard"), o);
    } catch (const UsageError& e) {
      file.Fail(e.message);
    }
  }
  if (!shard.empty()) ParseShard("--shard", shard, o);
  if (j.contains("threads")) {
    const Json& n = j["threads"];
    if (!n.is_number_integer() || n.get<long long>() < 1 || n.get<long long>() > kMaxThreads) {
      file.Fail("'threads' must be a whole number from 1 to " + std::to_string(kMaxThreads));
    }
    o.threads = n.get<int>();
  }
  if (threads > 0) o.threads = threads;

  if (j.contains("options")) {
    const Json& options = j["options"];
    if (!options.is_object()) file.Fail("'options' must be an object of option names and values");
    // The names are checked against the report definition here, to name
    // the key of the file (print checks them again, and the values).
    std::shared_ptr<const ReportDefinition> definition;
    try {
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
          file.Fail("unknown key '" + key + "': the report definition '" + definition->file +
                    "' has no option named '" + item.key() + "'");
        }
      }
      o.sets.emplace_back(item.key(), file.OptionValue(item.value(), key));
    }
  }

  if (j.contains("outputs")) {
    const Json& outputs = j["outputs"];
    if (!outputs.is_object()) file.Fail("'outputs' must be an object (out, split, ...)");
    file.CheckKeys(outputs, kOutputKeys, "outputs.");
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
        file.Fail("'outputs.dpi' must be a whole number from 18 to 1200");
      }
      o.dpi = dpi.get<int>();
    }
  }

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
    CheckPrintOptions(o);
  } catch (const UsageError& e) {
    file.Fail(e.message);
  }
  return o;
}

}  // namespace nrw::app

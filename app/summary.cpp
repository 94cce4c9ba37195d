/*
 * Gathers the facts of one print and writes them as a single JSON object. The constructor copies
 * the options and reads two clocks; NoteStart and, for a shard, NoteShard store what is known
 * before the print. Write adds the totals, the files and the layout warnings. It has to run after
 * the outputs are committed, because it reads the files back from their paths to digest them. The
 * ordered JSON type keeps the keys in the order they are assigned.
 */
#include "app/summary.h"

#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

#include "app/outputs.h"
#include "app/plugin_loader.h"
#include "app/shard.h"
#include "app/receipt/main_query.h"
#include "app/receipt/name_template.h"
#include "app/sha256.h"
#include "app/version.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/output_file.h"
#include "platform/render/display_list_sink.h"
#include "platform/render/layout.h"
#include "platform/report/definition.h"
#include "platform/report/report.h"

namespace nrw::app {
namespace {

using Json = nlohmann::ordered_json;

// Fractions of a second are not shown: the epoch itself comes out as 1970-01-01T00:00:00Z.
std::string IsoUtc(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm {};
  ::gmtime_r(&seconds, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// A file written in place (a device, a FIFO, a standard stream) has no
// content to read back.
bool WrittenInPlace(const std::string& path) {
  // Standard streams are recognised by name, before stat is tried on the path. stat follows
  // symlinks, so a link to a regular file is digested like the file. A path that stat cannot reach
  // counts as in place too, which keeps it away from DigestOfFile.
  if (path == render::kStandardOutput || render::StreamDescriptorOf(path) >= 0) return true;
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode);
}

}  // namespace

RunSummary::RunSummary(const PrintOptions& options)
    : options_(options),
      start_(std::chrono::steady_clock::now()),
      started_(std::chrono::system_clock::now()) {}

RunSummary::~RunSummary() = default;

void RunSummary::NoteStart(const TnrwReport& report, const ReportDefinition& definition,
                           const PluginLoader& plugin, const std::vector<TDataSet*>& parts) {
  // The values are copied as text here, so Write needs neither the report nor the definition.
  for (const ParamDef& p : definition.parameters) {
    values_.emplace_back(p.name, report.GetValue(p.name));
  }
  for (const MainQueryOption& o : kMainQueryOptions) filter_names_.push_back(o.name);
  plugin_path_ = plugin.Path();
  plugin_class_ = plugin.Class().ClassName();
  plugin_version_ = plugin.Class().Versao();
  report_file_ = definition.file;
  receipts_ = 0;
  // A run printed in parts has one data set for each: parts with 10, 10 and 7 receipts give 27.
  for (TDataSet* part : parts) receipts_ += receipt::CountReceipts(*part);
}

// Both texts are copied out of the plan, which need not outlive this call. Write uses them only
// when the options carry a shard count.
void RunSummary::NoteShard(const ShardPlan& plan) {
  shard_part_ = receipt::DescribePart(plan.part);
  shard_plan_ = plan.digest;
}

void RunSummary::Write(int rows, int pages, const Outputs* outputs) const {
  Json j;
  j["ok"] = true;
  j["program"] = {{"name", "nrw-report"}, {"version", ProgramVersion()}};
  j["plugin"] = {{"path", plugin_path_}, {"class", plugin_class_}, {"version", plugin_version_}};
  j["report"] = report_file_;
  j["database"] = options_.db;
  if (!options_.job.empty()) j["run_file"] = options_.job;
  j["started"] = IsoUtc(started_);
  // Measured on the steady clock, so a change of the system time during the print does not distort
  // it; started_ comes from the system clock.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Rounded to milliseconds: 1.23456 becomes 1234.56, then 1235, then 1.235.
  j["duration_seconds"] = std::round(seconds * 1000) / 1000;

  // Made as objects explicitly, since a default Json would be written as null, not {}, when
  // nothing is added.
  Json filters = Json::object();
  Json values = Json::object();
  for (const auto& [name, value] : values_) {
    values[name] = value;
    // A filter is also an option, so its value appears under both keys. Filter names the
    // definition does not declare are left out.
    for (const std::string& f : filter_names_) {
      if (f == name) filters[name] = value;
    }
  }
  j["filters"] = filters;
  j["options"] = values;
  Json given = Json::array();
  for (const auto& [name, value] : options_.sets) given.push_back({{"name", name}, {"value", value}});
  j["options_given"] = given;

  Json out = Json::object();
  // An option left empty gets no key at all, so a reader must treat these keys as optional.
  auto add = [&out](const char* key, const std::string& value) {
    if (!value.empty()) out[key] = value;
  };
  add("out", options_.out);
  add("split", options_.split_dir);
  add("name", options_.name_template);
  add("png", options_.png_dir);
  if (!options_.png_dir.empty()) out["dpi"] = options_.dpi;
  add("trace", options_.trace);
  add("pages", options_.pages);
  add("summary", options_.summary);
  if (!options_.locale.empty()) out["locale"] = options_.locale;
  out["strict"] = options_.strict;
  j["outputs"] = out;

  j["rows"] = rows;
  j["receipts"] = receipts_;
  j["pages"] = pages;

  Json files = Json::array();
  // Without outputs the list is empty and "files" is written as [].
  for (const std::string& path : outputs ? outputs->WrittenFiles() : std::vector<std::string>()) {
    if (WrittenInPlace(path)) {
      files.push_back({{"path", path}, {"in_place", true}});
      continue;
    }
    // Raises when the file cannot be read; the summary file has not been opened yet at that point.
    const FileDigest digest = DigestOfFile(path);
    files.push_back({{"path", path}, {"bytes", digest.bytes}, {"sha256", digest.sha256}});
  }
  j["files"] = files;

  Json warnings = Json::array();
  size_t count = 0;
  if (const render::MultiSink* drawn = outputs ? outputs->Drawn() : nullptr) {
    // The count comes from the sink, not from the length of the list, because the list holds only
    // the first warnings.
    count = drawn->WarningCount();
    for (const render::LayoutWarning& w : drawn->Warnings()) {
      warnings.push_back({{"page", w.page},
                          {"section", w.section},
                          {"element", w.element},
                          {"message", w.message}});
    }
  }
  j["warning_count"] = count;
  j["warnings"] = warnings;
  if (options_.shard_count > 0) {
    j["shard"] = {{"index", options_.shard_index},
                  {"count", options_.shard_count},
                  {"part", shard_part_},
                  {"plan", shard_plan_}};
  }

  render::OutputFile file(options_.summary, N_("summary file"));
  // The replace handler turns bytes that are not valid UTF-8, as a path may contain, into U+FFFD;
  // the default handler would make dump throw.
  file.Write(j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  file.Commit();
}

}  // namespace nrw::app

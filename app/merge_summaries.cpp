/*
 * Checks that the summaries of several shards form one complete run, then folds them into a single
 * JSON summary. ReadShard loads each file and checks the fields that later steps read without a
 * test, and CheckSameRun compares each shard with the first one given. A map from part number to
 * shard then finds duplicates and gaps and sets the order of the merge, so the order of the
 * arguments does not change the merged figures. The refusals are thrown before the output file
 * object is created.
 */
#include "app/merge_summaries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/options.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/output_file.h"

namespace nrw::app {

// N_ only marks the text for translation; main passes it through Tr when it shows it, after the
// messages are set up.
const char* const kMergeSummariesUsage =
    N_("usage: nrw-report merge-summaries OUT.json IN1.json IN2.json ...\n"
    "\n"
    "Merges the --summary files of the N shards of one run (print --shard K/N)\n"
    "into OUT.json, the summary one print of the whole run writes: its files\n"
    "and warnings in the order of K, rows, receipts, pages and warnings added\n"
    "up, \"started\" the earliest, \"duration_seconds\" the longest (the sum in\n"
    "\"shards\", beside each shard's own figures). Refuses summaries of different\n"
    "runs (database, filters, options, --split and --name, program, plug-in, N,\n"
    "or a run cut differently because the database changed between the\n"
    "shards), a part missing or given twice, and a file two shards both wrote.\n"
    "\n"
    "Exit status: 0 merged, 1 refused (the reason on standard error), 2 usage\n"
    "error.\n");

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The outputs each shard names for itself.
constexpr const char* kOwnOutputs[] = {"summary", "out", "trace", "pages", "png", "dpi"};
// The fields that make a run: equal in every shard's summary.
constexpr const char* kRunFields[] = {"program", "plugin",  "report",       "database",
                                      "filters", "options", "options_given"};

// One input file with its parsed summary. index and count are the K and N of the summary's "shard"
// field, K counting from 1; ReadShard copies them without a range check, which RunMergeSummaries
// makes.
struct Shard {
  std::string path;
  Json summary;
  int index = 0;
  int count = 0;
};

Shard ReadShard(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception(Tr("Cannot read summary '%1': no such file or not readable", path));
  std::stringstream text;
  text << in.rdbuf();
  Shard s;
  s.path = path;
  try {
    s.summary = Json::parse(text.str());
  } catch (const Json::parse_error& e) {
    throw Exception(Tr("Summary '%1' is not JSON: %2", path, e.what()));
  }
  const Json& j = s.summary;
  // Tells a print's summary from other JSON by its shape. "files" has to be an array because the
  // merge loops over it.
  if (!j.is_object() || !j.contains("ok") || !j.contains("files") || !j["files"].is_array()) {
    throw Exception(Tr("'%1' is not the summary of a print (nrw-report print --summary)", path));
  }
  if (!j.contains("shard")) {
    throw Exception(
        Tr("'%1' is the summary of a whole run, not of a shard (print --shard K/N)", path));
  }
  const Json& shard = j["shard"];
  // Each contains() stands before the [] on the same key: on a const Json, [] with a missing key
  // is undefined behaviour, not an exception.
  if (!shard.is_object() || !shard.contains("index") || !shard["index"].is_number_integer() ||
      !shard.contains("count") || !shard["count"].is_number_integer() ||
      !shard.contains("plan") || !shard["plan"].is_string()) {
    throw Exception(Tr("Summary '%1': its \"%2\" field is not one print writes", path, "shard"));
  }
  s.index = shard["index"].get<int>();
  s.count = shard["count"].get<int>();
  // The merge adds up these four with get<long long>() and no further test, so a missing or
  // fractional one has to be refused here.
  for (const char* key : {"rows", "receipts", "pages", "warning_count"}) {
    if (!j.contains(key) || !j[key].is_number_integer()) {
      throw Exception(Tr("Summary '%1': \"%2\" is not a whole number", path, key));
    }
  }
  return s;
}

std::string Name(const Shard& s) {
  // TRANSLATORS: a summary file and the part of the run it is of, "'a.json' (shard 2/3)".
  return Tr("'%1' (shard %2/%3)", s.path, s.index, s.count);
}

// Leaves the outputs that must agree between shards. Two shards with "out" a.pdf and b.pdf compare
// equal here. The argument is a copy, so the shard's own summary keeps its fields, and anything
// but an object counts as no outputs.
Json RunOutputs(Json outputs) {
  if (!outputs.is_object()) return Json::object();
  for (const char* key : kOwnOutputs) outputs.erase(key);
  return outputs;
}

// Refuses a shard that is not of the first one's run.
void CheckSameRun(const Shard& first, const Shard& other) {
  // The message names the other shard before the first, so the values are given in that order too:
  // b, then a.
  const auto refuse = [&](const std::string& what, const Json& a, const Json& b) {
    throw Exception(Tr("%1 is not of the run of %2: %3 differs (%4 and %5)", Name(other),
                       Name(first), what, b.dump(), a.dump()));
  };
  if (other.count != first.count) {
    throw Exception(
        Tr("%1 and %2 cut the run into different numbers of parts", Name(other), Name(first)));
  }
  // A missing field reads as null: absent from both summaries it is equal, absent from one it
  // refuses the merge.
  for (const char* key : kRunFields) {
    const Json a = first.summary.value(key, Json());
    const Json b = other.summary.value(key, Json());
    if (a != b) refuse(std::string("\"") + key + "\"", a, b);
  }
  const Json a = RunOutputs(first.summary.value("outputs", Json::object()));
  const Json b = RunOutputs(other.summary.value("outputs", Json::object()));
  if (a != b) refuse(Tr("\"%1\" (--split, --name, --locale, --strict)", "outputs"), a, b);
  // Reached only when count, fields and outputs agree, so a different plan means that the same
  // request was cut differently. ReadShard has made sure that "plan" is there.
  if (first.summary["shard"]["plan"] != other.summary["shard"]["plan"]) {
    throw Exception(Tr("%1 and %2 cut the run differently: the database changed between their "
                       "prints; print the shards again",
                       Name(other), Name(first)));
  }
}

}  // namespace

int RunMergeSummaries(const std::vector<std::string>& args) {
  // Runs over OUT.json as well, and before the count is checked, so a mistyped option is reported
  // as such and not as a missing file.
  for (const std::string& a : args) {
    if (!a.empty() && a[0] == '-') throw UsageError{Tr("unknown option '%1'", a)};
  }
  if (args.size() < 2) {
    throw UsageError{Tr("expected OUT.json and the summaries of the shards (IN1.json ...)")};
  }
  const std::string out = args[0];
  std::vector<Shard> shards;
  for (size_t i = 1; i < args.size(); ++i) {
    std::error_code ec;
    // Compares the files themselves, not their spelling: a.json and ./a.json are the same. With
    // ec, an OUT.json that does not exist yet gives false instead of an exception.
    if (fs::equivalent(out, args[i], ec)) {
      throw UsageError{Tr("OUT.json '%1' is '%2', one of the summaries to merge; give a new file",
                          out, args[i])};
    }
    shards.push_back(ReadShard(args[i]));
  }

  // Every part once, from 1 to N.
  const int count = shards.front().count;
  // Holds pointers into shards, which must not grow or be moved from here on. The map's ascending
  // keys give the order of the parts in the loops below.
  std::map<int, const Shard*> by_index;
  for (const Shard& s : shards) {
    CheckSameRun(shards.front(), s);
    // Without this test a part 0 or 4 of 3 would enter the map unnoticed, since the search for
    // gaps only asks for 1 to N.
    if (s.index < 1 || s.index > s.count) {
      throw Exception(Tr("Summary %1: part %2 does not exist", Name(s), s.index));
    }
    // emplace keeps the entry already there, so on a duplicate at->second is the file given
    // earlier.
    auto [at, inserted] = by_index.emplace(s.index, &s);
    if (!inserted) {
      throw Exception(Tr("%1 and %2 are the same part of the run", Name(*at->second), Name(s)));
    }
  }
  std::string missing;
  // With N = 4 and parts 1 and 3 given, missing becomes "2, 4".
  for (int k = 1; k <= count; ++k) {
    if (!by_index.count(k)) missing += (missing.empty() ? "" : ", ") + std::to_string(k);
  }
  if (!missing.empty()) {
    std::string given;
    for (const auto& [k, s] : by_index) given += (given.empty() ? "" : ", ") + Name(*s);
    throw Exception(Tr("The summaries of shard(s) %1 of %2 are missing (given: %3)", missing,
                       count, given));
  }

  // Part 1, since no part is missing. The fields CheckSameRun compared can be taken from it for
  // the whole run; "run_file" is not among those and is simply part 1's.
  const Json& first = by_index.begin()->second->summary;
  Json merged;
  merged["ok"] = true;
  for (const char* key : {"program", "plugin", "report", "database", "run_file"}) {
    if (first.contains(key)) merged[key] = first[key];
  }
  std::string started;
  double longest = 0, sum = 0;
  for (const auto& [k, s] : by_index) {
    const std::string t = s->summary.value("started", std::string());
    // The times are compared as text. An empty one never replaces a time already found, and is
    // itself replaced by the next part's.
    if (started.empty() || (!t.empty() && t < started)) started = t;
    // The default is 0.0 and not 0 because its type is the type read: an int would cut off the
    // fraction.
    const double d = s->summary.value("duration_seconds", 0.0);
    longest = std::max(longest, d);
    sum += d;
  }
  merged["started"] = started;
  merged["duration_seconds"] = longest;
  for (const char* key : {"filters", "options", "options_given"}) {
    if (first.contains(key)) merged[key] = first[key];
  }

  // The run's outputs; a shard's own output only when every shard names it.
  Json outputs = first.value("outputs", Json::object());
  // Starts from part 1's outputs and drops a key as soon as one part differs or lacks it: dpi 150,
  // 150 and 300 leave no dpi. "summary" is passed over because it gets the merged file's name
  // below.
  for (const char* key : kOwnOutputs) {
    if (std::string(key) == "summary") continue;
    for (const auto& [k, s] : by_index) {
      const Json own = s->summary.value("outputs", Json::object());
      if (own.value(key, Json()) != outputs.value(key, Json())) outputs.erase(key);
    }
  }
  if (outputs.is_object() && outputs.contains("summary")) outputs["summary"] = out;
  merged["outputs"] = outputs;

  long long rows = 0, receipts = 0, pages = 0, warning_count = 0;
  Json files = Json::array();
  Json warnings = Json::array();
  Json parts = Json::array();
  std::map<std::string, const Shard*> written_by;
  for (const auto& [k, s] : by_index) {
    const Json& j = s->summary;
    for (const Json& f : j["files"]) {
      const std::string path = f.value("path", std::string());
      // Files marked in_place are left out of the check, so several parts may list the same path.
      if (!f.value("in_place", false)) {
        auto [at, inserted] = written_by.emplace(path, s);
        if (!inserted) {
          throw Exception(Tr("%1 and %2 both wrote '%3': two receipts got one name and one "
                             "replaced the other; name the files by the receipts' keys "
                             "({empresa}, {contrato}, {inicio}, {parcela}) and print the "
                             "shards again",
                             Name(*at->second), Name(*s), path));
        }
      }
      files.push_back(f);
    }
    for (Json w : j.value("warnings", Json::array())) {
      // At most 100 warnings are kept over all parts together. The break leaves only this loop, so
      // warning_count still adds up the full numbers.
      if (warnings.size() >= 100) break;
      if (w.contains("page") && w["page"].is_number_integer()) {
        // pages holds the total of the earlier parts, so it may only grow after this loop. After
        // parts of 10 and 7 pages, page 3 of the third becomes page 20.
        w["page"] = w["page"].get<long long>() + pages;
      }
      warnings.push_back(w);
    }
    rows += j["rows"].get<long long>();
    receipts += j["receipts"].get<long long>();
    pages += j["pages"].get<long long>();
    warning_count += j["warning_count"].get<long long>();
    // Each part keeps its own figures and outputs, including those dropped from the merged
    // "outputs".
    parts.push_back({{"index", k},
                     {"summary", s->path},
                     {"part", j["shard"].value("part", std::string())},
                     {"started", j.value("started", std::string())},
                     {"duration_seconds", j.value("duration_seconds", 0.0)},
                     {"rows", j["rows"]},
                     {"receipts", j["receipts"]},
                     {"pages", j["pages"]},
                     {"outputs", j.value("outputs", Json::object())}});
  }
  merged["rows"] = rows;
  merged["receipts"] = receipts;
  merged["pages"] = pages;
  merged["files"] = files;
  merged["warning_count"] = warning_count;
  merged["warnings"] = warnings;
  // The sum is rounded to thousandths: 12.34567 becomes 12.346.
  merged["shards"] = {{"count", count},
                      {"plan", first["shard"]["plan"]},
                      {"duration_seconds_sum", std::round(sum * 1000) / 1000},
                      {"parts", parts}};

  render::OutputFile file(out, N_("summary file"));
  // Bytes that are not valid UTF-8, which the path of OUT.json can bring in, are replaced; by
  // default dump() would throw on them.
  file.Write(merged.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  file.Commit();
  // The message goes to standard error, so standard output carries just the path of the merged
  // file.
  std::fprintf(stderr, "nrw-report: %s\n",
               Tr("%1 shard summaries merged: %2 receipts, %3 pages", count, receipts, pages)
                   .c_str());
  std::printf("%s\n", out.c_str());
  return 0;
}

}  // namespace nrw::app

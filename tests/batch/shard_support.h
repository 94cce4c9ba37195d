// What the suites of shards share: N shards of a print run at once as N
// processes of the real program in one folder, one print of the whole run
// in another, and the comparison of what they wrote (the files byte for
// byte, the merged summary with the whole run's).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "batch/batch_support.h"

namespace batch {

// Runs `nrw-report print args... --shard K/N --summary sK.json` for K = 1
// to N at once (N processes), from folder cwd; their results in K order.
inline std::vector<Result> PrintShards(const std::string& cwd, int n,
                                       const std::vector<std::string>& args) {
  std::string cmd = "cd " + Quote(cwd) + " && export SOURCE_DATE_EPOCH=1700000000 && (";
  for (int k = 1; k <= n; ++k) {
    const std::string K = std::to_string(k);
    cmd += " (" + Quote(NRW_REPORT_BIN) + " print";
    for (const auto& a : args) cmd += " " + Quote(a);
    cmd += " --shard " + K + "/" + std::to_string(n) + " --summary s" + K + ".json >out" + K +
           " 2>err" + K + "; echo $? >status" + K + ") &";
  }
  cmd += " wait)";
  const Result all = Shell(cmd);
  EXPECT_EQ(all.status, 0) << all.err;
  std::vector<Result> results;
  for (int k = 1; k <= n; ++k) {
    const std::string K = std::to_string(k);
    Result r;
    r.status = std::stoi("0" + ReadFile(std::filesystem::path(cwd) / ("status" + K)));
    r.out = ReadFile(std::filesystem::path(cwd) / ("out" + K));
    r.err = ReadFile(std::filesystem::path(cwd) / ("err" + K));
    results.push_back(r);
  }
  return results;
}

// merge-summaries OUT s1.json ... sN.json from cwd.
inline Result MergeShards(const std::string& cwd, const std::string& out, int n) {
  std::vector<std::string> args = {"merge-summaries", out};
  for (int k = 1; k <= n; ++k) args.push_back("s" + std::to_string(k) + ".json");
  return ReportAt(cwd, args);
}

inline nlohmann::ordered_json ReadJson(const std::string& path) {
  return nlohmann::ordered_json::parse(ReadFile(path));
}

// A summary without what tells one print from another of the same run.
inline nlohmann::ordered_json WithoutDurations(nlohmann::ordered_json j) {
  j.erase("started");
  j.erase("duration_seconds");
  j.erase("shards");
  return j;
}

// The files two folders hold are the same names with the same bytes.
inline void ExpectSameFiles(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::vector<std::string> names = FilesUnder(a);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(FilesUnder(b), names);
  for (const std::string& name : names) {
    EXPECT_TRUE(ReadFile(a / name) == ReadFile(b / name)) << name << " differs";
  }
}

// The parts the shards' summaries say they printed, in K order.
inline std::vector<std::string> PartsOf(const std::string& cwd, int n) {
  std::vector<std::string> parts;
  for (int k = 1; k <= n; ++k) {
    parts.push_back(ReadJson((std::filesystem::path(cwd) / ("s" + std::to_string(k) + ".json"))
                                 .string())["shard"]["part"]
                        .get<std::string>());
  }
  return parts;
}

}  // namespace batch

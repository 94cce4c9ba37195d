// nrw-report merge-summaries OUT.json IN1.json IN2.json ...: the --summary
// files of the N shards of one run (print --shard K/N) merged into the
// summary one print of the whole run writes (app/summary.h):
//
//  - the run's fields as every shard has them (program, plug-in, report,
//    database, filters, options, options given, outputs), "outputs.summary"
//    being OUT; an output every shard names for itself (out, trace, pages,
//    png) is kept only when all name the same one;
//  - "started" the earliest, "duration_seconds" the longest (the wall time
//    of shards printed at once);
//  - rows, receipts, pages and warning_count added up; files and warnings
//    one shard after the other, in the order of K (the order one print
//    lists them), the warnings' pages counted on from the pages of the
//    shards before, the first 100 kept;
//  - "shards": {"count", "plan", "duration_seconds_sum", "parts": [{"index",
//    "summary" (its file), "part", "started", "duration_seconds", "rows",
//    "receipts", "pages", "outputs"}...]}.
//
// Refused, naming the files: a file that is not a shard's summary, shards
// of different runs (another database, filter, option, output folder or
// file naming, program or plug-in, another N, or another cut of the run: the
// database changed between the shards' prints), a K missing or given
// twice, and one file listed by two shards (two receipts named alike, one
// replacing the other). OUT is written like a summary: complete or not at
// all, never one of the inputs.
#pragma once

#include <string>
#include <vector>

namespace nrw::app {

// args: OUT.json IN1.json ... Exit 0 when OUT was written; raises
// UsageError for bad arguments and nrw::Exception for a refusal.
int RunMergeSummaries(const std::vector<std::string>& args);

extern const char* const kMergeSummariesUsage;

}  // namespace nrw::app

// A shard of a run (--shard K/N): the run's rows counted per company and
// contract (receipt::CountContractRows, one query), cut into N parts
// (receipt::PlanParts) and part K taken. Every shard counts for itself, on
// its own snapshot of the database; the plan's digest tells whether the N
// shards cut the same run the same way (merge-summaries compares it).
#pragma once

#include <cstdint>
#include <string>

#include "app/receipt/main_query.h"
#include "app/receipt/partition.h"

namespace nrw::app {

struct ShardPlan {
  int index = 0;  // K, from 1
  int count = 0;  // N
  receipt::RunPart part;
  std::string conditions;  // receipt::PartConditions(part)
  std::string digest;      // SHA-256 of every part's text and rows
  int64_t run_rows = 0;    // the rows of the whole run
};

// On the default connection. Raises what CountContractRows raises.
ShardPlan PlanShard(const MainQueryFilter& filter, int index, int count);

}  // namespace nrw::app

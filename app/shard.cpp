/*
 * Cuts the whole run into parts, keeps one of them and digests them all.
 */
#include "app/shard.h"

#include <vector>

#include "app/receipt/run_counts.h"
#include "app/sha256.h"

namespace nrw::app {

ShardPlan PlanShard(const MainQueryFilter& filter, int index, int count) {
  const std::vector<receipt::RunPart> parts =
      receipt::PlanParts(receipt::CountContractRows(filter), count);
  ShardPlan plan;
  plan.index = index;
  plan.count = count;
  // index counts from 1: shard 3 takes parts[2], and at() throws when there is no such part.
  plan.part = parts.at(static_cast<size_t>(index - 1));
  plan.conditions = receipt::PartConditions(plan.part);
  Sha256 digest;
  // Covers all parts, so the digest does not depend on index.
  for (const receipt::RunPart& p : parts) {
    digest.Update(receipt::DescribePart(p) + " " + std::to_string(p.rows) + "\n");
    plan.run_rows += p.rows;
  }
  plan.digest = digest.HexDigest();
  return plan;
}

}  // namespace nrw::app

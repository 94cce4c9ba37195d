// Shards of a run on PostgreSQL: four prints of --shard K/N at once, each
// counting and printing its part on the server, write into one --split
// folder exactly the files one print of the run writes, and their merged
// summaries are that print's summary.
#include <filesystem>
#include <string>
#include <vector>

#include "batch/shard_support.h"
#include "pg/pg_test.h"

namespace pgtest {
namespace {

namespace fs = std::filesystem;

class PgShards : public PgTest {
 protected:
  TempDir work_;
};

TEST_F(PgShards, FourShardsAtOnceWriteWhatOnePrintWrites) {
  const std::string db = Database();
  const e2e::Result made = e2e::Report({"demo-db", Server().Uri(db), "--employees", "60"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string one = work_ / "one";
  const std::string shards = work_ / "shards";
  fs::create_directories(one);
  fs::create_directories(shards);
  const std::vector<std::string> args = {"--db", Server().Uri(db), "--split", "recibos", "--name",
                                         "{empresa}/{contrato}-{parcela}.pdf"};

  std::vector<std::string> whole = {"print"};
  whole.insert(whole.end(), args.begin(), args.end());
  whole.insert(whole.end(), {"--summary", "resumo.json"});
  const e2e::Result r = batch::ReportAt(one, whole);
  ASSERT_EQ(r.status, 0) << r.err;

  for (const e2e::Result& s : batch::PrintShards(shards, 4, args)) {
    ASSERT_EQ(s.status, 0) << s.err;
  }
  batch::ExpectSameFiles(fs::path(one) / "recibos", fs::path(shards) / "recibos");
  bool cut = false;
  for (const std::string& part : batch::PartsOf(shards, 4)) {
    cut = cut || part.find('[') != std::string::npos;
  }
  EXPECT_TRUE(cut) << "a company cut in contract ranges";

  const e2e::Result merged = batch::MergeShards(shards, "resumo.json", 4);
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(batch::WithoutDurations(batch::ReadJson(fs::path(shards) / "resumo.json")).dump(1),
            batch::WithoutDurations(batch::ReadJson(fs::path(one) / "resumo.json")).dump(1));
}

}  // namespace
}  // namespace pgtest

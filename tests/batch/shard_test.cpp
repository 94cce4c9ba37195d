// Shards of a run on SQLite: N prints of --shard K/N at once write into one
// --split folder exactly the files one print writes, their merged summaries
// are that print's summary, an empty part is no failure, and the command
// line, run files and merge-summaries refuse what they must, naming it.
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "batch/shard_support.h"

namespace batch {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Runs the report program through its command line and judges it by exit status, printed text and
// files left behind. One demo database serves the whole suite and no test changes it, while each
// test has its own temporary folder. The usual path is a plain print in one folder, the same
// arguments in shards in another, then a comparison. Shards leave summaries s1.json, s2.json and
// so on beside the split folder, for a merge to read. Expected statuses are 0 for done, 1 for a
// refusal, 2 for a usage error and 3 for an empty selection.
class ShardTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once, before the first test. The long names have to be in place here,
  // because a plain print and its shards can only be compared when both read the same rows.
  static void SetUpTestSuite() {
    // Two companies, each larger than a quarter of the run: both are cut.
    demo_ = std::make_unique<nrw::test::TestDb>(
        nrw::test::TestDb::Demo({"--employees", "160", "--seed", "3"}));
    // The last employee of each company has a name too long for its
    // element: layout warnings on pages of the later shards.
    ExecSql(demo_->path(), "UPDATE FUNCCONTR SET NOMEFUNC = '" + std::string(400, 'W') +
                               "' WHERE CODIGOFUNCCONTR IN (SELECT MAX(CODIGOFUNCCONTR) FROM "
                               "FUNCCONTR GROUP BY CODIGOEMPRESA)");
  }
  static void TearDownTestSuite() { demo_.reset(); }
  static std::string Db() { return demo_->path(); }

  // A folder that exists already is accepted with its files, so asking twice for one name gives
  // the same place.
  std::string Folder(const std::string& name) {
    fs::create_directories(work_ / name);
    return work_ / name;
  }
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the next command reads it.
  static void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // Holds a database only between SetUpTestSuite and TearDownTestSuite; Db() dereferences it
  // without a check.
  static inline std::unique_ptr<nrw::test::TestDb> demo_;
  // Not static: GoogleTest makes a new fixture object for each test, so names such as "one" and
  // "shards" can recur from test to test.
  TempDir work_;
};

TEST_F(ShardTest, FourShardsAtOnceWriteWhatOnePrintWrites) {
  // The first element spells out its type because a nested brace list gives the loop none to
  // deduce.
  for (const std::vector<std::string>& naming :
       {std::vector<std::string>{}, {"--name", "{empresa}/{contrato}-{inicio}-{parcela}.pdf"}}) {
    // The naming list has 0 or 2 elements, so the two rounds use one0 and shards0, then one2 and
    // shards2, and no round finds files of the other.
    const std::string one = Folder("one" + std::to_string(naming.size()));
    const std::string shards = Folder("shards" + std::to_string(naming.size()));
    // The split folder is a relative name: each run writes below its own working folder, yet the
    // paths listed in both summaries come out equal.
    std::vector<std::string> args = {"--db", Db(), "--split", "recibos"};
    args.insert(args.end(), naming.begin(), naming.end());

    std::vector<std::string> whole = {"print"};
    whole.insert(whole.end(), args.begin(), args.end());
    // Added to the plain print alone, since the sharded prints write a summary each, named by
    // shard number.
    whole.insert(whole.end(), {"--summary", "resumo.json"});
    const Result r = ReportAt(one, whole);
    ASSERT_EQ(r.status, 0) << r.err;

    for (const Result& s : PrintShards(shards, 4, args)) ASSERT_EQ(s.status, 0) << s.err;
    // Only the split folders are compared; the summaries lie outside them and differ in number.
    ExpectSameFiles(fs::path(one) / "recibos", fs::path(shards) / "recibos");
    const std::vector<std::string> parts = PartsOf(shards, 4);
    // A '[' marks a range of contracts inside one company. With two companies and four parts, cuts
    // at company borders alone could fill no more than two parts.
    EXPECT_NE(parts[1].find('['), std::string::npos) << parts[1] << ": a company cut in ranges";

    const Result merged = MergeShards(shards, "resumo.json", 4);
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, "resumo.json\n");
    const Json single = ReadJson(fs::path(one) / "resumo.json");
    const Json joined = ReadJson(fs::path(shards) / "resumo.json");
    // Ordered JSON keeps its keys in the order read, so comparing the dumps checks that order too,
    // and the multi-line text lets a failure show the lines that differ.
    EXPECT_EQ(WithoutDurations(joined).dump(1), WithoutDurations(single).dump(1));
    // The warnings' pages are the whole run's, as one print numbers them.
    ASSERT_GE(single["warning_count"].get<int>(), 2);
    // Shows that the first warning lies beyond shard 1. If shard 1 had 40 pages and the warning
    // stood on page 5 of shard 2, the whole run's number would be 45; a merge that kept 5 would
    // fail the comparison above.
    EXPECT_GT(single["warnings"][0]["page"].get<int>(),
              ReadJson(fs::path(shards) / "s1.json")["pages"].get<int>());
    EXPECT_EQ(joined["shards"]["count"], 4);
    EXPECT_EQ(joined["shards"]["parts"].size(), 4u);

    // A shard printed again leaves the other shards' files where they are.
    std::vector<std::string> again = {"print"};
    again.insert(again.end(), args.begin(), args.end());
    // The same part of the same cut as before, so its files land on their own earlier copies and
    // the folder must still equal the plain print's.
    again.insert(again.end(), {"--shard", "2/4", "--summary", "s2.json"});
    const Result rerun = ReportAt(shards, again);
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    ExpectSameFiles(fs::path(one) / "recibos", fs::path(shards) / "recibos");
  }
}

TEST_F(ShardTest, EmptyPartExitsZeroAndTheMergeIsTheWholeRun) {
  // One contract and three parts: two parts have nothing to print.
  const std::string contract =
      Query(Db(), "SELECT MIN(CODIGOFUNCCONTR) FROM RECIBOFERIAS WHERE CODIGOEMPRESA = 1").at(0);
  const std::vector<std::string> args = {"--db", Db(), "--split", "recibos", "--set",
                                         "pCodigoEmpresa=1", "--set", "pCodigoFuncContr=" + contract};
  const std::string one = Folder("one");
  std::vector<std::string> whole = {"print"};
  whole.insert(whole.end(), args.begin(), args.end());
  whole.insert(whole.end(), {"--summary", "resumo.json"});
  ASSERT_EQ(ReportAt(one, whole).status, 0);

  const std::string shards = Folder("shards");
  const std::vector<Result> results = PrintShards(shards, 3, args);
  // Counted rather than tied to shard numbers, so the test does not depend on which of the three
  // parts receives the contract.
  int empty = 0;
  for (size_t k = 0; k < results.size(); ++k) {
    EXPECT_EQ(results[k].status, 0) << results[k].err;
    if (results[k].err.find("has no receipts") != std::string::npos) {
      ++empty;
      // Standard output lists the files written, and an empty part writes its summary alone: for k
      // = 0 the whole output is "s1.json" and a line end.
      EXPECT_EQ(results[k].out, "s" + std::to_string(k + 1) + ".json\n");
      const Json s = ReadJson(fs::path(shards) / ("s" + std::to_string(k + 1) + ".json"));
      EXPECT_EQ(s["rows"], 0);
      EXPECT_EQ(s["files"].size(), 0u);
      EXPECT_EQ(s["shard"]["part"], "-");
    }
  }
  // Three parts less the one that holds the contract.
  EXPECT_EQ(empty, 2);
  ExpectSameFiles(fs::path(one) / "recibos", fs::path(shards) / "recibos");
  // The empty parts' summaries are merged as well; without them the merge would count those shards
  // as missing.
  ASSERT_EQ(MergeShards(shards, "resumo.json", 3).status, 0);
  EXPECT_EQ(WithoutDurations(ReadJson(fs::path(shards) / "resumo.json")).dump(1),
            WithoutDurations(ReadJson(fs::path(one) / "resumo.json")).dump(1));
}

// Each shard checks its own receipts' names before it prints; two receipts
// of different shards named alike are found by the merge of their
// summaries, as one print refuses them before it starts.
TEST_F(ShardTest, NamesAlikeAcrossShardsAreRefusedByTheMerge) {
  // One first receipt from each of two contracts of company 1. Together with pSeqRecibo=1 below,
  // that leaves exactly two receipts, one for each of two shards.
  const std::vector<std::string> two = Query(
      Db(), "SELECT CODIGOFUNCCONTR FROM RECIBOFERIAS WHERE CODIGOEMPRESA = 1 AND "
            "SEQRECIBOFERIAS = 1 ORDER BY CODIGOFUNCCONTR LIMIT 2");
  ASSERT_EQ(two.size(), 2u);
  // The template uses the company alone, so both receipts become 1.pdf.
  const std::vector<std::string> args = {
      "--db", Db(), "--split", "r", "--name", "{empresa}.pdf", "--set", "pSeqRecibo=1",
      "--set", "pCodigoEmpresa=1", "--set", "pCodigoFuncContr=" + two[0] + "," + two[1]};
  std::vector<std::string> whole = {"print"};
  whole.insert(whole.end(), args.begin(), args.end());
  const Result one = ReportAt(Folder("one"), whole);
  EXPECT_EQ(one.status, 1);
  EXPECT_NE(one.err.find("1.pdf"), std::string::npos) << one.err;

  const std::string dir = Folder("shards");
  // Each shard sees a single receipt and so no clash. Both write r/1.pdf in the same folder, where
  // one file remains, so only the two summaries can still show that there were two.
  for (const Result& s : PrintShards(dir, 2, args)) EXPECT_EQ(s.status, 0) << s.err;
  const Result merged = MergeShards(dir, "resumo.json", 2);
  EXPECT_EQ(merged.status, 1);
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this message. The other tests use the same form.
  EXPECT_EQ(merged.err.rfind("nrw-report: 's1.json' (shard 1/2) and 's2.json' (shard 2/2) both "
                             "wrote 'r/1.pdf': two receipts got one name",
                             0),
            0u)
      << merged.err;
}

// An empty selection is told apart from an empty part: here the whole run has no receipt, so the
// shard exits 3 and leaves no summary, where an empty part of a run with receipts exits 0 and
// writes one.
TEST_F(ShardTest, RunWithoutReceiptsIsNothingSelected) {
  const Result r = ReportAt(Folder("x"), {"print", "--db", Db(), "--split", "recibos", "--set",
                                          "pSeqRecibo=99", "--shard", "2/3", "--summary",
                                          "s.json"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("no receipt matches the selection"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "x/s.json"));
}

TEST_F(ShardTest, MalformedShardIsAUsageErrorNamingTheOption) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Two kinds of error: 0/4 and 5/4 are well formed but name a part that is not there, while the
  // rest fail as text. 1/0 belongs to the second kind because N starts at 1, and -1/4 because a
  // sign is not accepted.
  const std::vector<Case> cases = {
      {"0/4", "--shard: part 0 of 4 does not exist (K is 1 to 4), got '0/4'"},
      {"5/4", "--shard: part 5 of 4 does not exist (K is 1 to 4), got '5/4'"},
      {"3", "--shard: expected K/N, part K of N parts (N from 1 to 10000), got '3'"},
      {"a/b", "--shard: expected K/N, part K of N parts (N from 1 to 10000), got 'a/b'"},
      {"1/0", "--shard: expected K/N, part K of N parts (N from 1 to 10000), got '1/0'"},
      {"1/4/2", "--shard: expected K/N, part K of N parts (N from 1 to 10000), got '1/4/2'"},
      {"-1/4", "--shard: expected K/N, part K of N parts (N from 1 to 10000), got '-1/4'"},
  };
  for (const Case& c : cases) {
    const Result r = Report({"print", "--db", Db(), "--shard", c.text});
    EXPECT_EQ(r.status, 2) << c.text;
    // The line end is part of the comparison, so the message must fill the first line; more text
    // may follow it.
    EXPECT_EQ(r.err.rfind("nrw-report print: " + c.message + "\n", 0), 0u) << r.err;
  }
  // As the last argument the option has no value at all, which has its own message.
  const Result none = Report({"print", "--db", Db(), "--shard"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err.rfind("nrw-report print: --shard needs a value\n", 0), 0u) << none.err;
}

TEST_F(ShardTest, RunFileTakesAShardAndTheCommandLineReplacesIt) {
  const std::string dir = Folder("job");
  WriteText(dir + "/job.json", "{\"database\": \"" + Db() +
                                   "\", \"shard\": \"5/4\", \"outputs\": {\"split\": \"r\"}}");
  // A bad value from the run file is reported under its key and with the file's name, not as the
  // option --shard.
  Result r = ReportAt(dir, {"run", "job.json"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("'shard': part 5 of 4 does not exist"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("job.json"), std::string::npos) << r.err;

  WriteText(dir + "/job.json", "{\"database\": \"" + Db() +
                                   "\", \"shard\": \"1/2\", \"outputs\": {\"split\": \"r\"}}");
  r = ReportAt(dir, {"run", "job.json", "--shard", "2/2", "--set", "pSeqRecibo=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Result whole = ReportAt(Folder("whole"), {"print", "--db", Db(), "--split", "r", "--set",
                                                  "pSeqRecibo=1", "--shard", "2/2"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  ExpectSameFiles(work_ / "whole/r", fs::path(dir) / "r");

  // The file still holds a valid shard, so this error can come only from the command line, and it
  // names the option.
  r = ReportAt(dir, {"run", "job.json", "--shard", "x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--shard: expected K/N"), std::string::npos) << r.err;
}

TEST_F(ShardTest, MergeRefusesWhatIsNotOneRun) {
  const std::string dir = Folder("m");
  for (const Result& s : PrintShards(dir, 3, {"--db", Db(), "--split", "r", "--set",
                                              "pSeqRecibo=1"})) {
    ASSERT_EQ(s.status, 0) << s.err;
  }
  // Splits into w rather than r, so the shards' files stay as they are while whole.json joins the
  // summaries.
  ASSERT_EQ(ReportAt(dir, {"print", "--db", Db(), "--set", "pSeqRecibo=1", "--split", "w",
                           "--summary", "whole.json"})
                .status,
            0);
  // Starts from the untouched s2.json each time, changes one thing and saves the result under a
  // new name, which it returns for the table below. Each case therefore has a single cause.
  const auto edited = [&](const std::string& name, const std::function<void(Json&)>& edit) {
    Json j = ReadJson(fs::path(dir) / "s2.json");
    edit(j);
    WriteText(fs::path(dir) / name, j.dump(2));
    return name;
  };
  const std::string other_filter =
      edited("f.json", [](Json& j) { j["filters"]["pSeqRecibo"] = "2"; });
  const std::string other_db = edited("d.json", [](Json& j) { j["database"] = "other.db"; });
  const std::string other_plan = edited("p.json", [](Json& j) { j["shard"]["plan"] = "0"; });
  // The label in the expected message comes from the summary itself, so this file is called shard
  // 2/4.
  const std::string other_count = edited("n.json", [](Json& j) { j["shard"]["count"] = 4; });
  // Lists the first file of shard 1 under shard 2 too, which needs shard 1 to have written at
  // least one file.
  const std::string same_file = edited("dup.json", [&](Json& j) {
    j["files"].push_back(ReadJson(fs::path(dir) / "s1.json")["files"][0]);
  });
  struct Case {
    std::vector<std::string> ins;
    std::string message;
  };
  // The last two cases also lack shards, yet expect another message: a summary of the wrong kind
  // or one that cannot be read is reported before missing parts are.
  const std::vector<Case> cases = {
      {{"s1.json", "s2.json"},
       "nrw-report: The summaries of shard(s) 3 of 3 are missing (given: 's1.json' (shard 1/3), "
       "'s2.json' (shard 2/3))\n"},
      {{"s1.json", "s2.json", "s2.json", "s3.json"},
       "nrw-report: 's2.json' (shard 2/3) and 's2.json' (shard 2/3) are the same part of the "
       "run\n"},
      {{"s1.json", other_filter, "s3.json"},
       "nrw-report: 'f.json' (shard 2/3) is not of the run of 's1.json' (shard 1/3): "
       "\"filters\" differs"},
      {{"s1.json", other_db, "s3.json"},
       "nrw-report: 'd.json' (shard 2/3) is not of the run of 's1.json' (shard 1/3): "
       "\"database\" differs"},
      {{"s1.json", other_plan, "s3.json"},
       "nrw-report: 'p.json' (shard 2/3) and 's1.json' (shard 1/3) cut the run differently"},
      {{"s1.json", other_count, "s3.json"},
       "nrw-report: 'n.json' (shard 2/4) and 's1.json' (shard 1/3) cut the run into different "
       "numbers of parts\n"},
      {{"s1.json", same_file, "s3.json"},
       "nrw-report: 's1.json' (shard 1/3) and 'dup.json' (shard 2/3) both wrote 'r/"},
      {{"s1.json", "whole.json"},
       "nrw-report: 'whole.json' is the summary of a whole run, not of a shard"},
      {{"s1.json", "missing.json"}, "nrw-report: Cannot read summary 'missing.json'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"merge-summaries", "out.json"};
    args.insert(args.end(), c.ins.begin(), c.ins.end());
    const Result r = ReportAt(dir, args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    // All cases share this output name, so a file left by one would also fail those after it.
    EXPECT_FALSE(fs::exists(fs::path(dir) / "out.json")) << c.message;
  }
  // The output is also an input. This is a usage error, not a failed merge, and s1.json must
  // survive it for the last merge.
  const Result onto_input = ReportAt(dir, {"merge-summaries", "s1.json", "s1.json", "s2.json"});
  EXPECT_EQ(onto_input.status, 2);
  EXPECT_NE(onto_input.err.find("one of the summaries to merge"), std::string::npos);
  EXPECT_EQ(ReportAt(dir, {"merge-summaries", "out.json"}).status, 2);
  // The unedited summaries do merge, so the refusals above came from what was changed or left out.
  ASSERT_EQ(MergeShards(dir, "out.json", 3).status, 0);
}

}  // namespace
}  // namespace batch

// A print whose only output is the trace does not make the bands' elements
// nor follow the documents; its trace is the one printed beside the PDF,
// the pages dump, the split files or the PNG previews, under any options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_command.h"

namespace {

using e2e::TestDb;

class TraceAloneTest : public e2e::DemoDbTest<TraceAloneTest> {};

TEST_F(TraceAloneTest, TheTraceAloneIsTheTracePrintedBesideTheOtherOutputs) {
  const std::string bin = e2e::Quote(NRW_REPORT_BIN);
  const std::vector<std::string> option_sets = {
      "",
      " --set pPensaoJudicial=1 --set pPlanoSaude=4 --set pDadosBancarios=1",
      " --set pSimulacao=1 --set pNItens=35 --set pQuantCopia=2",
      " --set pSeqRecibo=2 --threads 3",
  };
  const std::vector<std::string> beside = {
      " --out " + e2e::Quote(work_ / "r.pdf") + " --pages " + e2e::Quote(work_ / "p.jsonl"),
      " --split " + e2e::Quote(work_ / "split"),
      " --png " + e2e::Quote(work_ / "png"),
  };
  for (const std::string& options : option_sets) {
    SCOPED_TRACE("options:" + options);
    const std::string alone = work_ / "alone.jsonl";
    const e2e::Result a = e2e::Shell(bin + " print --db " + e2e::Quote(db_) + " --trace " +
                                     e2e::Quote(alone) + options);
    ASSERT_EQ(a.status, 0) << a.err;
    const std::string expected = e2e::ReadFile(alone);
    ASSERT_NE(expected.find("{\"end_page\":"), std::string::npos);
    for (const std::string& others : beside) {
      SCOPED_TRACE("beside:" + others);
      const std::string with = work_ / "with.jsonl";
      const e2e::Result w = e2e::Shell(bin + " print --db " + e2e::Quote(db_) + " --trace " +
                                       e2e::Quote(with) + others + options);
      ASSERT_EQ(w.status, 0) << w.err;
      EXPECT_EQ(w.err, a.err) << "the same rows and pages are counted";
      EXPECT_TRUE(e2e::ReadFile(with) == expected) << "the traces differ";
      e2e::Shell("rm -rf " + e2e::Quote(work_ / "split") + " " + e2e::Quote(work_ / "png"));
    }
  }
}

}  // namespace

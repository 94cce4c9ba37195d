// What a band's snapshot says changed since the report's band before, and
// the trace that relies on it: every line stays its band as it stood when a
// band fails halfway, when the sink joins or leaves the print midway, and
// when bands come from copies instead of the report's own snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine_support.h"
#include "platform/report/report.h"

namespace {

using engine_test::CopyingSink;
using engine_test::ReadFile;
using engine_test::TempDir;

// The names of the vars a band lists as rewritten.
std::vector<std::string> ChangedNames(const nrw::SectionSnapshot& band) {
  std::vector<std::string> names;
  for (uint32_t i : band.changed_vars) names.push_back(band.vars.at(i).first);
  return names;
}

struct ChangeCase {
  const char* what;
  std::function<void(nrw::TnrwReport&)> before;  // what happens before the band
  bool names_changed;
  std::vector<std::string> changed;  // when the names did not change
  bool objects_changed;
};

TEST(SnapshotChanges, SayWhatWasRewrittenSinceTheBandBefore) {
  nrw::TnrwReport report(engine_test::TestDefinition(), nullptr);
  CopyingSink copies;
  report.AddSink(&copies);
  const std::vector<ChangeCase> cases = {
      {"the first band", [](nrw::TnrwReport& r) { r.SetValue("RValor", "1"); }, true, {}, true},
      {"nothing set", [](nrw::TnrwReport&) {}, false, {}, false},
      {"a variable set", [](nrw::TnrwReport& r) { r.SetValue("RValor", "2"); }, false, {"RValor"},
       false},
      {"a parameter set through the report",
       [](nrw::TnrwReport& r) { r.SetValue("pNItens", "24"); }, false, {"pNItens"}, false},
      {"a parameter set through its item",
       [](nrw::TnrwReport& r) { r.PowerQuery().GetParams().Param("R0").SetAsString("x"); }, false,
       {"R0"}, false},
      {"a parameter item set to the text it had",
       [](nrw::TnrwReport& r) { r.PowerQuery().GetParams().Param("R0").SetAsString("x"); }, false,
       {}, false},
      {"two variables set, in name order",
       [](nrw::TnrwReport& r) {
         r.SetValue("RValor", "3");
         r.SetValue("pNItens", "25");
       },
       false, {"pNItens", "RValor"}, false},
      {"an object's caption", [](nrw::TnrwReport& r) { r.SetObjectCaption("Memorando1", "D"); },
       false, {}, true},
      {"an object switched", [](nrw::TnrwReport& r) { r.SetObjectEnabled("Etiqueta16", false); },
       false, {}, true},
      {"a new name", [](nrw::TnrwReport& r) { r.SetValue("ANova", "a"); }, true, {}, false},
      {"after the new name", [](nrw::TnrwReport& r) { r.SetValue("ANova", "b"); }, false, {"ANova"},
       false},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.before(report);
    report.PrintSection(11);
    const nrw::SectionSnapshot& band = copies.bands.back();
    EXPECT_EQ(band.serial, copies.bands.size());
    EXPECT_EQ(band.names_changed, c.names_changed);
    if (!c.names_changed) {
      EXPECT_EQ(ChangedNames(band), c.changed);
    }
    EXPECT_EQ(band.objects_changed, c.objects_changed);
  }
}

// A band that fails after its vars were taken still counts: the band after
// it does not follow the last band the sinks received.
TEST(SnapshotChanges, ABandThatFailsHalfwayLeavesAGapInTheSerials) {
  nrw::TnrwReport report(engine_test::TestDefinition(), nullptr);
  CopyingSink copies;
  report.AddSink(&copies);
  report.PrintSection(11);
  report.SetValue("RValor", "1");
  // Section 10 shows data columns: without a main data set it fails after
  // the vars were taken.
  EXPECT_THROW(report.PrintSection(10), nrw::ReportError);
  report.PrintSection(11);
  ASSERT_EQ(copies.bands.size(), 2u);
  EXPECT_EQ(copies.bands[0].serial, 1u);
  EXPECT_EQ(copies.bands[1].serial, 3u);
}

// The line the trace holds for a band.
std::string Expected(const nrw::SectionSnapshot& band) { return engine_test::TraceLineOf(band) + "\n"; }

std::string ExpectedTrace(const std::vector<nrw::SectionSnapshot>& bands) {
  std::string text;
  for (const auto& band : bands) text += Expected(band);
  return text;
}

// Prints band i of a run where values and objects change from band to
// band in varied ways; some bands fail halfway (after a value changed).
void PrintBand(nrw::TnrwReport& report, int i) {
  report.SetValue("RValor", std::to_string(i / 2));
  if (i % 3 == 0) report.SetValue("RTexto", "t\"" + std::to_string(i));
  if (i % 5 == 0) report.SetObjectCaption("Memorando1", "Declaro " + std::to_string(i));
  if (i % 7 == 0) report.SetObjectEnabled("Etiqueta16", i % 2 == 0);
  if (i == 20) report.SetValue("ANova", "nova");
  if (i % 11 == 4) {
    report.SetValue("RFalha", std::to_string(i));
    EXPECT_THROW(report.PrintSection(10), nrw::ReportError);  // no main data set
  }
  report.PrintSection(i % 2 == 0 ? 8 : 11);
}

// The sink's lines are those of the bands it received, whichever of them
// it missed (it joined late, left and came back) and whichever failed.
TEST(TraceChanges, EveryLineIsItsBandWhateverTheSinkMissed) {
  struct Case {
    const char* what;
    int joins, leaves, returns;  // band numbers; -1: never
  };
  const std::vector<Case> cases = {
      {"from the first band", 0, -1, -1},
      {"joins after some bands", 9, -1, -1},
      {"leaves and comes back", 0, 13, 17},
      {"leaves and comes back after new names", 0, 18, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "t.jsonl";
    nrw::TnrwReport report(engine_test::TestDefinition(), nullptr);
    CopyingSink copies;
    nrw::TraceSink sink(path);
    for (int i = 0; i < 60; ++i) {
      if (i == c.joins || i == c.returns) {
        report.AddSink(&copies);
        report.AddSink(&sink);
      }
      if (i == c.leaves) {
        report.RemoveSink(&copies);
        report.RemoveSink(&sink);
      }
      PrintBand(report, i);
    }
    sink.Commit();
    ASSERT_FALSE(copies.bands.empty());
    EXPECT_EQ(ReadFile(path), ExpectedTrace(copies.bands));
  }
}

// Bands that are copies (a replay, another sink's buffer) or in a buffer of
// their own give the same trace as the report's own snapshots.
TEST(TraceChanges, CopiesOfTheBandsGiveTheSameTrace) {
  TempDir dir;
  nrw::TnrwReport report(engine_test::TestDefinition(), nullptr);
  CopyingSink copies;
  nrw::TraceSink direct(dir / "direct.jsonl");
  report.AddSink(&copies);
  report.AddSink(&direct);
  for (int i = 0; i < 60; ++i) PrintBand(report, i);
  direct.Commit();

  nrw::TraceSink from_copies(dir / "copies.jsonl");
  for (const auto& band : copies.bands) from_copies.OnSection(band);
  from_copies.Commit();
  // One buffer assigned each band in turn, with its serial and changes.
  nrw::TraceSink from_buffer(dir / "buffer.jsonl");
  nrw::SectionSnapshot buffer;
  for (const auto& band : copies.bands) {
    buffer = band;
    from_buffer.OnSection(buffer);
  }
  from_buffer.Commit();
  // Copies without what changed (serial 0), reusing one buffer.
  nrw::TraceSink unknown(dir / "unknown.jsonl");
  for (const auto& band : copies.bands) {
    buffer = band;
    buffer.serial = 0;
    buffer.changed_vars.clear();
    buffer.names_changed = false;
    buffer.objects_changed = false;
    unknown.OnSection(buffer);
  }
  unknown.Commit();

  const std::string expected = ExpectedTrace(copies.bands);
  EXPECT_EQ(ReadFile(dir / "direct.jsonl"), expected);
  EXPECT_EQ(ReadFile(dir / "copies.jsonl"), expected);
  EXPECT_EQ(ReadFile(dir / "buffer.jsonl"), expected);
  EXPECT_EQ(ReadFile(dir / "unknown.jsonl"), expected);
}

}  // namespace

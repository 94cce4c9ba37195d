// The trace sink's writer thread: lines stay exactly those of the bands as
// they stood, however many bands are queued and whatever changes between
// them; a write error on the writer fails the print's next step.
#include <gtest/gtest.h>


#include "engine_support.h"
#include "nrw/base_dll.h"
#include "platform/report/report.h"

namespace {

using engine_test::CopyingSink;
using engine_test::ReadFile;
using engine_test::TempDir;

// The line the trace holds for a band (without its line end).
std::string Expected(const nrw::SectionSnapshot& band) { return engine_test::TraceLineOf(band); }

// The lines of a trace file, without their line ends.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

// Many more bands than the sink queues at a time, with variables that
// appear midway (the names change), objects switched and captions changed
// now and then, values that change every band or every few bands, texts to
// escape, and page ends between them.
TEST(TraceWriter, EveryLineIsItsBandAsItStoodAcrossThousandsOfChanges) {
  TempDir dir;
  const std::string path = dir / "t.jsonl";
  engine_test::TracedReport traced(path);
  auto& [report, base, copies, sink] = traced;

  std::vector<std::string> expected;
  size_t copied = 0;
  auto note_bands = [&] {
    for (; copied < copies.bands.size(); ++copied) expected.push_back(Expected(copies.bands[copied]));
  };
  for (int i = 0; i < 5000; ++i) {
    base.RepParam("RValor", std::to_string(i));
    if (i % 7 == 0) base.RepParam("RTexto", "linha \"" + std::to_string(i / 7) + "\"\tção\\");
    if (i == 1500) base.RepParam("ANova", "aparece");      // sorts first: every name moves
    if (i == 3000) base.RepParam("zUltima", std::string(300, 'z'));
    if (i % 250 == 0) base.RepObjProperty("Etiqueta16", "Enabled", (i / 250) % 2 == 0);
    if (i % 333 == 0) base.RepObjCaption("Memorando1", "Declaro " + std::to_string(i) + " \x01");
    if (i % 900 == 0) base.RepParam("RValor", "");  // a value emptied
    base.RepPrintSection(i % 3 == 0 ? 8 : 11);
    note_bands();
    if (i % 40 == 39) {
      expected.push_back("{\"end_page\":" + std::to_string(report.PageNumber()) + "}");
      base.RepEndOfPage(true);
    }
  }
  sink.Commit();

  const std::string text = ReadFile(path);
  const std::vector<std::string> lines = LinesOf(text);
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i], expected[i]) << "line " << i + 1;
  }
  EXPECT_EQ(text.back(), '\n');
}

// Values and captions far larger than a chunk of the sink's queue and than
// one write, between bands of small changes: a band is never cut between
// chunks nor writes, and the small bands around it keep their own values.
TEST(TraceWriter, TextsLargerThanAChunkOrAWriteComeThroughWhole) {
  TempDir dir;
  const std::string path = dir / "t.jsonl";
  engine_test::TracedReport traced(path);
  auto& [report, base, copies, sink] = traced;

  const struct {
    size_t size;  // of the text set before the band (0: a small value)
    bool caption;
  } cases[] = {{0, false},       {40000, false}, {0, false},        {300000, false},
               {600000, false},  {0, false},     {70000, true},     {0, false},
               {1 << 20, false}, {5, true},      {400000, true},    {0, false}};
  std::vector<std::string> expected;
  int band = 0;
  for (const auto& c : cases) {
    for (int repeat = 0; repeat < 3; ++repeat, ++band) {
      base.RepParam("RValor", std::to_string(band));
      if (c.size != 0 && repeat == 0) {
        const std::string text(c.size, static_cast<char>('a' + band % 26));
        if (c.caption) {
          base.RepObjCaption("Memorando1", text + "\"");
        } else {
          base.RepParam("RTexto", "\t" + text);
        }
      }
      base.RepPrintSection(band % 2 == 0 ? 8 : 11);
      expected.push_back(Expected(copies.bands.back()));
      copies.bands.clear();
    }
    expected.push_back("{\"end_page\":" + std::to_string(report.PageNumber()) + "}");
    base.RepEndOfPage(true);
  }
  sink.Commit();

  const std::string text = ReadFile(path);
  const std::vector<std::string> lines = LinesOf(text);
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].size(), expected[i].size()) << "line " << i + 1;
    ASSERT_TRUE(lines[i] == expected[i]) << "line " << i + 1;
  }
}

// A device that is always full, written in place: the writer's error stops
// the print at its next band or page end, or at the latest at Commit, with
// the file and the cause; every later step raises the same.
TEST(TraceWriter, AWriteErrorOfTheWriterFailsThePrintAndStaysRaised) {
  const std::string message = "Cannot write trace file '/dev/full': No space left on device";
  nrw::TnrwReport report(engine_test::TestDefinition(), nullptr);
  report.SetValue("RTexto", std::string(2000, 'x'));
  nrw::TraceSink sink("/dev/full");
  report.AddSink(&sink);
  int printed = 0;
  try {
    for (; printed < 100000; ++printed) {
      report.PrintSection(11);
      if (printed % 10 == 9) report.EndOfPage(true);
    }
    sink.Commit();
    ADD_FAILURE() << "a trace written to a full device was committed";
  } catch (const nrw::ReportError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
  EXPECT_LT(printed, 100000) << "the print ran to its end past the error";
  EXPECT_THROW_MSG(report.PrintSection(11), nrw::ReportError, message);
  EXPECT_THROW_MSG(sink.Commit(), nrw::ReportError, message);
}

// A print that stops (the module's error, an interrupt) aborts the sink
// while the writer still has bands queued: nothing is left.
TEST(TraceWriter, AbortWithBandsQueuedLeavesNoFile) {
  TempDir dir;
  nrw::TnrwReport report(engine_test::TestDefinition(), nullptr);
  nrw::TraceSink sink(dir / "t.jsonl");
  report.AddSink(&sink);
  report.SetValue("RTexto", std::string(500, 'y'));
  for (int i = 0; i < 3000; ++i) report.PrintSection(11);
  sink.Abort();
  EXPECT_TRUE(dir.Entries().empty());
  EXPECT_THROW_MSG(report.PrintSection(11), nrw::ReportError,
                   "Trace file '" + (dir / "t.jsonl") + "' is already closed");
}

}  // namespace

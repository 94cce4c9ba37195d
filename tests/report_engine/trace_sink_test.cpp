/*
 * Checks nrw::TraceSink from end to end: a report prints bands into it, Commit puts the finished
 * trace at its path, and the tests read that file back as exact text or as parsed JSON. The sink
 * must be attached before the first band, either with AddSink or through TracedReport, and closed
 * with Commit before the target is read. The later tests cover what happens otherwise: a trace
 * that is aborted or dropped, a write that hits a size limit, and a target that cannot be created.
 * Folder listings are compared whole, so a leftover temporary file fails a test.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine_support.h"
#include "nrw/base_dll.h"
#include "platform/core/output_file.h"
#include "platform/report/report.h"

namespace {

using engine_test::CopyingSink;
using engine_test::ReadFile;
using engine_test::TempDir;
using Json = nlohmann::ordered_json;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  // start stands one past the last line end found, so it equals the size only if nothing follows:
  // "a\nb" gives the line "a" and leaves start at 2 of 3. An empty text passes with no lines.
  EXPECT_EQ(start, text.size()) << "the last line has no line end";
  return lines;
}

TEST(TraceSink, WritesOneLinePerBandAndPageEndExactly) {
  // The default is a"b once parsed, and Q is disabled without a caption, so the expected lines
  // cover an escaped quote, a false flag and a missing caption written as "".
  auto def = nrw::ParseDefinition(R"({
      "fonts": {"default": "f", "f": {"file": "DejaVuSans.ttf"}},
      "parameters": [{"name": "p", "default": "a\"b"}],
      "objects": [{"name": "O", "caption": "c"}, {"name": "Q", "enabled": false}],
      "sections": [{"number": 8, "height": 5}, {"number": 9, "height": 5}]})",
                                  "t.json");
  TempDir dir;
  const std::string path = dir / "trace.jsonl";
  nrw::TnrwReport report(def, nullptr);
  nrw::TraceSink sink(path);
  report.AddSink(&sink);

  report.PrintSection(8);
  // Set between two bands: the line of section 8 already printed must not show it, while every
  // later band must, after p and with its UTF-8 bytes unescaped.
  report.SetValue("Ç", "é");
  report.PrintSection(9);
  report.EndOfPage(true);
  report.PrintSection(8);
  report.EndOfPage(true);
  sink.Commit();

  // The comparison is byte for byte, so key order, the lack of spaces and the last line end are
  // all part of the format. A page end carries the number of the page it closes; the band after it
  // is on page 2.
  EXPECT_EQ(ReadFile(path),
            "{\"page\":1,\"section\":8,\"vars\":{\"p\":\"a\\\"b\"},\"objects\":{\"O\":"
            "{\"enabled\":true,\"caption\":\"c\"},\"Q\":{\"enabled\":false,\"caption\":"
            "\"\"}}}\n"
            "{\"page\":1,\"section\":9,\"vars\":{\"p\":\"a\\\"b\",\"Ç\":\"é\"},"
            "\"objects\":{\"O\":{\"enabled\":true,\"caption\":\"c\"},\"Q\":{\"enabled\":"
            "false,\"caption\":\"\"}}}\n"
            "{\"end_page\":1}\n"
            "{\"page\":2,\"section\":8,\"vars\":{\"p\":\"a\\\"b\",\"Ç\":\"é\"},"
            "\"objects\":{\"O\":{\"enabled\":true,\"caption\":\"c\"},\"Q\":{\"enabled\":"
            "false,\"caption\":\"\"}}}\n"
            "{\"end_page\":2}\n");
}

TEST(TraceSink, LinesParseBackToTheSnapshots) {
  TempDir dir;
  const std::string path = dir / "trace.jsonl";
  engine_test::TracedReport traced(path);
  // The names refer to members of traced. copies keeps the snapshots of the same bands that sink
  // writes, which gives the expected values for the file.
  auto& [report, base, copies, sink] = traced;

  base.RepParam("pDiasFerias", "30");
  base.RepParam("RValorEvento", 1234.5);
  base.RepPrintSection(8);
  base.RepObjProperty("Etiqueta16", "Enabled", false);
  base.RepObjCaption("Memorando1", "Declaro que recebi \"R$ 10,00\"");
  base.RepPrintSection(11);
  base.RepEndOfPage(true);
  sink.Commit();

  const auto lines = Lines(ReadFile(path));
  ASSERT_EQ(lines.size(), 3u);
  // Band i is line i only because the single page end was printed after both bands; one between
  // them would shift the later lines.
  for (size_t i = 0; i < copies.bands.size(); ++i) {
    const nrw::SectionSnapshot& band = copies.bands[i];
    const Json line = Json::parse(lines[i]);
    std::vector<std::string> keys;
    // ordered_json keeps the keys in the order of the file, so this list checks their order as
    // well as their presence.
    for (const auto& [key, value] : line.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"page", "section", "vars", "objects"}));
    EXPECT_EQ(line["page"], band.page);
    EXPECT_EQ(line["section"], band.section);
    std::vector<std::pair<std::string, std::string>> vars;
    for (const auto& [key, value] : line["vars"].items()) vars.emplace_back(key, value);
    EXPECT_EQ(vars, band.vars) << "every variable and parameter, in snapshot order";
    ASSERT_EQ(line["objects"].size(), band.objects.size());
    for (const auto& [name, state] : band.objects) {
      EXPECT_EQ(line["objects"][name],
                Json({{"enabled", state.enabled}, {"caption", state.caption}}))
          << name;
    }
  }
  EXPECT_EQ(Json::parse(lines[1])["objects"]["Etiqueta16"]["enabled"], false);
  EXPECT_EQ(lines[2], "{\"end_page\":1}");
}

TEST(TraceSink, TextsAreEscapedIntoValidUtf8Json) {
  struct Case {
    const char* what;
    std::string text;
    std::string parsed;
  };
  // Invalid bytes come back as U+FFFD (EF BF BD), one for each byte refused: C0 AF gives two, and
  // ED A0 80 three. Literals are split after \x01 and \xFF because a hex escape would take the
  // following b as another digit, and the NUL case passes its length since a plain C string would
  // end there.
  const Case cases[] = {
      {"tab", "a\tb", "a\tb"},
      {"line end", "a\r\nb", "a\r\nb"},
      {"quote and backslash", "\"C:\\\"", "\"C:\\\""},
      {"control character", std::string("a\x01") + "b", std::string("a\x01") + "b"},
      {"NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"accented", "Férias e ações", "Férias e ações"},
      {"three-byte", "€ 10", "€ 10"},
      {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"stray byte", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"truncated sequence", "a\xC3", "a\xEF\xBF\xBD"},
      {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  TempDir dir;
  const std::string path = dir / "t.jsonl";
  nrw::TnrwReport report(engine_test::TestDefinition(), nullptr);
  nrw::TraceSink sink(path);
  report.AddSink(&sink);
  for (size_t i = 0; i < std::size(cases); ++i) {
    report.SetValue("v" + std::to_string(i), cases[i].text);
  }
  report.PrintSection(11);
  sink.Commit();

  const auto lines = Lines(ReadFile(path));
  // All cases are variables of one band, so a raw line end in a value would have split the line.
  ASSERT_EQ(lines.size(), 1u);
  const Json line = Json::parse(lines[0]);  // rejects invalid UTF-8
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(line["vars"]["v" + std::to_string(i)], cases[i].parsed) << cases[i].what;
  }
}

TEST(TraceSink, WritesUnderATemporaryNameUntilCommit) {
  TempDir dir;
  nrw::TnrwReport report(engine_test::TestDefinition(), nullptr);
  nrw::TraceSink sink(dir / "t.jsonl");
  report.AddSink(&sink);
  report.PrintSection(11);

  // One temporary of this process beside the target, nothing at the target.
  const std::vector<std::string> entries = dir.Entries();
  ASSERT_EQ(entries.size(), 1u);
  long pid = 0;
  EXPECT_EQ(entries[0].rfind("t.jsonl.tmp-", 0), 0u) << entries[0];
  // The temporary name carries the process id, which IsTemporaryName hands back through its second
  // argument.
  EXPECT_TRUE(nrw::render::IsTemporaryName(entries[0], &pid)) << entries[0];
  EXPECT_EQ(pid, static_cast<long>(::getpid()));
  sink.Commit();
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.jsonl"});
  EXPECT_EQ(Lines(ReadFile(dir / "t.jsonl")).size(), 1u);
  // The sink is still attached after Commit, so the next band reaches it and the error comes out
  // of PrintSection.
  EXPECT_THROW_MSG(report.PrintSection(11), nrw::ReportError,
                   "Trace file '" + (dir / "t.jsonl") + "' is already closed");
}

TEST(TraceSink, AbortLeavesNoFileAndTheOldTraceIntact) {
  TempDir dir;
  const std::string path = dir / "t.jsonl";
  engine_test::WriteFile(path, "good\n");
  nrw::TnrwReport report(engine_test::TestDefinition(), nullptr);
  {
    nrw::TraceSink aborted(path);
    report.AddSink(&aborted);
    report.PrintSection(11);
    aborted.Abort();
    // The report holds the sink's address and outlives this block, so the sink must be detached
    // before it is destroyed.
    report.RemoveSink(&aborted);
  }
  {
    nrw::TraceSink forgotten(path);  // destroyed without Commit
    report.AddSink(&forgotten);
    report.PrintSection(11);
    report.RemoveSink(&forgotten);
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.jsonl"});
  EXPECT_EQ(ReadFile(path), "good\n");

  nrw::TraceSink committed(path);
  report.AddSink(&committed);
  report.PrintSection(11);
  committed.Commit();
  EXPECT_NE(ReadFile(path), "good\n") << "a committed trace replaces the old one";
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.jsonl"});
}

// Lowers the process's file size limit so that writes fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // The default action of SIGXFSZ ends the process; with the signal ignored, the write returns
    // EFBIG instead.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Only the soft limit changes. Lowering the hard one too would keep an unprivileged process
    // from raising it again in the destructor.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back before the handler, so the old signal action is never in force under the
    // low limit.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST(TraceSink, WriteFailureNamesTheFileAndTheCause) {
  TempDir dir;
  const std::string path = dir / "t.jsonl";
  const std::string message = "Cannot write trace file '" + path + "': File too large";
  nrw::TnrwReport report(engine_test::TestDefinition(), nullptr);
  report.SetValue("RTexto", std::string(4096, 'x'));
  nrw::TraceSink sink(path);
  report.AddSink(&sink);
  {
    FileSizeLimit limit(16 * 1024);
    try {
      // 200 bands of over 4096 bytes each come to some 800 KB against a limit of 16 KiB. The error
      // may surface at a band or at Commit, so both are inside the try.
      for (int i = 0; i < 200; ++i) report.PrintSection(11);
      sink.Commit();
      ADD_FAILURE() << "a write beyond the file size limit succeeded";
    } catch (const nrw::ReportError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  // The sink still exists here, so the failure itself must have removed the file, not the
  // destructor.
  EXPECT_TRUE(dir.Entries().empty()) << "the partial file is removed";
  // A later Commit repeats the first cause instead of saying that the file is already closed.
  EXPECT_THROW_MSG(sink.Commit(), nrw::ReportError, message);
}

// A folder at the target is refused before anything is written.
TEST(TraceSink, AFolderAtTheTargetIsRefusedAtOnce) {
  TempDir dir;
  const std::string path = dir / "t.jsonl";
  std::filesystem::create_directory(path);
  EXPECT_THROW_MSG(nrw::TraceSink sink(path), nrw::ReportError,
                   "Cannot create trace file '" + path + "': it is a folder");
  // The folder is still the only entry: no temporary was left beside it.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.jsonl"});
}

TEST(TraceSink, MissingFolderIsAnError) {
  EXPECT_THROW_MSG(nrw::TraceSink sink("/nada/t.jsonl"), nrw::ReportError,
                   "Cannot create trace file '/nada/t.jsonl': No such file or directory");
}

}  // namespace

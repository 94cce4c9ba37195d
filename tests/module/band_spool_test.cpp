// BandSpool: the bands of a print by the real module kept in the spool and
// handed on to other sinks, which then write what they write when the
// report feeds them itself; numbers moved on; a part's failure raised where
// its bands end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/render/display_list_sink.h"
#include "platform/render/pdf_sink.h"
#include "platform/report/band_spool.h"
#include "support/gtest_extra.h"
#include "support/module_harness.h"

namespace {

using namespace module_test;
using nrw::test::ReadFile;
using nrw::test::ScopedEnv;
using nrw::test::TempDir;

// Three receipts: one of 30 lines (a page and a continuation), two short.
MainData ThreeReceipts() {
  MainData rows;
  rows.AddEventos("A", 30).AddTotais("A", 3000.0, 0.0);
  rows.AddEventos("B", 2).AddTotais("B", 200.0, 0.0);
  rows.AddEventos("C", 3, 1010).AddTotais("C", 300.0, 0.0);
  return rows;
}

// Every call as text: "S page section document/page/copy", "P page",
// "D document pages", with the name the spool gives during a replay.
class CallLog : public nrw::PageSink {
 public:
  explicit CallLog(const nrw::BandSpool* replaying = nullptr) : replaying_(replaying) {}
  void OnSection(const nrw::SectionSnapshot& band) override {
    std::string line = "S " + std::to_string(band.page) + " " + std::to_string(band.section) +
                       " " + std::to_string(band.document.number) + "/" +
                       std::to_string(band.document.page) + "/" +
                       std::to_string(band.document.copy);
    for (const nrw::ElementValue& e : band.elements) line += (e.visible ? "|" : "|-") + e.text;
    calls.push_back(line);
    if (replaying_ && !replaying_->CurrentName().empty()) names.push_back(replaying_->CurrentName());
  }
  void OnEndPage(int page) override { calls.push_back("P " + std::to_string(page)); }
  void OnEndDocument(int document, int pages) override {
    calls.push_back("D " + std::to_string(document) + " " + std::to_string(pages));
  }
  void Commit() override {}
  void Abort() override {}
  std::vector<std::string> calls;
  std::vector<std::string> names;

 private:
  const nrw::BandSpool* replaying_;
};

// The trace and a PDF (through the drawn outputs' MultiSink) of what a
// report hands them, in dir with a name prefix.
struct Written {
  Written(const TempDir& dir, const std::string& prefix,
          std::shared_ptr<const nrw::ReportDefinition> def)
      : trace(dir / (prefix + ".jsonl")), multi(def, nullptr, 2) {
    multi.Add(std::make_unique<nrw::render::PdfSink>(dir / (prefix + ".pdf"), nullptr));
  }
  std::vector<nrw::PageSink*> Sinks() { return {&trace, &multi}; }
  void Commit() {
    trace.Commit();
    multi.Commit();
  }
  nrw::TraceSink trace;
  nrw::render::MultiSink multi;
};

std::shared_ptr<const nrw::ReportDefinition> Fixture() {
  return nrw::LoadDefinition(FixtureDefinitionPath());
}

TEST(BandSpool, AReplayedPrintWritesTheSameTracePdfAndCalls) {
  const ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
  TempDir dir;
  const auto def = Fixture();
  ModuleCase caso(ThreeReceipts(), def);
  Written direct(dir, "direct", def);
  CallLog direct_calls;
  nrw::BandSpool::Options options;
  options.keep_values = true;
  options.first_band = 8;
  options.name_of = [&caso] { return caso.data().FieldByName("Grupo").AsString() + ".pdf"; };
  nrw::BandSpool spool(def, options);
  for (nrw::PageSink* sink : direct.Sinks()) caso.report().AddSink(sink);
  caso.report().AddSink(&direct_calls);
  caso.report().AddSink(&spool);
  caso.Print();
  spool.Commit();
  direct.Commit();
  ASSERT_GE(caso.report().PagesEnded(), 4) << caso.Trail();

  Written replayed(dir, "replayed", def);
  CallLog replayed_calls(&spool);
  std::vector<nrw::PageSink*> sinks = replayed.Sinks();
  sinks.push_back(&replayed_calls);
  const nrw::BandSpool::Totals totals = spool.Replay(sinks, {});
  replayed.Commit();

  EXPECT_EQ(totals.pages, caso.report().PagesEnded());
  EXPECT_EQ(replayed_calls.calls, direct_calls.calls);
  // A name with every band that starts a page of a receipt (the header,
  // again on the continuation page of A), as name_of gave it then.
  size_t headers = 0;
  for (const std::string& call : direct_calls.calls) {
    int page = 0, section = 0;
    if (std::sscanf(call.c_str(), "S %d %d", &page, &section) == 2 && section == 8) ++headers;
  }
  EXPECT_GE(headers, 4u);
  EXPECT_EQ(replayed_calls.names.size(), headers);
  std::vector<std::string> names = replayed_calls.names;
  names.erase(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.pdf", "B.pdf", "C.pdf"}));
  const std::string trace = ReadFile(dir / "direct.jsonl");
  ASSERT_NE(trace.find("\"vars\""), std::string::npos);
  EXPECT_TRUE(ReadFile(dir / "replayed.jsonl") == trace);
  const std::string pdf = ReadFile(dir / "direct.pdf");
  ASSERT_GT(pdf.size(), 1000u);
  EXPECT_TRUE(ReadFile(dir / "replayed.pdf") == pdf);
}

// Replayed while the report prints on a thread of its own, after parts
// that printed 7 pages and 3 documents.
TEST(BandSpool, AReplayWhileThePartPrintsMovesNumbersOn) {
  const auto def = Fixture();
  ModuleCase caso(ThreeReceipts(), def);
  CallLog direct;
  nrw::BandSpool spool(def, {});
  caso.report().AddSink(&direct);
  caso.report().AddSink(&spool);
  std::thread part([&] {
    caso.Print();
    spool.Commit();
  });
  CallLog replayed;
  const nrw::BandSpool::Totals totals = spool.Replay({&replayed}, {7, 3});
  part.join();

  ASSERT_EQ(replayed.calls.size(), direct.calls.size());
  int documents = 0;
  for (size_t i = 0; i < direct.calls.size(); ++i) {
    // The same call with the page (and a document's number) moved on.
    const std::string& d = direct.calls[i];
    int page = 0, section = 0, number = 0, in_document = 0, copy = 0, pages = 0;
    std::string expected;
    if (std::sscanf(d.c_str(), "S %d %d %d/%d/%d", &page, &section, &number, &in_document,
                    &copy) == 5) {
      expected = "S " + std::to_string(page + 7) + " " + std::to_string(section) + " " +
                 std::to_string(number > 0 ? number + 3 : 0) + "/" +
                 std::to_string(in_document) + "/" + std::to_string(copy) +
                 d.substr(d.find('|') == std::string::npos ? d.size() : d.find('|'));
      documents = std::max(documents, number);
    } else if (std::sscanf(d.c_str(), "P %d", &page) == 1) {
      expected = "P " + std::to_string(page + 7);
    } else {
      ASSERT_EQ(std::sscanf(d.c_str(), "D %d %d", &number, &pages), 2) << d;
      expected = "D " + std::to_string(number + 3) + " " + std::to_string(pages);
    }
    EXPECT_EQ(replayed.calls[i], expected) << i;
  }
  EXPECT_EQ(totals.pages, caso.report().PagesEnded());
  EXPECT_EQ(totals.documents, documents);
}

// A part that failed hands on what it printed, then raises its error, the
// very exception; one that ended without Commit says so.
TEST(BandSpool, APartsFailureIsRaisedAfterItsBands) {
  const auto def = Fixture();
  for (const bool failed : {true, false}) {
    SCOPED_TRACE(failed ? "failed" : "aborted");
    ModuleCase caso(ThreeReceipts(), def);
    CallLog direct;
    nrw::BandSpool spool(def, {});
    caso.report().AddSink(&direct);
    caso.report().AddSink(&spool);
    caso.Print();
    if (failed) {
      spool.Fail(std::make_exception_ptr(nrw::ConvertError("Receipt of company 2: too large")));
    } else {
      spool.Abort();
    }
    CallLog replayed;
    if (failed) {
      EXPECT_THROW_MSG(spool.Replay({&replayed}, {}), nrw::ConvertError,
                       "Receipt of company 2: too large");
    } else {
      EXPECT_THROW_MSG(spool.Replay({&replayed}, {}), nrw::ReportError,
                       "A part of the print ended before its last page");
    }
    // Up to the last page end: what came after it is no page of the part.
    std::vector<std::string> handed = direct.calls;
    while (!handed.empty() && handed.back().rfind("P ", 0) != 0) handed.pop_back();
    ASSERT_FALSE(handed.empty());
    EXPECT_EQ(replayed.calls, handed);
  }
}

// A sink that fails stops the replay with its error.
TEST(BandSpool, ASinksErrorStopsTheReplay) {
  const auto def = Fixture();
  ModuleCase caso(ThreeReceipts(), def);
  nrw::BandSpool spool(def, {});
  caso.report().AddSink(&spool);
  caso.Print();
  spool.Commit();
  class Failing : public CallLog {
   public:
    void OnEndPage(int page) override {
      CallLog::OnEndPage(page);
      if (page == 2) throw nrw::ReportError("disk full");
    }
  } failing;
  EXPECT_THROW_MSG(spool.Replay({&failing}, {}), nrw::ReportError, "disk full");
  EXPECT_EQ(failing.calls.back(), "P 2");
}


// The spool's own file, found among the process's descriptors (it has no
// name left in TMPDIR): -1 when there is none.
int SpoolDescriptorIn(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind(dir + "/nrw-part-", 0) == 0) return std::stoi(entry.path().filename());
  }
  return -1;
}

// A spool whose file changed behind it (a disk that gives back other bytes)
// fails its replay wherever the change is: it never hands on bands that
// were not recorded.
TEST(BandSpool, AChangedByteOfItsFileFailsTheReplay) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const ScopedEnv tmp("TMPDIR", folder.c_str());
  const auto def = Fixture();
  ModuleCase caso(ThreeReceipts(), def);
  nrw::BandSpool spool(def, nrw::BandSpool::Options());
  caso.report().AddSink(&spool);
  caso.Print();
  spool.Commit();
  CallLog intact;
  spool.Replay({&intact}, {});
  ASSERT_GE(intact.calls.size(), 10u);

  const int fd = SpoolDescriptorIn(dir.path().string());
  ASSERT_GE(fd, 0);
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ASSERT_GT(size, 64);
  int flips = 0, unnoticed = 0;
  for (off_t at = 0; at < size; at += std::max<off_t>(1, size / 100)) {
    for (unsigned char bit : {0x01, 0x10, 0x80}) {
      unsigned char byte = 0;
      ASSERT_EQ(::pread(fd, &byte, 1, at), 1);
      const unsigned char changed = byte ^ bit;
      ASSERT_EQ(::pwrite(fd, &changed, 1, at), 1);
      CallLog replayed;
      bool failed = false;
      try {
        spool.Replay({&replayed}, {});
      } catch (const nrw::ReportError& e) {
        failed = true;
        EXPECT_NE(std::string(e.what()).find("spool of a part"), std::string::npos) << e.what();
      }
      // (A bit the decoder never reads, past a chunk's last code, changes nothing.)
      if (!failed) {
        EXPECT_EQ(replayed.calls, intact.calls) << "byte " << at << " bit " << int(bit);
      }
      unnoticed += failed ? 0 : 1;
      ASSERT_EQ(::pwrite(fd, &byte, 1, at), 1);
      ++flips;
    }
  }
  EXPECT_GE(flips, 300);
  EXPECT_LT(unnoticed, flips / 20);
  CallLog again;
  spool.Replay({&again}, {});
  EXPECT_EQ(again.calls, intact.calls);
}

}  // namespace

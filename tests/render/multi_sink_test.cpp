// One layout pass feeding several sinks, the JSON dump of the display list,
// and committing several outputs together.
#include "platform/render/display_list_sink.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "nrw/exception.h"
#include "platform/render/pages_json_sink.h"
#include "platform/render/pdf_sink.h"
#include "platform/render/png_sink.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

using testing::Element;
using testing::TempDir;
using testing::TextBand;

// Records the pages it is given (a sink a test can look into).
class RecordingSink : public DisplayListSink {
 public:
  // Without a definition the sink cannot lay out pages itself; it has to be added to a MultiSink,
  // which hands it finished ones.
  RecordingSink() : DisplayListSink(nullptr) {}
  void OnBand(const SectionSnapshot& band) override { bands.push_back(band.section); }
  // Keeps a copy, so a test can read the page after the call that delivered it.
  void OnPage(const DisplayPage& page) override { pages.push_back(page); }
  void Finish() override { ++finished; }
  void Install() override {
    // Throws before counting, so installed counts successful calls only.
    if (fail_install) throw ReportError("cannot install");
    ++installed;
  }
  // Returns the paths that could not be put back. It is noexcept, so trouble while reverting is
  // reported through this list and not by an exception.
  std::vector<std::string> Revert() noexcept override {
    ++reverted;
    return lost;
  }
  // Counted as committed: this is the step in which a sink accepts its output for good, after the
  // sinks have been installed.
  void Settle() noexcept override { ++committed; }
  void Abort() override { ++aborted; }

  std::vector<int> bands;
  std::vector<DisplayPage> pages;
  int finished = 0, installed = 0, committed = 0, reverted = 0, aborted = 0;
  // Set by a test before Commit() to make this sink the one that fails.
  bool fail_install = false;
  std::vector<std::string> lost;
};

class MultiSinkFixture : public ::testing::Test {
 protected:
  // Section 10 has two texts, a line and a box, so each band with both texts filled adds two runs,
  // one line and one box to its page. The tests count on these numbers.
  MultiSinkFixture() : def_(testing::SmallDefinition()) {
    SectionDef s;
    s.number = 10;
    s.height = 8;
    s.elements = {Element(ElementKind::Variable, 0, 0, 60, 8, ""),
                  Element(ElementKind::Variable, 100, 0, 40, 8, "", Align::Right),
                  Element(ElementKind::Line, 0, 7.5, 190, 0, ""),
                  Element(ElementKind::Box, 98, 0, 44, 8, "")};
    def_->sections[10] = s;
  }

  // Prints pages numbered from 1 with two bands each and leaves Commit() to the test. A page is
  // complete only at OnEndPage(), which must follow its bands.
  void Print(PageSink& sink, int pages) {
    for (int p = 1; p <= pages; ++p) {
      sink.OnSection(TextBand(def_->sections[10], {"Férias gozadas", "2.166,67"}, p));
      sink.OnSection(TextBand(def_->sections[10], {"Página " + std::to_string(p), "1,00"}, p));
      sink.OnEndPage(p);
    }
  }

  std::shared_ptr<ReportDefinition> def_;
  TempDir dir_;
};

// Every case runs with the pages laid out on the caller's thread (0) and on
// layout workers.
class MultiSinkTest : public MultiSinkFixture, public ::testing::WithParamInterface<int> {};

// The name function must give distinct names of letters, digits or underscores, as GoogleTest
// requires; here they are "OnTheCallersThread" and "3Workers".
INSTANTIATE_TEST_SUITE_P(Workers, MultiSinkTest, ::testing::Values(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("OnTheCallersThread")
                                                  : std::to_string(info.param) + "Workers";
                         });

TEST_P(MultiSinkTest, FeedsEverySinkTheSamePagesAndBands) {
  MultiSink multi(def_, nullptr, GetParam());
  // The MultiSink owns the sink; the reference stays good while multi lives. The cast is right
  // because Add() returns the very object passed in.
  auto& a = static_cast<RecordingSink&>(multi.Add(std::make_unique<RecordingSink>()));
  auto& b = static_cast<RecordingSink&>(multi.Add(std::make_unique<RecordingSink>()));
  Print(multi, 2);
  // Results are read after Commit(): with workers, a page may still be in the making when Print()
  // returns.
  multi.Commit();
  ASSERT_EQ(a.pages.size(), 2u);
  ASSERT_EQ(b.pages.size(), 2u);
  // Two pages of two bands, reported by section number.
  EXPECT_EQ(a.bands, (std::vector<int>{10, 10, 10, 10}));
  for (size_t p = 0; p < 2; ++p) {
    EXPECT_EQ(a.pages[p].number, static_cast<int>(p + 1));
    ASSERT_EQ(a.pages[p].runs.size(), b.pages[p].runs.size());
    for (size_t r = 0; r < a.pages[p].runs.size(); ++r) {
      const GlyphRun& x = a.pages[p].runs[r];
      const GlyphRun& y = b.pages[p].runs[r];
      EXPECT_EQ(x.text, y.text);
      ASSERT_EQ(x.glyphs.size(), y.glyphs.size());
      // Compared exactly, without a tolerance: both sinks get the result of one layout, so there
      // is no second calculation that could round differently.
      for (size_t g = 0; g < x.glyphs.size(); ++g) EXPECT_EQ(x.glyphs[g].x, y.glyphs[g].x);
    }
  }
  EXPECT_EQ(a.finished, 1);
  EXPECT_EQ(a.committed, 1);
  EXPECT_EQ(b.committed, 1);
  EXPECT_EQ(a.aborted, 0);
}

TEST_P(MultiSinkTest, ASinkThatCannotInstallRevertsEverySinkAndSettlesNone) {
  MultiSink multi(def_, nullptr, GetParam());
  auto& a = static_cast<RecordingSink&>(multi.Add(std::make_unique<RecordingSink>()));
  auto& b = static_cast<RecordingSink&>(multi.Add(std::make_unique<RecordingSink>()));
  // The second sink fails, so the first is already installed and there is something to undo.
  b.fail_install = true;
  Print(multi, 1);
  EXPECT_THROW_MSG(multi.Commit(), ReportError, "cannot install");
  EXPECT_EQ(a.installed, 1);
  EXPECT_EQ(a.reverted, 1);
  // The sink whose Install() threw is reverted too, so Revert() has to cope with an installation
  // that did not complete.
  EXPECT_EQ(b.reverted, 1);
  // Settling waits until every sink is installed; a single failure means nobody settles.
  EXPECT_EQ(a.committed + b.committed, 0);
}

TEST_P(MultiSinkTest, RevertNamesWhatItsSinksCouldNotPutBack) {
  MultiSink multi(def_, nullptr, GetParam());
  auto& a = static_cast<RecordingSink&>(multi.Add(std::make_unique<RecordingSink>()));
  auto& b = static_cast<RecordingSink&>(multi.Add(std::make_unique<RecordingSink>()));
  a.lost = {"/out/a.pdf"};
  b.lost = {"/out/b.png"};
  Print(multi, 1);
  // Takes the steps one by one instead of calling Commit(), to revert after an installation that
  // succeeded.
  multi.Finish();
  multi.Install();
  // The lists are joined in the order in which the sinks were added.
  EXPECT_EQ(multi.Revert(), (std::vector<std::string>{"/out/a.pdf", "/out/b.png"}));
  EXPECT_EQ(a.committed + b.committed, 0);
}

TEST_P(MultiSinkTest, DumpsTheDisplayListAsOneJsonLinePerPage) {
  MultiSink multi(def_, nullptr, GetParam());
  // Gets the same pages as the JSON sink and so supplies the expected values.
  auto& recorded = static_cast<RecordingSink&>(multi.Add(std::make_unique<RecordingSink>()));
  multi.Add(std::make_unique<PagesJsonSink>(dir_ / "pages.jsonl"));
  Print(multi, 2);
  // Must come before the file is read, since the output is put in place by committing.
  multi.Commit();

  std::istringstream lines(testing::ReadFile(dir_ / "pages.jsonl"));
  std::string line;
  size_t page = 0;
  while (std::getline(lines, line)) {
    // Stops the test before a surplus line could index past the recorded pages.
    ASSERT_LT(page, recorded.pages.size());
    const DisplayPage& expected = recorded.pages[page];
    nlohmann::json j = nlohmann::json::parse(line);
    // page counts from 0 here, while printed pages start at 1.
    EXPECT_EQ(j["page"], page + 1);
    EXPECT_NEAR(j["width"].get<double>(), 595.276, 1e-9);
    EXPECT_NEAR(j["height"].get<double>(), 841.89, 1e-9);
    EXPECT_EQ(j["fonts"]["normal"], "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_EQ(j["runs"].size(), expected.runs.size());
    for (size_t r = 0; r < expected.runs.size(); ++r) {
      const auto& run = j["runs"][r];
      EXPECT_EQ(run["font"], "normal");
      EXPECT_EQ(run["size"], 10);
      EXPECT_EQ(run["text"], expected.runs[r].text);
      // Half a unit of the third decimal, which leaves room for coordinates rounded to three
      // places.
      EXPECT_NEAR(run["y"].get<double>(), expected.runs[r].y, 0.0005);
      ASSERT_EQ(run["glyphs"].size(), expected.runs[r].glyphs.size());
      for (size_t g = 0; g < expected.runs[r].glyphs.size(); ++g) {
        // A glyph is a pair of its number in the font and its x; the baseline y is given once for
        // the run.
        EXPECT_EQ(run["glyphs"][g].size(), 2u);
        EXPECT_EQ(run["glyphs"][g][0], expected.runs[r].glyphs[g].gid);
        EXPECT_NEAR(run["glyphs"][g][1].get<double>(), expected.runs[r].glyphs[g].x, 0.0005);
      }
    }
    // One line and one box from each of the page's two bands.
    EXPECT_EQ(j["lines"].size(), 2u);
    EXPECT_EQ(j["boxes"].size(), 2u);
    EXPECT_NEAR(j["boxes"][0]["w"].get<double>(), 44 * kPointsPerMm, 0.0005);
    // A page without warnings has no such key at all, not an empty list.
    EXPECT_FALSE(j.contains("warnings"));
    ++page;
  }
  // Without this, an empty file would pass, as the loop body would never run.
  EXPECT_EQ(page, 2u);
  // Texts stay readable UTF-8.
  EXPECT_NE(testing::ReadFile(dir_ / "pages.jsonl").find("\"text\":\"Férias gozadas\""),
            std::string::npos);
}

TEST_P(MultiSinkTest, AFailureToFinishOneOutputLeavesNoneOfThem) {
  // An earlier output under the same name, which a failed print has to leave untouched.
  testing::WriteFile(dir_ / "recibos.pdf", "versão anterior");
  MultiSink multi(def_, nullptr, GetParam());
  multi.Add(std::make_unique<PdfSink>(dir_ / "recibos.pdf", def_));
  multi.Add(std::make_unique<PngSink>(dir_ / "previas", nullptr, 72));
  // On Linux /dev/full accepts being opened but fails writes with "No space left on device". It is
  // added last, so the PDF and PNG sinks come before the one that fails.
  multi.Add(std::make_unique<PagesJsonSink>("/dev/full"));
  Print(multi, 1);
  try {
    multi.Commit();
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(), "Cannot write file '/dev/full': No space left on device");
  }
  EXPECT_EQ(testing::ReadFile(dir_ / "recibos.pdf"), "versão anterior");
  // The preview folder this print made goes with it.
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"recibos.pdf"}));
}

// Warnings of the pages are counted in page order; an amount that would
// lose digits stops the print, and so does any warning of a strict print.
TEST_P(MultiSinkTest, LayoutWarningsAreCountedAndStopThePrintWhenTheyMust) {
  // The long name passes its 60 mm even at the smallest size and is cut, which is an error only in
  // a strict print. The long amount does not fit in 40 mm and stops the print although strict is
  // off. The first case shows that strict changes nothing when there is no warning.
  static const struct {
    const char* name;
    const char* amount;
    bool strict;
    const char* error;  // beginning of the error, nullptr: the print goes on
  } kCases[] = {
      {"Férias gozadas", "2.166,67", true, nullptr},
      {"Indústria e Comércio de Peças e Serviços São José do Rio Preto Ltda", "2.166,67",
       false, nullptr},
      {"Indústria e Comércio de Peças e Serviços São José do Rio Preto Ltda", "2.166,67", true,
       "Layout warning on page 2, section 10, element 0: text \"Indústria e Comércio de "
       "Peças e Serviços São José do Rio Preto Ltda\" is "},
      {"Férias gozadas", "999.999.999.999.999.999.999,99", false,
       "Layout error on page 2, section 10, element 1: amount or date "
       "\"999.999.999.999.999.999.999,99\" is "},
  };
  for (const auto& c : kCases) {
    // A folder per case, so files kept by one do not show up in the listing of the next.
    TempDir dir;
    MultiSink multi(def_, nullptr, GetParam());
    multi.SetStrict(c.strict);
    multi.Add(std::make_unique<PdfSink>(dir / "recibos.pdf", def_));
    std::string error;
    try {
      for (int p = 1; p <= 3; ++p) {
        // Only page 2 gets the text of the case, so the page number in the error shows that the
        // warning was tied to the right page.
        const bool odd = p == 2;
        multi.OnSection(TextBand(def_->sections[10],
                                 {odd ? c.name : "Férias", odd ? c.amount : "1,00"}, p));
        multi.OnEndPage(p);
      }
      // Inside the same try as the printing, because the error may come up while pages are still
      // being added or not until here.
      multi.Commit();
    } catch (const ReportError& e) {
      error = e.what();
      multi.Abort();
    }
    if (!c.error) {
      EXPECT_EQ(error, "") << c.name;
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{"recibos.pdf"}) << c.name;
      // Counts bytes: "Férias gozadas" has 15 and the long name more than 60, so 20 tells them
      // apart.
      const bool cut = std::string(c.name).size() > 20;
      EXPECT_EQ(multi.WarningCount(), cut ? 1u : 0u) << c.name;
      ASSERT_EQ(multi.Warnings().size(), multi.WarningCount());
      if (cut) {
        EXPECT_EQ(multi.Warnings()[0].page, 2);
      }
    } else {
      // Compared as a beginning, since the measured width follows.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      EXPECT_TRUE(dir.Entries().empty()) << c.name;
    }
  }
}

TEST_P(MultiSinkTest, AbortAndDestructionDiscardEveryOutput) {
  {
    MultiSink multi(def_, nullptr, GetParam());
    multi.Add(std::make_unique<PdfSink>(dir_ / "a.pdf", def_));
    multi.Add(std::make_unique<PagesJsonSink>(dir_ / "a.jsonl"));
    Print(multi, 2);
    multi.Abort();
    // Checked while multi still exists, so it is Abort() and not the destructor that cleaned up.
    EXPECT_TRUE(dir_.Entries().empty());
  }
  {
    MultiSink multi(def_, nullptr, GetParam());
    multi.Add(std::make_unique<PdfSink>(dir_ / "b.pdf", def_));
    // The block ends with neither Commit() nor Abort(), which leaves discarding to the destructor.
    Print(multi, 1);
  }
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST_P(MultiSinkTest, ASinkMadeWithoutADefinitionTakesTheMultiSinksTitle) {
  MultiSink multi(def_, nullptr, GetParam());
  // With no definition of its own, the sink can get the title only from the one given to multi.
  multi.Add(std::make_unique<PdfSink>(dir_ / "titulo.pdf", nullptr));
  Print(multi, 1);
  multi.Commit();
  std::string pdf = testing::ReadFile(dir_ / "titulo.pdf");
  // "Recibo de Férias" as UTF-16 with its byte order mark.
  EXPECT_NE(pdf.find("/Title <FEFF00520065006300690062006F0020006400650020004600E90072006900610073>"),
            std::string::npos);
}

TEST_P(MultiSinkTest, ASinkWithoutADefinitionCannotLayOutOnItsOwn) {
  // Not added to a MultiSink, so OnSection() would have to lay the band out with a definition it
  // does not have.
  PagesJsonSink alone(dir_ / "x.jsonl");
  try {
    alone.OnSection(TextBand(def_->sections[10], {"a", "b"}));
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(),
                 "An output sink without a report definition cannot lay pages out; add it to a "
                 "MultiSink");
  }
}

// Fails drawing one page, as a sink on a full disk would.
class FailingSink : public RecordingSink {
 public:
  explicit FailingSink(int page) : page_(page) {}
  void OnPage(const DisplayPage& page) override {
    // Throws before recording, so the last entry in pages is the last page drawn before the
    // failure.
    if (page.number == page_) throw ReportError("cannot draw page " + std::to_string(page_));
    RecordingSink::OnPage(page);
  }

 private:
  int page_;
};

TEST_P(MultiSinkTest, ASinkThatFailsWithPagesStillBeingLaidOutEndsThePrintAndKeepsNothing) {
  std::string message;
  {
    MultiSink multi(def_, nullptr, GetParam());
    // Added ahead of the failing sink, so the PDF has an output under way that must vanish too.
    multi.Add(std::make_unique<PdfSink>(dir_ / "a.pdf", nullptr));
    auto& failing = static_cast<FailingSink&>(multi.Add(std::make_unique<FailingSink>(7)));
    try {
      // Far more pages than the seven needed, so that with workers others can still be in progress
      // when page 7 fails.
      Print(multi, 40);
      multi.Commit();
    } catch (const ReportError& e) {
      message = e.what();
      multi.Abort();
    }
    // Pages are drawn in order: the failing one is the first not drawn.
    ASSERT_FALSE(failing.pages.empty());
    // Read inside the block, because failing belongs to multi and goes away with it.
    EXPECT_EQ(failing.pages.back().number, 6);
  }
  EXPECT_EQ(message, "cannot draw page 7");
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST_P(MultiSinkTest, AWriteErrorOfThePdfEndsThePrintNamingTheFile) {
  std::string message;
  // multi is declared inside the try, so it is destroyed before the handler runs; this print ends
  // without a call to Abort().
  try {
    MultiSink multi(def_, nullptr, GetParam());
    multi.Add(std::make_unique<PdfSink>("/dev/full", nullptr));
    Print(multi, 30);
    multi.Commit();
  } catch (const ReportError& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Cannot write file '/dev/full': No space left on device");
}

TEST_P(MultiSinkTest, ABandOfASectionTheDefinitionLacksFailsWhereItIsPrinted) {
  MultiSink multi(def_, nullptr, GetParam());
  multi.Add(std::make_unique<RecordingSink>());
  // Filled by hand with a section number the fixture never defines.
  SectionSnapshot band;
  band.page = 1;
  band.section = 42;
  try {
    // The error has to come from this very call, also with workers, and not later from OnEndPage()
    // or Commit().
    multi.OnSection(band);
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_EQ(std::string(e.what()), "Section 42 is not in the report definition '" + def_->file + "'");
  }
}

// Prepares each page where it is laid out and records what comes back.
class PreparingSink : public RecordingSink {
 public:
  // What PreparePage() hands to OnPreparedPage(): the page it was made for and the thread that
  // made it, which show whether pages and their preparations stay paired.
  struct Made : Prepared {
    int page = 0;
    std::thread::id thread;
  };
  std::unique_ptr<Prepared> PreparePage(const DisplayPage& page, int worker) override {
    auto made = std::make_unique<Made>();
    made->page = page.number;
    made->thread = std::this_thread::get_id();
    // Workers may call this at the same time, so the bit is set atomically. Worker 2, for example,
    // sets bit 2, the value 4.
    workers_seen.fetch_or(1u << worker);
    // Null is a valid answer and must reach OnPreparedPage() as null, with its page.
    if (page.number % 5 == 0) return nullptr;  // a page the sink does not prepare
    return made;
  }
  void OnPreparedPage(const std::shared_ptr<const DisplayPage>& page,
                      std::unique_ptr<Prepared> prepared) override {
    pages.push_back(*page);
    // Casting a null pointer gives null, so an unprepared page is handled by the tests on made
    // below.
    const auto* made = static_cast<const Made*>(prepared.get());
    // Records the number stored while preparing, not the number of the page delivered, so a mix-up
    // between pages would show in the sequence. Page 5, not prepared, gives -5.
    prepared_for.push_back(made ? made->page : -page->number);
    // Compares the thread that prepared the page with the one now delivering it.
    if (made && made->thread == std::this_thread::get_id()) ++on_callers_thread;
  }
  std::vector<int> prepared_for;  // by page given: the page prepared; -page: none
  int on_callers_thread = 0;
  std::atomic<unsigned> workers_seen{0};
};

TEST_P(MultiSinkTest, EachPageIsPreparedOnItsLayoutWorkerAndComesBackWithItInPageOrder) {
  MultiSink multi(def_, nullptr, GetParam());
  auto& sink = static_cast<PreparingSink&>(multi.Add(std::make_unique<PreparingSink>()));
  Print(multi, 30);
  multi.Commit();
  // Holds for both parameters: without workers the pages arrive through OnPage() of the base class
  // instead.
  ASSERT_EQ(sink.pages.size(), 30u);
  if (GetParam() == 0) {
    // Laid out on the caller's thread: nothing is prepared.
    EXPECT_TRUE(sink.prepared_for.empty());
    EXPECT_EQ(sink.workers_seen.load(), 0u);
    return;
  }
  std::vector<int> expected;
  // 1, 2, 3, 4, -5, 6 and so on up to -30.
  for (int p = 1; p <= 30; ++p) expected.push_back(p % 5 == 0 ? -p : p);
  EXPECT_EQ(sink.prepared_for, expected);
  EXPECT_EQ(sink.on_callers_thread, 0);
  EXPECT_NE(sink.workers_seen.load(), 0u);
  // With 3 workers the bits 0 to 2 may be set and shifting by 3 leaves 0; an index of 3 would set
  // the value 8 and leave 1.
  EXPECT_EQ(sink.workers_seen.load() >> GetParam(), 0u) << "a worker index past the workers";
}

// Uses the plain fixture, since it compares several worker counts within one test instead of
// running once for each.
TEST_F(MultiSinkFixture, ThePagesAndTheirOrderDoNotDependOnTheLayoutWorkers) {
  // A fixed creation date, so two prints of the same pages give the same bytes.
  nrw::test::ScopedEnv epoch("SOURCE_DATE_EPOCH", "1719792000");
  auto print = [&](int workers) {
    MultiSink multi(def_, nullptr, workers);
    auto& recorded = static_cast<RecordingSink&>(multi.Add(std::make_unique<RecordingSink>()));
    // The worker count is part of the name, so the prints do not overwrite each other in the
    // shared folder.
    const std::string pdf = dir_ / ("w" + std::to_string(workers) + ".pdf");
    multi.Add(std::make_unique<PdfSink>(pdf, nullptr));
    for (int p = 1; p <= 50; ++p) {
      // Pages of different lengths, so workers finish out of order.
      for (int line = 0; line < 1 + (p * 7) % 20; ++line) {
        // Page 1 has 8 bands, page 2 has 15, page 3 has 2 and page 20 just 1. At most there are 20
        // bands of 8 mm, 160 mm in all, so no page runs past its bottom margin.
        multi.OnSection(TextBand(def_->sections[10],
                                 {"Linha " + std::to_string(line), std::to_string(p * 1000 + line)},
                                 p));
      }
      multi.OnEndPage(p);
    }
    multi.Commit();
    std::vector<std::string> texts;
    for (const DisplayPage& page : recorded.pages) {
      // The page number goes before the page's texts, so a text that moved to another page changes
      // the list even if the order of texts stays the same.
      texts.push_back(std::to_string(page.number));
      for (const GlyphRun& run : page.runs) texts.push_back(run.text);
    }
    // Read after Commit(), when the PDF is in its place.
    return std::make_pair(texts, testing::ReadFile(pdf));
  };
  // The print without workers is the reference for the others.
  const auto serial = print(0);
  ASSERT_EQ(serial.first.front(), "1");
  // One worker tests the hand-over between threads alone; four add pages being laid out side by
  // side.
  for (int workers : {1, 4}) {
    const auto threaded = print(workers);
    EXPECT_EQ(threaded.first, serial.first) << workers << " workers";
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print the bytes of both files when
    // they differ.
    EXPECT_TRUE(threaded.second == serial.second) << workers << " workers: the PDF differs";
  }
}

}  // namespace
}  // namespace nrw::render

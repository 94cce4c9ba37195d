// End-to-end tests of the printed outputs: PDF text against the trace, one
// file per receipt, reproducible bytes, interrupts and write failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "e2e/run_command.h"

namespace fs = std::filesystem;
using e2e::Report;
using e2e::Result;
using e2e::SqliteFile;
using e2e::TestDb;

namespace {

// Each line of the trace is a JSON document of its own. A line that does not parse throws, which
// fails the calling test.
std::vector<nlohmann::json> ReadTrace(const std::string& path) {
  std::vector<nlohmann::json> records;
  for (const auto& line : e2e::Lines(e2e::ReadFile(path))) records.push_back(nlohmann::json::parse(line));
  return records;
}

// Reads the number after "Pages:", which is six characters long; stoi skips the spaces between.
// Without that line, as when pdfinfo fails, the result is -1, which matches no real count.
int PdfPages(const std::string& pdf) {
  Result r = e2e::Shell("pdfinfo " + e2e::Quote(pdf));
  auto at = r.out.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(r.out.substr(at + 6));
}

// Page 0 means the whole document, and page 3 gives "-f 3 -l 3". The exit status is not passed on,
// so a failed pdftotext shows up as text that is not found.
std::string PdfText(const std::string& pdf, int page = 0) {
  std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  return e2e::Shell("pdftotext -layout" + range + " " + e2e::Quote(pdf) + " -").out;
}

// The outputs in a folder; the hidden list of what the run wrote is not one.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name[0] != '.') names.push_back(name);
  }
  // Folder order is unspecified, so the names are sorted.
  std::sort(names.begin(), names.end());
  return names;
}

class OutputTest : public e2e::DemoDbTest<OutputTest> {};

}  // namespace

TEST_F(OutputTest, PdfPagesMatchTheTracePageByPage) {
  std::string pdf = work_ / "r.pdf", trace = work_ / "t.jsonl";
  Result r = Report({"print", "--db", db_, "--out", pdf, "--trace", trace, "--set",
                     "pDadosBancarios=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The exit status of qpdf covers the structure of the file, which the text comparisons below
  // would not test.
  EXPECT_EQ(e2e::Shell("qpdf --check " + e2e::Quote(pdf)).status, 0);
  auto records = ReadTrace(trace);
  int ends = 0;
  // contains gives 0 or 1, so the sum is the number of pages that the trace says were ended.
  for (const auto& rec : records) ends += rec.contains("end_page");
  ASSERT_EQ(PdfPages(pdf), ends);

  // Every event line and every footer total of a page is on that page.
  std::map<int, std::vector<std::string>> expected;
  // Records without a section, such as the ends of pages, have no text to look for.
  for (const auto& rec : records) {
    if (!rec.contains("section")) continue;
    int page = rec["page"], section = rec["section"];
    if (section == 10) expected[page].push_back(rec["vars"]["RDescrEvento"]);
    if (section == 11) expected[page].push_back(rec["objects"]["TotLiquido"]["caption"]);
  }
  // Searching page by page catches a line drawn on the wrong page, which a search of the whole
  // text would miss.
  for (const auto& [page, texts] : expected) {
    std::string text = PdfText(pdf, page);
    for (const auto& t : texts) EXPECT_NE(text.find(t), std::string::npos) << "page " << page << ": " << t;
  }

  std::string all = PdfText(pdf);
  // The join keeps only companies that have a receipt, since the others have no reason to appear
  // in the print.
  const auto companies = SqliteFile(db_, true).Column(
      "SELECT DISTINCT E.NOMEEMPRESA FROM EMPRESA E JOIN RECIBOFERIAS R"
      " ON R.CODIGOEMPRESA = E.CODIGOEMPRESA");
  // With no companies the loop below would pass without checking anything.
  ASSERT_FALSE(companies.empty());
  for (const auto& company : companies) {
    EXPECT_NE(all.find(company), std::string::npos) << company;
  }
  for (const char* text : {"Recebi da empresa", "Férias", "Agência", "RECIBO DE FÉRIAS"}) {
    EXPECT_NE(all.find(text), std::string::npos) << text;
  }
}

TEST_F(OutputTest, SplitWritesOneFilePerReceiptWithItsCopies) {
  std::string one = work_ / "all.pdf";
  fs::path split = work_.path() / "split";
  Result r = Report({"print", "--db", db_, "--out", one, "--split", split.string(), "--set",
                     "pQuantCopia=2"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto files = FilesIn(split);
  // Number returns a double, so the file count is converted to match.
  const double receipts = SqliteFile(db_, true).Number("SELECT COUNT(*) FROM RECIBOFERIAS");
  ASSERT_EQ(static_cast<double>(files.size()), receipts);
  int pages = 0;
  for (const auto& f : files) {
    // Limits file names to ASCII letters, digits, dot, underscore and hyphen, so no name holds a
    // space, a slash or an accented letter.
    EXPECT_TRUE(f.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
                std::string::npos) << f;
    // An unreadable file gives -1 here and fails the next check.
    int n = PdfPages((split / f).string());
    EXPECT_GE(n, 2) << f;  // two copies
    // Both copies of a receipt take the same number of pages, so an odd total means that a copy
    // was cut short or mixed with another.
    EXPECT_EQ(n % 2, 0) << f;
    pages += n;
  }
  // The separate files together must hold as many pages as the single PDF of the same run, so no
  // page is lost or doubled.
  EXPECT_EQ(pages, PdfPages(one));
}

TEST_F(OutputTest, SameInputGivesTheSameBytesWithSourceDateEpoch) {
  std::string a = work_ / "a.pdf", b = work_ / "b.pdf";
  std::string bin = e2e::Quote(NRW_REPORT_BIN);
  // Without a fixed date, two prints could differ merely by the time at which they ran.
  std::string env = "SOURCE_DATE_EPOCH=1700000000 ";
  ASSERT_EQ(e2e::Shell(env + bin + " print --db " + e2e::Quote(db_) + " --out " + e2e::Quote(a)).status, 0);
  ASSERT_EQ(e2e::Shell(env + bin + " print --db " + e2e::Quote(db_) + " --out " + e2e::Quote(b)).status, 0);
  EXPECT_EQ(e2e::ReadFile(a), e2e::ReadFile(b));
  // Two empty files would also be equal.
  EXPECT_FALSE(e2e::ReadFile(a).empty());
}

TEST_F(OutputTest, AnInterruptedPrintKeepsNoOutputAndExits130) {
  // Enough receipts that the print is still running when the signal arrives.
  const TestDb big_db = TestDb::Demo({"--employees", "400"});
  const std::string big = big_db.path();
  std::string pdf = work_ / "r.pdf", trace = work_ / "t.jsonl", err = work_ / "err.txt";
  fs::path png = work_.path() / "png";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Only the child's standard error goes to the file, which the parent reads to follow the
    // progress.
    FILE* e = std::freopen(err.c_str(), "w", stderr);
    (void)e;
    // PNG previews make the print slow enough to be interrupted midway.
    ::execl(NRW_REPORT_BIN, NRW_REPORT_BIN, "print", "--db", big.c_str(), "--out", pdf.c_str(),
            "--png", png.c_str(), "--trace", trace.c_str(), "--progress", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait until the progress bar shows the print running, then press Ctrl-C.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 20 ms for at most 60 seconds. The signal is sent even if the deadline passes, and
  // the checks below then decide the result.
  while (e2e::ReadFile(err).find("rows/s") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The program has to handle the signal and exit by itself. Dying from SIGINT would skip its
  // cleaning up and fails here.
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  // By shell convention 128 plus the signal's number, and SIGINT is 2.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_NE(e2e::ReadFile(err).find("interrupted"), std::string::npos) << e2e::ReadFile(err);
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_FALSE(fs::exists(trace));
  for (const auto& name : FilesIn(work_.path())) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
  // The folder may or may not exist yet when the signal arrives. Either is accepted, as long as no
  // preview remains in it.
  if (fs::exists(png)) {
    EXPECT_TRUE(FilesIn(png).empty());
  }
}

TEST_F(OutputTest, AReadOnlyFolderFailsAndKeepsTheEarlierFile) {
  fs::path ro = work_.path() / "ro";
  fs::create_directory(ro);
  std::string pdf = (ro / "r.pdf").string();
  { std::ofstream(pdf) << "earlier good file"; }
  // Without write permission on the folder, no entry in it can be created, renamed or removed, so
  // a finished file cannot take the place of r.pdf.
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // The other user needs to pass through these folders to reach the database and the output.
  fs::permissions(work_.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(demo_->dir().path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  // Root writes anywhere: run the print as an ordinary user, who must be
  // able to reach the build folder.
  std::string as_user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  // A trial print without --out shows whether that user can run the program at all. If not, the
  // test is skipped, because a failure below would prove nothing about the read-only folder.
  if (!as_user.empty() &&
      e2e::Shell(as_user + e2e::Quote(NRW_REPORT_BIN) + " print --db " + e2e::Quote(db_)).status != 0) {
    GTEST_SKIP() << "an ordinary user cannot run " NRW_REPORT_BIN " on " << db_;
  }
  Result r = e2e::Shell(as_user + e2e::Quote(NRW_REPORT_BIN) + " print --db " + e2e::Quote(db_) +
                        " --out " + e2e::Quote(pdf));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(pdf), std::string::npos) << r.err;
  EXPECT_EQ(e2e::ReadFile(pdf), "earlier good file");
}

TEST_F(OutputTest, AFullDeviceFailsAndKeepsTheOtherOutputsAsTheyWere) {
  std::string trace = work_ / "t.jsonl";
  { std::ofstream(trace) << "earlier trace"; }
  // /dev/full opens normally but fails each write, so the error comes only once the print is under
  // way. The trace could have been written, yet it must not replace the earlier one when the PDF
  // fails.
  Result r = Report({"print", "--db", db_, "--out", "/dev/full", "--trace", trace});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("/dev/full"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(e2e::ReadFile(trace), "earlier trace");
  // A failed print must also remove the temporary files of the outputs that did not fail.
  for (const auto& name : FilesIn(work_.path())) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

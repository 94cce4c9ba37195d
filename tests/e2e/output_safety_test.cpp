// Outputs and inputs that cannot hurt: a print refuses, before anything is
// written, an output that is one of its inputs or another output, a folder
// where a file goes or a file where a folder goes, standard output twice; a
// failed print changes no file; devices, FIFOs and standard output are
// written in place; what a killed run left is removed by the next one.
// Damaged or hostile databases, definitions, plug-ins and option texts end
// with a message that says what and where, and change no file either.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "e2e/run_command.h"

namespace fs = std::filesystem;
using e2e::Report;
using e2e::Result;

namespace {

// Every entry under dir: its type, permissions and a hash of its content
// (or where a symlink points).
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // The iterator does not descend into symlinked folders, so a link counts as one entry. The map
  // sorts by path, so two snapshots compare equal whatever order the folder is read in.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // lstat describes a symlink itself rather than its target, so a link replaced by a regular
    // file shows as a change of mode.
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " ";
    // Only regular files are read. A FIFO or device contributes its mode alone, since reading a
    // FIFO that nobody writes to would block. Times are left out: a file rewritten with the same
    // bytes and mode counts as unchanged.
    if (S_ISREG(st.st_mode)) {
      what += std::to_string(std::hash<std::string>{}(e2e::ReadFile(e.path())));
    } else if (S_ISLNK(st.st_mode)) {
      what += fs::read_symlink(e.path()).string();
    }
    // lexically: fs::relative would resolve a symlink to its target's name.
    out[e.path().lexically_relative(dir).string()] = what;
  }
  return out;
}

// False for a missing path and for a symlink to a device, so it also notices a device that was
// removed or replaced by a file.
bool IsCharDevice(const char* path) {
  struct stat st {};
  return ::lstat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

// The tests print from the copy v.db, not from db_, so a print that overwrote its own database
// would damage only the copy. Most of them take a Snapshot of the work folder, run the print and
// compare.
class OutputSafetyTest : public e2e::DemoDbTest<OutputSafetyTest> {
 protected:
  // The work folder of a print: a copy of the database with a hard link and
  // a symlink to it, copies of the plug-in and of the definition, earlier
  // outputs and a folder.
  void SetUp() override {
    w_ = work_.path().string();
    // copy_file without an overwrite option throws when the target exists, so each test must start
    // with a work folder that has none of these names.
    fs::copy_file(db_, w_ + "/v.db");
    // The hard link is the same file under a second name and the symlink a path that leads to it.
    // Comparing path texts would miss both.
    fs::create_hard_link(w_ + "/v.db", w_ + "/hard.db");
    fs::create_symlink(w_ + "/v.db", w_ + "/sym.db");
    fs::copy_file(NRW_PLUGIN_PATH, w_ + "/p.so");
    fs::copy_file(std::string(NRW_SOURCE_DIR) + "/layouts/recibo_ferias.json", w_ + "/def.json");
    // The known contents let a Snapshot tell an earlier output that was kept from one that was
    // truncated or rewritten.
    nrw::test::WriteFile(w_ + "/x.pdf", "earlier x");
    nrw::test::WriteFile(w_ + "/a.pdf", "earlier a");
    fs::create_directory(w_ + "/DIR");
    nrw::test::WriteFile(w_ + "/DIR/keep", "k");
    // Devices of the folder's own (where the system lets us make them), so
    // a print that replaced a device would harm nothing outside it.
    devices_ = ::mknod((w_ + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
               ::mknod((w_ + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  }

  // Making a device node needs a privilege that the test may lack, and then the system's own
  // device is used. The pairs 1, 3 and 1, 7 given to makedev are Linux's numbers for null and
  // full.
  std::string Null() const { return devices_ ? w_ + "/null" : "/dev/null"; }
  std::string Full() const { return devices_ ? w_ + "/full" : "/dev/full"; }

  std::string w_;
  // True only when both nodes were made. If either fails, Null and Full both fall back to the
  // system's devices.
  bool devices_ = false;
};

// Each row is one refused print. The exit status, the message, an empty standard output and an
// unchanged folder are all checked, because a correct message alone would not show that nothing
// was written first.
TEST_F(OutputSafetyTest, RefusesEveryHarmfulOutputAndChangesNoFile) {
  struct Row {
    const char* fault;
    std::vector<std::string> args;  // after "print --db W/v.db"; "@" stands for W
    std::string message;            // "@" stands for W
  } rows[] = {
      {"the database as the PDF", {"--out", "@/v.db"},
       "--out '@/v.db' is the same file as the database --db '@/v.db'"},
      {"a hard link to the database as the trace", {"--trace", "@/hard.db"},
       "--trace '@/hard.db' is the same file as the database --db '@/v.db'"},
      {"a symlink to the database as the pages", {"--pages", "@/sym.db"},
       "--pages '@/sym.db' is the same file as the database --db '@/v.db'"},
      {"the plug-in as the PDF", {"--plugin", "@/p.so", "--out", "@/p.so"},
       "--out '@/p.so' is the same file as the plug-in --plugin '@/p.so'"},
      {"the definition as the trace", {"--report", "@/def.json", "--trace", "@/./def.json"},
       "--trace '@/./def.json' is the same file as the report definition --report '@/def.json'"},
      {"one file for two outputs", {"--out", "@/x.pdf", "--trace", "@/DIR/../x.pdf"},
       "--trace '@/DIR/../x.pdf' and --out '@/x.pdf' are the same file"},
      {"standard output for two outputs", {"--out", "-", "--pages", "-"},
       "--out and --pages both write to standard output ('-'); only one output can"},
      {"a folder as the trace", {"--out", "@/a.pdf", "--trace", "@/DIR"},
       "--trace '@/DIR' is a folder; give a file name"},
      {"a file as the PNG folder", {"--out", "@/x.pdf", "--png", "@/a.pdf"},
       "--png '@/a.pdf' is not a folder"},
      {"standard output as a folder", {"--split", "-"},
       "--split '-': standard output takes one file, not a folder"},
      {"a full device as the trace", {"--out", "@/a.pdf", "--trace", "FULL"},
       "Cannot write trace file 'FULL': No space left on device"},
  };
  // Turns a row's text into real paths: "@/v.db" becomes the work folder's path followed by
  // "/v.db". FULL is replaced first, so that letters in the folder's own path are not taken for
  // it. The search for '@' restarts from the beginning each time, so the folder's path must not
  // contain one.
  auto fill = [this](std::string s) {
    if (size_t at = s.find("FULL"); at != std::string::npos) s.replace(at, 4, Full());
    for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, w_);
    return s;
  };
  for (const Row& row : rows) {
    // Taken anew for each row, so that a change made by one row is reported once and not again by
    // the rows after it.
    const auto before = Snapshot(w_);
    std::vector<std::string> args = {"print", "--db", w_ + "/v.db"};
    for (const std::string& a : row.args) args.push_back(fill(a));
    Result r = Report(args);
    // These are EXPECT and not ASSERT, so one failing row does not hide the results of the others.
    EXPECT_EQ(r.status, 1) << row.fault << ": " << r.err;
    EXPECT_NE(r.err.find(fill(row.message)), std::string::npos)
        << row.fault << ": " << r.err;
    // In the rows that send an output to '-', this shows that the refusal came before the first
    // byte.
    EXPECT_EQ(r.out, "") << row.fault;
    EXPECT_EQ(Snapshot(w_), before) << row.fault;
    // The snapshot covers devices made in the work folder. This check also covers the fallback to
    // /dev/null and /dev/full, which lie outside it.
    EXPECT_TRUE(IsCharDevice(Null().c_str()) && IsCharDevice(Full().c_str())) << row.fault;
  }
}

TEST_F(OutputSafetyTest, RefusesEveryHostileInputAndChangesNoFile) {
  // The definition with one change, written to the work folder.
  const std::string layout = e2e::ReadFile(std::string(NRW_SOURCE_DIR) + "/layouts/recibo_ferias.json");
  // Replaces only the first occurrence of the text. A text that is not found fails the test,
  // because otherwise a later edit of the layout would leave the row printing a definition without
  // its fault.
  auto definition = [&](const std::string& name, const std::string& from, const std::string& to) {
    std::string text = layout;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    nrw::test::WriteFile(w_ + "/" + name, text);
  };
  // Changes a fresh copy, so v.db stays intact for the rows that name no database of their own.
  auto database = [&](const std::string& name, const std::string& sql) {
    fs::copy_file(w_ + "/v.db", w_ + "/" + name, fs::copy_options::overwrite_existing);
    e2e::SqliteFile(w_ + "/" + name).Exec(sql);
  };
  const std::string plugin = e2e::ReadFile(NRW_PLUGIN_PATH);
  nrw::test::WriteFile(w_ + "/cut.so", plugin.substr(0, plugin.size() / 2));
  nrw::test::WriteFile(w_ + "/notafont.ttf", "not a font at all");
  // Nothing ever writes to this FIFO, so a print that opened it for reading could wait forever. It
  // has to be refused by its type.
  ASSERT_EQ(::mkfifo((w_ + "/fifo.db").c_str(), 0644), 0);
  // The brackets balance, so the definition is well-formed JSON and the depth is its only fault.
  // The extra key goes in before "page" and leaves the rest as it was.
  definition("deep.json", "\"page\": {",
             "\"_deep\": " + std::string(100000, '[') + std::string(100000, ']') +
                 ", \"page\": {");
  // 1e308 still fits in a double, whose largest value is about 1.8e308. The number therefore
  // parses, and it is the range check that must refuse it.
  definition("wide.json", "\"width\": 210", "\"width\": 1e308");
  definition("font.json", "\"file\": \"DejaVuSans.ttf\"", "\"file\": \"" + w_ + "/notafont.ttf\"");
  // 5000 mm is the largest side the page check accepts, so the definition itself passes. At 1200
  // dpi a side comes to 5000 / 25.4 * 1200, about 236220 pixels, far above the 32767 that a
  // preview may have.
  definition("huge.json", "\"width\": 210,\n    \"height\": 297",
             "\"width\": 5000,\n    \"height\": 5000");
  // char(0) puts a NUL in the middle of the text. Code that treated the value as a C string would
  // see only 'lo', so the expected message has to show what follows the NUL as well.
  database("lots.db", "UPDATE RECIBOFERIASEVENTO SET VALOREVENTO = 'lo' || char(0) || 'ts'"
                      " WHERE CODIGOFUNCCONTR = 1005 AND CODIGOEVENTO = 101 AND SEQRECIBOFERIAS = 2");
  // The WHERE aims at installment 2 of contract 1005, the receipt that the expected message names.
  database("big.db", "UPDATE RECIBOFERIASEVENTO SET VALOREVENTO = 123456789012.5"
                     " WHERE CODIGOFUNCCONTR = 1005 AND CODIGOEVENTO = 101 AND SEQRECIBOFERIAS = 2");
  // SQLite records WAL mode in the database file, so it still holds for the connections opened
  // later.
  database("wal.db", "PRAGMA journal_mode = WAL");
  // A writer that keeps changes in the log while the print runs.
  auto writer = std::make_unique<e2e::SqliteFile>(w_ + "/wal.db");
  // With automatic checkpoints off, the update stays in wal.db-wal. SQLite moves the log into the
  // database and deletes it when the last connection closes, so the writer must stay open while
  // the rows run.
  writer->Exec("PRAGMA wal_autocheckpoint = 0; UPDATE EMPRESA SET NOMEEMPRESA = NOMEEMPRESA || ' '");

  struct Row {
    const char* fault;
    std::vector<std::string> args;  // "@" stands for the work folder
    std::string message;
  } rows[] = {
      {"a WAL database with changes in its log", {"--db", "@/wal.db"},
       "it is a write-ahead-log (WAL) database with changes still in '@/wal.db-wal'"},
      {"a FIFO as the database", {"--db", "@/fifo.db"},
       "it is not a regular file (a device, FIFO or socket)"},
      {"a database path that reads as an SQLite URI", {"--db", "file:@/v.db?mode=memory"},
       "Database file 'file:@/v.db?mode=memory' not found"},
      {"a definition nested 100 000 deep", {"--report", "@/deep.json"},
       "arrays and objects nested deeper than 64 levels"},
      {"a page 1e308 mm wide", {"--report", "@/wide.json"},
       "page.width: expected a number from 10 to 5000 mm"},
      {"text with a NUL byte in an amount column", {"--db", "@/lots.db"},
       "column VALOREVENTO holds 'lo\\0ts', which is not a number"},
      {"a truncated plug-in", {"--plugin", "@/cut.so"}, "' is truncated: "},
      {"a plug-in that throws an int", {"--plugin", NRW_ODD_PLUGIN_DIR "/nrw_odd_throws.so"},
       "ended the print with an exception that is not a standard one"},
      {"an amount too large for the receipt", {"--db", "@/big.db"},
       "Receipt of company 1, contract 1005, installment 2, "},
      {"a font file that is not a font", {"--report", "@/font.json"},
       "unknown file format (not a font file)"},
      {"a PNG preview too large to draw", {"--report", "@/huge.json", "--png", "@/png", "--dpi", "1200"},
       "a PNG preview holds at most 32767 pixels a side"},
      {"a mistyped calculation group", {"--set", "pCodigoGrupoProc=1;DROP"},
       "--set pCodigoGrupoProc='1;DROP': expected a whole number"},
  };
  // The same replacement as in the test above, without FULL, which no row here uses. It is applied
  // to the expected messages too, since they quote the paths.
  auto fill = [this](std::string s) {
    for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, w_);
    return s;
  };
  // With the writer still open, the snapshot includes the log beside wal.db, so a print that
  // emptied or removed it would be noticed.
  for (const Row& row : rows) {
    const auto before = Snapshot(w_);
    // A row's own --db comes after this one, and the expected messages show that the later one is
    // used.
    std::vector<std::string> args = {"print", "--db", w_ + "/v.db", "--out", w_ + "/r.pdf"};
    for (const std::string& a : row.args) args.push_back(fill(a));
    Result r = Report(args);
    EXPECT_EQ(r.status, 1) << row.fault << ": " << r.err;
    EXPECT_NE(r.err.find(fill(row.message)), std::string::npos) << row.fault << ": " << r.err;
    EXPECT_EQ(r.out, "") << row.fault;
    // r.pdf and the png folder do not exist before the rows run, so this also fails if a refused
    // print leaves either of them behind.
    EXPECT_EQ(Snapshot(w_), before) << row.fault;
    EXPECT_TRUE(IsCharDevice(Null().c_str()) && IsCharDevice(Full().c_str())) << row.fault;
  }
  // Closes the WAL database only now that every row has run.
  writer.reset();

  // An interval of a thousand ranges is no fault: it prints.
  std::string contracts;
  // Gives "2000-2001,", then "2003-2004,", and so on up to "4997-4998,". One number is left out
  // between neighbours, so the ranges cannot be joined into one.
  for (int k = 0; k < 1000; ++k) {
    contracts += std::to_string(2000 + 3 * k) + "-" + std::to_string(2001 + 3 * k) + ",";
  }
  // Ends the list without a trailing comma and adds contract 1005, which the updates above rely
  // on.
  contracts += "1001-1005";
  Result r = Report({"print", "--db", w_ + "/v.db", "--out", w_ + "/r.pdf", "--set",
                     "pCodigoFuncContr=" + contracts});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(OutputSafetyTest, StandardOutputAndDevicesAreWrittenInPlace) {
  // Fixes the date for both prints, so their bytes can be compared.
  const std::string env = "SOURCE_DATE_EPOCH=1700000000 ";
  // The reference print runs before the snapshot, so its r.pdf is part of both the earlier and the
  // later state.
  Result file = e2e::Shell(env + e2e::Quote(NRW_REPORT_BIN) + " print --db " +
                           e2e::Quote(w_ + "/v.db") + " --out " + e2e::Quote(w_ + "/r.pdf"));
  ASSERT_EQ(file.status, 0) << file.err;
  const auto before = Snapshot(w_);
  // Three outputs go to three places that are not regular files. Anything else written to standard
  // output would mix with the PDF and break the comparison below.
  Result piped = e2e::Shell(env + e2e::Quote(NRW_REPORT_BIN) + " print --db " +
                            e2e::Quote(w_ + "/v.db") + " --out - --trace " + e2e::Quote(Null()) + " --pages /dev/stderr");
  ASSERT_EQ(piped.status, 0);
  // Standard output holds the PDF and nothing else: the same bytes.
  EXPECT_TRUE(piped.out == e2e::ReadFile(w_ + "/r.pdf")) << "the PDF on standard output differs";
  EXPECT_EQ(Snapshot(w_), before);
  EXPECT_TRUE(IsCharDevice(Null().c_str()));
}

TEST_F(OutputSafetyTest, ATraceIntoAFifoReachesTheReaderAndTheFifoStays) {
  const std::string fifo = w_ + "/trace.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Opening a FIFO waits for the other end, so cat runs in the background. The print's status is
  // saved before wait, which lets cat finish the copy, and is then returned as the status of the
  // whole command.
  Result r = e2e::Shell("cat " + e2e::Quote(fifo) + " > " + e2e::Quote(w_ + "/copy") + " & " +
                        e2e::Quote(NRW_REPORT_BIN) + " print --db " + e2e::Quote(w_ + "/v.db") +
                        " --trace " + e2e::Quote(fifo) + "; s=$?; wait; exit $s");
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  // lstat looks at the name itself, so a finished file renamed over the FIFO would show here as a
  // regular file.
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  const auto lines = e2e::Lines(e2e::ReadFile(w_ + "/copy"));
  ASSERT_FALSE(lines.empty());
  // The last line has to start with an end_page record, which shows that the reader received the
  // trace to its end.
  EXPECT_EQ(lines.back().rfind("{\"end_page\":", 0), 0u) << lines.back();
  for (const auto& e : fs::directory_iterator(w_)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

TEST_F(OutputSafetyTest, OneBlockedReceiptNameLeavesTheEarlierPrintInPlace) {
  const std::string split = w_ + "/split";
  Result first = Report({"print", "--db", w_ + "/v.db", "--split", split});
  ASSERT_EQ(first.status, 0) << first.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(split)) {
    if (e.path().extension() == ".pdf") names.push_back(e.path().filename().string());
  }
  // Folder order is unspecified. Sorting makes names[4] a definite receipt with four names before
  // it, which a print that replaced files one at a time could already have changed.
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 5u);
  // A folder now holds the receipt's name, so a file cannot be renamed onto it.
  fs::remove(split + "/" + names[4]);
  fs::create_directory(split + "/" + names[4]);
  const auto before = Snapshot(w_);
  // a.pdf is not blocked, yet it must keep its earlier content too: one bad output stops them all.
  Result r = Report({"print", "--db", w_ + "/v.db", "--out", w_ + "/a.pdf", "--split", split});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'" + split + "/" + names[4] + "': it is a folder"), std::string::npos)
      << r.err;
  EXPECT_EQ(Snapshot(w_), before);
}

TEST_F(OutputSafetyTest, TheNextRunRemovesWhatAKilledRunLeft) {
  const std::string dead = std::to_string(nrw::test::DeadPid());
  // The test's own process runs throughout the print, so a temporary file that carries its number
  // belongs to a live process.
  const std::string alive = std::to_string(::getpid());
  fs::create_directory(w_ + "/png");
  // The names have the form output.tmp-PID-nrw- followed by twelve letters or digits. Each belongs
  // to an output of the print below, one of them inside the PNG folder.
  const std::vector<std::string> stale = {"r.pdf.tmp-" + dead + "-nrw-Ab3dE6gH9jK1",
                                          "t.jsonl.tmp-" + dead + "-nrw-000000000000",
                                          "png/page-0001.png.tmp-" + dead + "-nrw-zzzzzzzzzzzz"};
  // Each name misses part of that pattern: the first has a live process, the second has a dead one
  // but no "-nrw-" ending, and the third has only a number.
  const std::vector<std::string> kept = {"r.pdf.tmp-" + alive + "-nrw-Ab3dE6gH9jK1",
                                         "notes.tmp-" + dead, "png/page-0002.png.tmp-1"};
  for (const auto& name : stale) nrw::test::WriteFile(w_ + "/" + name, "left");
  for (const auto& name : kept) nrw::test::WriteFile(w_ + "/" + name, "mine");
  // The low resolution keeps the previews small, as only the cleaning up matters here.
  Result r = Report({"print", "--db", w_ + "/v.db", "--out", w_ + "/r.pdf", "--trace",
                     w_ + "/t.jsonl", "--png", w_ + "/png", "--dpi", "18"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(w_ + "/" + name)) << name;
  for (const auto& name : kept) EXPECT_EQ(e2e::ReadFile(w_ + "/" + name), "mine") << name;
}

}  // namespace

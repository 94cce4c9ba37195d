// A folder of PNG previews or receipt PDFs holds the files of one print:
// what an earlier print wrote and this one did not goes, anything else stays.
#include "platform/render/output_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/render/png_sink.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

namespace fs = std::filesystem;
using testing::Element;
using testing::TempDir;
using testing::TextBand;

class OutputFolderTest : public ::testing::Test {
 protected:
  OutputFolderTest() : def_(testing::SmallDefinition()) {
    SectionDef s;
    s.number = 8;
    s.height = 10;
    s.elements = {Element(ElementKind::Variable, 0, 0, 60, 8, "")};
    def_->sections[8] = s;
  }

  // A print of pages PNG previews into the folder; committed unless told.
  void Print(int pages, bool commit = true) {
    PngSink sink(dir_.path().string(), def_, 18);
    for (int p = 1; p <= pages; ++p) {
      sink.OnSection(TextBand(def_->sections[8], {"página " + std::to_string(p)}, p));
      sink.OnEndPage(p);
    }
    if (commit) sink.Commit();
  }

  static std::vector<std::string> Pages(int from, int to) {
    std::vector<std::string> names;
    for (int p = from; p <= to; ++p) names.push_back(PngSink::FileName(p));
    return names;
  }

  std::vector<std::string> Manifest() {
    return OutputFolder(dir_.path().string(), "png", "page-", ".png").ReadManifest();
  }

  std::shared_ptr<ReportDefinition> def_;
  TempDir dir_;
};

TEST_F(OutputFolderTest, AShorterPrintRemovesThePagesOfTheLongerOneBefore) {
  Print(5);
  EXPECT_EQ(Manifest(), Pages(1, 5));
  testing::WriteFile(dir_ / "notas.txt", "do usuário");
  Print(2);
  std::vector<std::string> expected = {".nrw-report-png", "notas.txt"};
  for (const std::string& name : Pages(1, 2)) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir_.Entries(), expected);
  EXPECT_EQ(Manifest(), Pages(1, 2));
  EXPECT_EQ(testing::ReadFile(dir_ / "notas.txt"), "do usuário");
}

TEST_F(OutputFolderTest, AFailedPrintLeavesTheEarlierOneAsItWas) {
  Print(4);
  const std::string page3 = testing::ReadFile(dir_ / "page-0003.png");
  Print(1, /*commit=*/false);
  std::vector<std::string> expected = Pages(1, 4);
  expected.insert(expected.begin(), ".nrw-report-png");
  EXPECT_EQ(dir_.Entries(), expected);
  EXPECT_EQ(testing::ReadFile(dir_ / "page-0003.png"), page3);
  EXPECT_EQ(Manifest(), Pages(1, 4));
}

// A print whose other outputs fail after its pages were put in place puts
// the folder back as the earlier print left it, manifest included.
TEST_F(OutputFolderTest, RevertAfterInstallPutsTheEarlierPrintBack) {
  Print(3);
  std::map<std::string, std::string> before;
  for (const std::string& name : dir_.Entries()) before[name] = testing::ReadFile(dir_ / name);
  {
    PngSink sink(dir_.path().string(), def_, 36);  // other pixels than the earlier pages
    sink.OnSection(TextBand(def_->sections[8], {"outra"}, 1));
    sink.OnEndPage(1);
    sink.Finish();
    sink.Install();
    EXPECT_NE(testing::ReadFile(dir_ / "page-0001.png"), before["page-0001.png"]);
    EXPECT_TRUE(sink.Revert().empty());
  }
  std::map<std::string, std::string> after;
  for (const std::string& name : dir_.Entries()) after[name] = testing::ReadFile(dir_ / name);
  EXPECT_EQ(after, before);
  EXPECT_EQ(Manifest(), Pages(1, 3));
}

// The manifest says what to remove, but only a plain file of the folder with
// the sink's own name pattern is ever removed.
TEST_F(OutputFolderTest, RemovesNothingThatIsNotAPageItWroteWhateverTheManifestSays) {
  TempDir outside;
  testing::WriteFile(outside / "page-0009.png", "fora");
  testing::WriteFile(dir_ / "page-0007.png", "do usuário, com o nome de uma página");
  testing::WriteFile(dir_ / "foto.png", "do usuário");
  testing::WriteFile(dir_ / "page-0008.jpg", "do usuário");
  fs::create_directory(dir_.path() / "page-0010.png");
  fs::create_symlink(outside / "page-0009.png", dir_.path() / "page-0011.png");
  testing::WriteFile(dir_ / ".nrw-report-png",
                     "page-0005.png\nfoto.png\npage-0008.jpg\n../" +
                         fs::path(outside.path()).filename().string() +
                         "/page-0009.png\npage-0010.png\npage-0011.png\n" + outside / "page-0009.png" +
                         "\n");
  testing::WriteFile(dir_ / "page-0005.png", "escrito por uma impressão anterior");
  Print(1);
  EXPECT_FALSE(fs::exists(dir_ / "page-0005.png"));  // listed and ours: gone
  EXPECT_EQ(testing::ReadFile(dir_ / "page-0007.png"), "do usuário, com o nome de uma página");
  EXPECT_EQ(testing::ReadFile(dir_ / "foto.png"), "do usuário");
  EXPECT_EQ(testing::ReadFile(dir_ / "page-0008.jpg"), "do usuário");
  EXPECT_TRUE(fs::is_directory(dir_.path() / "page-0010.png"));
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "page-0011.png"));
  EXPECT_EQ(testing::ReadFile(outside / "page-0009.png"), "fora");
  EXPECT_EQ(Manifest(), Pages(1, 1));
}

// What the folder held when it was opened: a file of any other plain name
// can be made without looking the name up.
TEST(OutputFolderListing, ANameIsAbsentOnlyWhenTheFolderDidNotHoldIt) {
  testing::TempDir dir;
  testing::WriteFile(dir / "recibo-1.pdf", "1");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink("recibo-1.pdf", dir / "link.pdf");
  OutputFolder folder(dir.path().string(), "split", "", ".pdf");
  OutputFolder shared(dir.path().string(), "split", "", ".pdf", /*shared=*/true);
  testing::WriteFile(dir / "later.pdf", "made after the folder was opened");
  static const struct {
    const char* name;
    bool absent;
  } kCases[] = {
      {"recibo-2.pdf", true}, {"later.pdf", true},  // what the folder held then
      {"recibo-1.pdf", false}, {"sub", false},      {"link.pdf", false},
      {"sub/recibo-1.pdf", false},                   // a sub-folder is not listed
      {".", false},           {"..", false},        {"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(folder.WasAbsent(c.name), c.absent) << c.name;
    EXPECT_FALSE(shared.WasAbsent(c.name)) << c.name << ": a shared folder changes meanwhile";
  }
}

}  // namespace
}  // namespace nrw::render

namespace nrw::render {
namespace {

// A print that never puts its files in place takes back the folders it made
// for them, and only those, and only while they are empty.
TEST(OutputFolderAbandon, RemovesOnlyTheEmptyFoldersItMade) {
  testing::TempDir dir;
  {
    OutputFolder folder(dir / "a/b/c", "png", "page-", ".png");
    ASSERT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    folder.Abandon();
  }
  EXPECT_TRUE(dir.Entries().empty()) << "a, a/b and a/b/c were all made by the folder";

  std::filesystem::create_directories(dir / "keep");
  testing::WriteFile(dir / "keep/mine.txt", "x");
  {
    OutputFolder folder(dir / "keep/new", "png", "page-", ".png");
    testing::WriteFile(dir / "keep/new/other.txt", "y");  // something else wrote here
    folder.Abandon();
  }
  EXPECT_EQ(testing::ReadFile(dir / "keep/new/other.txt"), "y");
  EXPECT_EQ(testing::ReadFile(dir / "keep/mine.txt"), "x");

  {
    OutputFolder folder(dir / "keep", "png", "page-", ".png");
    folder.Abandon();
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "keep")) << "a folder that was there stays";
}

// A folder several prints write at once (the shards of a run, on this
// machine or others) keeps no manifest and removes nothing: neither an
// earlier print's files nor a temporary file whose process this machine
// does not know (it may be another machine's).
TEST(OutputFolderShared, RemovesNothingAndKeepsNoManifest) {
  testing::TempDir dir;
  {
    OutputFolder earlier(dir.path().string(), "png", "page-", ".png");
    earlier.Commit({"page-0007.png"}, [&] { testing::WriteFile(dir / "page-0007.png", "7"); });
  }
  const std::string manifest = testing::ReadFile(dir / ".nrw-report-png");
  const std::string in_flight = "page-0001.png.tmp-999999999-nrw-ABCDEFGHIJKL";
  long pid = 0;
  ASSERT_TRUE(IsTemporaryName(in_flight, &pid));
  testing::WriteFile(dir / in_flight, "another machine's");
  {
    OutputFolder shared(dir.path().string(), "png", "page-", ".png", /*shared=*/true);
    shared.Commit({"page-0002.png"}, [&] { testing::WriteFile(dir / "page-0002.png", "2"); });
  }
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{".nrw-report-png", in_flight,
                                                     "page-0002.png", "page-0007.png"}));
  EXPECT_EQ(testing::ReadFile(dir / ".nrw-report-png"), manifest);

  { OutputFolder own(dir.path().string(), "png", "page-", ".png"); }
  EXPECT_FALSE(std::filesystem::exists(dir / in_flight)) << "a folder of its own sweeps it";
}

}  // namespace
}  // namespace nrw::render

// An output file cannot hurt: its temporary is made exclusively under an
// unpredictable name and never through a symlink, with the permissions the
// target should have; devices, FIFOs and streams are written in place; a
// replaced file can be put back; what a killed run left is recognised.
#include "platform/core/output_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "nrw/exception.h"
#include "platform/render/display_list_sink.h"
#include "platform/render/pages_json_sink.h"
#include "platform/render/pdf_sink.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(OutputFile, NeverWritesThroughASymlinkAtTheTemporaryNameOfEarlierVersions) {
  TempDir dir;
  const std::string target = dir / "recibos.pdf";
  const std::string victim = dir / "victim";
  WriteFile(victim, "precious");
  // Earlier versions wrote "<target>.tmp-<pid>" with O_CREAT|O_TRUNC.
  fs::create_symlink(victim, target + ".tmp-" + std::to_string(::getpid()));
  OutputFile file(target);
  file.Write("new");
  file.Commit();
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_EQ(ReadFile(target), "new");
}

TEST(OutputFile, TemporaryNamesAreFreshExclusiveAndRecognisable) {
  TempDir dir;
  const std::string target = dir / "t.jsonl";
  OutputFile a(target);
  OutputFile b(target);
  EXPECT_NE(a.TempPath(), b.TempPath());
  for (const OutputFile* f : {&a, &b}) {
    const std::string name = fs::path(f->TempPath()).filename().string();
    long pid = 0;
    EXPECT_TRUE(IsTemporaryName(name, &pid)) << name;
    EXPECT_EQ(pid, ::getpid());
    EXPECT_EQ(name.rfind("t.jsonl.tmp-", 0), 0u) << name;
  }
  EXPECT_FALSE(fs::exists(target));
}

TEST(OutputFile, GetsThePermissionsOfAPlainCreateOrOfTheFileItReplaces) {
  struct Case {
    const char* what;
    mode_t umask;
    int existing;  // mode of the file replaced, -1: none
    mode_t expected;
  } cases[] = {
      {"new file, umask 022", 022, -1, 0644},
      {"new file, umask 077", 077, -1, 0600},
      {"new file, umask 0", 0, -1, 0666},
      {"replaces a 0640 file", 022, 0640, 0640},
      {"replaces a 0600 file under umask 0", 0, 0600, 0600},
      {"replaces a 0664 file under umask 077", 077, 0664, 0664},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string target = dir / "out.pdf";
    if (c.existing >= 0) {
      WriteFile(target, "old");
      ::chmod(target.c_str(), static_cast<mode_t>(c.existing));
    }
    ScopedUmask mask(c.umask);
    OutputFile file(target);
    EXPECT_EQ(ModeOf(file.TempPath()), c.expected) << c.what << ": the temporary";
    file.Write("x");
    file.Commit();
    EXPECT_EQ(ModeOf(target), c.expected) << c.what;
  }
}

TEST(OutputFile, WritesDevicesFifosAndStreamsInPlace) {
  TempDir dir;
  // A pipe stands for a standard stream; a FIFO with a reader.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  int fifo_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo_reader, 0);
  const std::string fd_name = "/dev/fd/" + std::to_string(pipe_fds[1]);
  const std::string link = dir / "to-the-pipe";
  fs::create_symlink("/proc/self/fd/" + std::to_string(pipe_fds[1]), link);

  struct Case {
    std::string target;
    int reader;  // -1: nothing to read back
  } cases[] = {{"/dev/null", -1}, {fifo, fifo_reader}, {fd_name, pipe_fds[0]}, {link, pipe_fds[0]}};
  for (const Case& c : cases) {
    OutputFile file(c.target);
    EXPECT_TRUE(file.InPlace()) << c.target;
    EXPECT_EQ(file.TempPath(), c.target);
    file.Write("bytes");
    file.Commit();
    if (c.reader >= 0) {
      char buffer[16] = {};
      EXPECT_EQ(::read(c.reader, buffer, sizeof buffer), 5) << c.target;
      EXPECT_EQ(std::string(buffer, 5), "bytes") << c.target;
    }
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"fifo", "to-the-pipe"}));
  // The pipe's own descriptor stays open: the file wrote to a duplicate.
  EXPECT_EQ(::write(pipe_fds[1], "!", 1), 1);
  for (int fd : {pipe_fds[0], pipe_fds[1], fifo_reader}) ::close(fd);
}

TEST(OutputFile, AFolderIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  fs::create_directory(dir / "out.pdf");
  EXPECT_THROW_MSG(OutputFile file(dir / "out.pdf", "trace file"), ReportError,
                   "Cannot create trace file '" + (dir / "out.pdf") + "': it is a folder");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.pdf"});
}

TEST(OutputFile, RevertPutsBackWhatInstallReplaced) {
  struct Case {
    const char* what;
    bool existed;
  } cases[] = {{"an earlier file", true}, {"no earlier file", false}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string target = dir / "r.pdf";
    if (c.existed) WriteFile(target, "old");
    OutputFile file(target);
    file.Write("new");
    file.Install();
    EXPECT_EQ(ReadFile(target), "new") << c.what;
    EXPECT_TRUE(file.Revert()) << c.what;
    if (c.existed) {
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{"r.pdf"}) << c.what;
      EXPECT_EQ(ReadFile(target), "old") << c.what;
    } else {
      EXPECT_TRUE(dir.Entries().empty()) << c.what;
    }
  }
}

TEST(OutputFile, SettleDropsTheReplacedFile) {
  TempDir dir;
  const std::string target = dir / "r.pdf";
  WriteFile(target, "old");
  {
    OutputFile file(target);
    file.Write("new");
    file.Install();
    EXPECT_EQ(dir.Entries().size(), 2u);  // the old file kept aside
    file.Settle();
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"r.pdf"});
  }
  EXPECT_EQ(ReadFile(target), "new");
}

TEST(OutputFile, RemovesOnlyTheTemporariesOfRunsThatEnded) {
  TempDir dir;
  const std::string dead = std::to_string(nrw::test::DeadPid());
  const std::string alive = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"r.pdf.tmp-" + dead + "-nrw-Ab3dE6gH9jK1", true},
      {"page-0001.png.tmp-" + dead + "-nrw-000000000000", true},
      {"r.pdf.tmp-" + alive + "-nrw-Ab3dE6gH9jK1", false},           // still running
      {"r.pdf.tmp-" + dead, false},                                  // no marker
      {"r.pdf.tmp-" + dead + "-nrw-short", false},                   // not our suffix
      {"r.pdf.tmp-" + dead + "-nrw-Ab3dE6gH9jK1.bak", false},        // not at the end
      {"notes.txt", false},
  };
  for (const Case& c : cases) WriteFile(dir / c.name, "x");
  // A folder and a symlink with a marker name are not files we wrote.
  const std::string folder = "f.tmp-" + dead + "-nrw-Ab3dE6gH9jK1";
  const std::string link = "l.tmp-" + dead + "-nrw-Ab3dE6gH9jK1";
  fs::create_directory(dir / folder);
  fs::create_symlink(dir / "notes.txt", dir / link);

  EXPECT_EQ(RemoveStaleTemporaries(dir.path().string()), 2u);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / folder));
  EXPECT_TRUE(fs::is_symlink(dir / link));
  EXPECT_EQ(ReadFile(dir / "notes.txt"), "x");
}

// A run's outputs are replaced together: when one cannot be put in place,
// those already replaced are put back.
TEST(OutputFile, ASinkThatCannotBePutInPlaceLeavesTheOthersAsTheyWere) {
  TempDir dir;
  auto def = testing::SmallDefinition();
  SectionDef s;
  s.number = 8;
  s.height = 10;
  s.elements = {testing::Element(ElementKind::Variable, 0, 0, 60, 8, "")};
  def->sections[8] = s;
  const std::string pdf = dir / "r.pdf";
  const std::string pages = dir / "p.jsonl";
  WriteFile(pdf, "old pdf");
  MultiSink multi(def);
  multi.Add(std::make_unique<PdfSink>(pdf, nullptr));
  multi.Add(std::make_unique<PagesJsonSink>(pages, nullptr));
  multi.OnSection(testing::TextBand(def->sections[8], {"página"}, 1));
  multi.OnEndPage(1);
  // The pages' target becomes a folder with something in it after the
  // print started: its rename fails after the PDF was renamed.
  fs::create_directory(pages);
  WriteFile(pages + "/keep", "k");
  EXPECT_THROW(multi.Commit(), ReportError);
  EXPECT_EQ(ReadFile(pdf), "old pdf");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"p.jsonl", "r.pdf"}));
}

}  // namespace
}  // namespace nrw::render

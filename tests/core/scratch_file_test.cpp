// ScratchFile: the unlinked temporary file a print keeps things aside in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/scratch_file.h"

namespace nrw::core {
namespace {

// Points TMPDIR at a fresh folder for the test's length.
class InFolder {
 public:
  // The process number in the name keeps test programs running at the same time out of each
  // other's folder. The path is worked out before TMPDIR changes, so it lies in the usual
  // temporary folder.
  explicit InFolder(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() /
             ("nrw-scratch-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const char* old = std::getenv("TMPDIR");
    // Copied, because the setenv below may invalidate the pointer getenv gave.
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    ::setenv("TMPDIR", dir_.c_str(), 1);
  }
  ~InFolder() {
    if (had_) {
      ::setenv("TMPDIR", old_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::filesystem::remove_all(dir_);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string old_;
  // Tells a TMPDIR that was not set from one that was set but empty, so the destructor can restore
  // either.
  bool had_ = false;
};

TEST(ScratchFileTest, LeavesNoNameBehindAndReadsBackWhatWasWrittenAnywhere) {
  // Declared before the file, so that the file is destroyed first and the folder is removed last.
  InFolder folder("roundtrip");
  ScratchFile file;
  ASSERT_TRUE(file.Open("nrw-test"));
  // Checked while the file is open: its name must be gone already, not just after Close.
  EXPECT_TRUE(std::filesystem::is_empty(folder.dir()));
  EXPECT_EQ(ScratchFile::Folder(), folder.dir().string());

  std::string big(3 << 20, '\0');
  // The second term shifts the pattern by one for each 4096 bytes. Without it the bytes would
  // repeat every 256, and a block read from its neighbour's place would look right.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  ASSERT_TRUE(file.WriteAt(big.data(), big.size(), 0));
  ASSERT_TRUE(file.WriteAt("tail", 4, big.size() + 10));  // past the end: a hole between
  std::string back(big.size(), 'x');
  ASSERT_TRUE(file.ReadAt(back.data(), back.size(), 0));
  EXPECT_EQ(back, big);
  char hole_and_tail[14];
  // Ten bytes of the hole, which must read as zeros, and then the four of "tail".
  ASSERT_TRUE(file.ReadAt(hole_and_tail, sizeof hole_and_tail, big.size()));
  EXPECT_EQ(std::string(hole_and_tail, 10), std::string(10, '\0'));
  EXPECT_EQ(std::string(hole_and_tail + 10, 4), "tail");
}

TEST(ScratchFileTest, AReadPastTheEndFailsAndSaysTheFileIsShorter) {
  InFolder folder("short");
  ScratchFile file;
  ASSERT_TRUE(file.Open("nrw-test"));
  ASSERT_TRUE(file.WriteAt("abcdef", 6, 0));
  char four[4];
  // Only 2 of the 4 bytes asked for exist from offset 4 on. A partial read counts as a failure.
  EXPECT_FALSE(file.ReadAt(four, sizeof four, 4));
  EXPECT_EQ(ScratchFile::LastError(), "it is shorter than written");
  // After this the file is empty, so even one byte at offset 0 cannot be read.
  ASSERT_TRUE(file.Truncate());
  EXPECT_FALSE(file.ReadAt(four, 1, 0));
  file.Close();
  EXPECT_FALSE(file.IsOpen());
}

TEST(ScratchFileTest, AMissingFolderIsReportedNotCreated) {
  InFolder folder("missing");
  // Overrides the TMPDIR that InFolder set. Its destructor still restores the value from before
  // the test.
  const std::string gone = (folder.dir() / "no-such-folder").string();
  ::setenv("TMPDIR", gone.c_str(), 1);
  ScratchFile file;
  EXPECT_FALSE(file.Open("nrw-test"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(gone));
}

}  // namespace
}  // namespace nrw::core

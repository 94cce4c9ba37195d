// The split files are synced together: each file is closed without a sync
// of its own, its file system synced once before the files are renamed and
// their folders after. A file closed so has every byte, is put in place and
// put back as any other; a folder that cannot be synced is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "nrw/exception.h"
#include "platform/core/output_file.h"
#include "platform/render/output_folder.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// More than the file's buffer, so that it is written in several pieces.
std::string Content(char seed) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(seed + i % 61);
  return bytes;
}

TEST(SplitSync, AFileClosedWithoutItsOwnSyncIsCompleteAndReplacesLikeAnyOther) {
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "deferred sync" : "own sync");
    TempDir dir;
    const std::string target = (dir.path() / "recibo.pdf").string();
    WriteFile(target, "earlier");
    OutputFile file(target);
    if (deferred) file.DeferSync();
    file.Write(Content('a'));
    file.Close();
    EXPECT_EQ(ReadFile(file.TempPath()), Content('a'));
    EXPECT_EQ(ReadFile(target), "earlier");
    SyncFileSystemsOf({dir.path().string()});
    file.Install();
    SyncFolders({dir.path().string()});
    EXPECT_EQ(ReadFile(target), Content('a'));
    EXPECT_TRUE(file.Revert());
    EXPECT_EQ(ReadFile(target), "earlier");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

TEST(SplitSync, AFolderThatCannotBeSyncedIsNamed) {
  TempDir dir;
  const fs::path plain = dir.path() / "recibos.pdf";
  WriteFile(plain.string(), "not a folder");
  struct Case {
    std::string folder;
    std::string cause;  // empty: synced
  };
  const Case cases[] = {
      {dir.path().string(), ""},
      {(dir.path() / "missing").string(), "No such file or directory"},
      {plain.string(), "Not a directory"},
  };
  for (const Case& c : cases) {
    for (const bool whole_file_system : {true, false}) {
      SCOPED_TRACE(c.folder + (whole_file_system ? " (file system)" : " (folder)"));
      auto sync = [&] {
        // An existing folder first: the one that fails is named, not it.
        const std::vector<std::string> folders = {dir.path().string(), c.folder};
        if (whole_file_system) {
          SyncFileSystemsOf(folders);
        } else {
          SyncFolders(folders);
        }
      };
      if (c.cause.empty()) {
        EXPECT_NO_THROW(sync());
        continue;
      }
      try {
        sync();
        ADD_FAILURE() << "no error";
      } catch (const ReportError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write folder '" + c.folder + "': " + c.cause);
      }
    }
  }
}

}  // namespace
}  // namespace nrw::render

// PNG previews of the real program: a print that fails after its workers
// have drawn pages leaves no page of its own, and the pages of the print
// before it as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "e2e/run_command.h"

namespace {

namespace fs = std::filesystem;
using e2e::Report;
using e2e::Result;

class PngPreviewE2e : public e2e::DemoDbTest<PngPreviewE2e> {
 protected:
  // Every file of a folder, by name (none when the folder is missing).
  static std::map<std::string, std::string> Files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
      files[entry.path().filename().string()] = e2e::ReadFile(entry.path());
    }
    return files;
  }
};

// The second company's logo is damaged: its first page stops the print,
// after the first company's pages were drawn. Repeated, since the workers
// are at different points each time.
TEST_F(PngPreviewE2e, APrintStoppedByADamagedLogoLeavesNoPngAndTheEarlierPagesAsTheyWere) {
  const fs::path logos = work_.path() / "logos";
  fs::create_directories(logos);
  const std::string source = std::string(NRW_SOURCE_DIR) + "/layouts/logos/1.png";
  fs::copy_file(source, logos / "1.png");
  nrw::test::WriteFile((logos / "2.png").string(), e2e::ReadFile(source).substr(0, 300));

  const fs::path kept = work_.path() / "kept", fresh = work_.path() / "fresh";
  Result good = Report({"print", "--db", db_, "--png", kept.string(), "--dpi", "30"});
  ASSERT_EQ(good.status, 0) << good.err;
  const auto before = Files(kept);
  ASSERT_GT(before.size(), 4u);

  for (int run = 0; run < 6; ++run) {
    for (const fs::path& dir : {kept, fresh}) {
      Result r = Report({"print", "--db", db_, "--png", dir.string(), "--dpi", "30", "--logos",
                         logos.string()});
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("Image '" + (logos / "2.png").string() + "': a damaged PNG image"),
                std::string::npos)
          << r.err;
      EXPECT_TRUE(Files(dir) == (dir == kept ? before : std::map<std::string, std::string>{}))
          << dir << ": " << Files(dir).size() << " files";
    }
  }
}

}  // namespace

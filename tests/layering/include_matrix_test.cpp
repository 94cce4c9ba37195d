// Dependencies only point downwards: every #include of the product's sources
// is held to the matrix of areas the build declares (CMakeLists.txt,
// nrw_platform_area), handed to this test as NRW_INCLUDE_MATRIX:
// "area:used,used|area:...".
//
// A source belongs to the area of its folder: platform/<area>/ is that
// platform area, host/include/ is "host" (the contract, public to everyone),
// app/ (with app/receipt/) is "app", plugin/ and report/ are the report
// module, "module". An include names the area of its first folders the same
// way ("nrw/..." is host). Every area may include its own headers and the
// host's; anything else must be in its row of the matrix. An include of a
// product folder that is no area (platform/<unknown>/) is refused too, so a
// new folder cannot slip past the matrix. System headers (<vector>,
// <sqlite3.h>) and macro includes (FT_FREETYPE_H) are not the matrix's
// business. tests/, bench/ and fuzz/ may use anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/gtest_extra.h"

namespace {

namespace fs = std::filesystem;

using Matrix = std::map<std::string, std::set<std::string>>;

Matrix ParseMatrix(const std::string& text) {
  Matrix m;
  std::stringstream rows(text);
  std::string row;
  while (std::getline(rows, row, '|')) {
    const auto colon = row.find(':');
    std::set<std::string>& uses = m[row.substr(0, colon)];
    std::stringstream used(colon == std::string::npos ? "" : row.substr(colon + 1));
    std::string area;
    while (std::getline(used, area, ',')) {
      if (!area.empty()) uses.insert(area);
    }
  }
  return m;
}

const Matrix& BuildMatrix() {
  static const Matrix m = ParseMatrix(NRW_INCLUDE_MATRIX);
  return m;
}

// The area a path of the source tree (or of an include) belongs to; nullopt
// for what is no part of the product (system headers, tests). An unknown
// platform folder answers "platform/<name>", which no row allows.
std::optional<std::string> AreaOf(const std::string& path, const Matrix& m) {
  auto starts = [&](const char* prefix) { return path.rfind(prefix, 0) == 0; };
  if (starts("nrw/") || starts("host/include/")) return "host";
  if (starts("app/")) return "app";
  if (starts("plugin/") || starts("report/")) return "module";
  if (starts("platform/")) {
    const auto slash = path.find('/', 9);
    const std::string name = path.substr(9, slash == std::string::npos ? std::string::npos : slash - 9);
    if (slash != std::string::npos && m.count(name) && name != "host" && name != "app" &&
        name != "module") {
      return name;
    }
    return "platform/" + name;
  }
  return std::nullopt;
}

std::string Allowed(const std::string& area, const Matrix& m) {
  std::string out;
  const auto row = m.find(area);
  if (row != m.end()) {
    for (const auto& used : row->second) out += (out.empty() ? "" : ", ") + used;
  }
  return out.empty() ? "only its own and the host's headers"
                     : out + " (besides its own and the host's headers)";
}

// One line per include the matrix does not allow in the file at rel (its
// path from the source root), as "rel:line: ...".
std::vector<std::string> CheckFile(const fs::path& root, const std::string& rel,
                                   const Matrix& m) {
  std::vector<std::string> faults;
  const auto from = AreaOf(rel, m);
  if (!from) return faults;
  if (from->rfind("platform/", 0) == 0) {
    faults.push_back(rel + ": the folder " + *from + " is no area of the build");
    return faults;
  }
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::ifstream in(root / rel);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::smatch match;
    if (!std::regex_search(line, match, kInclude)) continue;
    const std::string target = match[2];
    const auto to = AreaOf(target, m);
    if (!to || *to == *from || *to == "host") continue;
    const auto row = m.find(*from);
    if (row != m.end() && row->second.count(*to)) continue;
    const std::string where = rel + ":" + std::to_string(number) + ": ";
    if (to->rfind("platform/", 0) == 0) {
      faults.push_back(where + "includes \"" + target + "\" of " + *to +
                       ", which is no area of the build");
    } else {
      faults.push_back(where + "area '" + *from + "' includes \"" + target + "\" of area '" +
                       *to + "'; it may use " + Allowed(*from, m));
    }
  }
  return faults;
}

std::vector<std::string> CheckTree(const fs::path& root, const Matrix& m) {
  std::vector<std::string> faults;
  static const std::set<std::string> kSourceExtensions = {".h", ".hpp", ".cpp", ".cc"};
  for (const char* top : {"platform", "host/include", "app", "plugin", "report"}) {
    if (!fs::is_directory(root / top)) continue;
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (entry.is_regular_file() && kSourceExtensions.count(entry.path().extension().string())) {
        files.push_back(entry.path().lexically_relative(root).generic_string());
      }
    }
    std::sort(files.begin(), files.end());
    for (const auto& rel : files) {
      auto more = CheckFile(root, rel, m);
      faults.insert(faults.end(), more.begin(), more.end());
    }
  }
  return faults;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(IncludeMatrix, EveryIncludeOfTheProductIsAllowed) {
  const auto faults = CheckTree(NRW_SOURCE_DIR, BuildMatrix());
  EXPECT_TRUE(faults.empty()) << Join(faults);
}

TEST(IncludeMatrix, EveryPlatformFolderIsAnAreaOfTheBuild) {
  for (const auto& entry : fs::directory_iterator(fs::path(NRW_SOURCE_DIR) / "platform")) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(BuildMatrix().count(name)) << "platform/" << name << " has no row in the matrix";
  }
}

TEST(IncludeMatrix, PlatformAreasUseOnlyAreasBelowThem) {
  // The order in which the design stacks the areas; every use points down.
  const std::vector<std::string> order = {"core", "data", "sql", "payroll", "report", "render"};
  for (size_t i = 0; i < order.size(); ++i) {
    const auto row = BuildMatrix().find(order[i]);
    ASSERT_NE(row, BuildMatrix().end()) << order[i];
    for (const auto& used : row->second) {
      const auto at = std::find(order.begin(), order.end(), used);
      EXPECT_LT(at - order.begin(), static_cast<long>(i)) << order[i] << " uses " << used;
    }
  }
}

struct IncludeCase {
  const char* file;     // path in the tree
  const char* line;     // the include line written there
  const char* fault;    // the fault reported, "" when allowed
};

TEST(IncludeMatrix, ReportsEachIncludeTheMatrixRefuses) {
  const IncludeCase cases[] = {
      {"platform/report/trace_sink.cpp", "#include \"platform/render/output_file.h\"",
       "platform/report/trace_sink.cpp:2: area 'report' includes \"platform/render/output_file.h\" "
       "of area 'render'; it may use core, data (besides its own and the host's headers)"},
      {"platform/core/interfaces.cpp", "#include \"platform/report/report.h\"",
       "platform/core/interfaces.cpp:2: area 'core' includes \"platform/report/report.h\" of "
       "area 'report'; it may use only its own and the host's headers"},
      {"platform/sql/demo_data.cpp", "  #  include <platform/payroll/entitlement.h>",
       "platform/sql/demo_data.cpp:2: area 'sql' includes \"platform/payroll/entitlement.h\" of "
       "area 'payroll'; it may use core, data (besides its own and the host's headers)"},
      {"platform/data/x.h", "#include \"app/receipt/demo_data.h\"",
       "platform/data/x.h:2: area 'data' includes \"app/receipt/demo_data.h\" of area 'app'; it "
       "may use core (besides its own and the host's headers)"},
      {"host/include/nrw/x.h", "#include \"platform/core/mask.h\"",
       "host/include/nrw/x.h:2: area 'host' includes \"platform/core/mask.h\" of area 'core'; it "
       "may use only its own and the host's headers"},
      {"report/header.cpp", "#include \"platform/report/report.h\"",
       "report/header.cpp:2: area 'module' includes \"platform/report/report.h\" of area "
       "'report'; it may use only its own and the host's headers"},
      {"platform/core/x.cpp", "#include \"platform/widgets/w.h\"",
       "platform/core/x.cpp:2: includes \"platform/widgets/w.h\" of platform/widgets, which is "
       "no area of the build"},
      {"platform/widgets/w.cpp", "#include <vector>",
       "platform/widgets/w.cpp: the folder platform/widgets is no area of the build"},
      {"platform/payroll/absences.cpp", "#include \"platform/sql/database.h\"", ""},
      {"platform/render/layout.h", "#include \"platform/report/report.h\"", ""},
      {"platform/core/variant.cpp", "#include \"nrw/variant.h\"", ""},
      {"platform/core/format_settings.cpp", "#include <unicode/locid.h>", ""},
      {"platform/render/font.cpp", "#include FT_FREETYPE_H", ""},
      {"app/receipt/demo_data.cpp", "#include \"platform/payroll/entitlement.h\"", ""},
      {"report/header.cpp", "#include \"report/recibo_ferias.h\"", ""},
      {"platform/core/x.cpp", "// #include \"platform/render/font.h\" is not a directive", ""},
  };
  for (const auto& c : cases) {
    nrw::test::TempDir dir;
    const fs::path file = dir.path() / c.file;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "// a source\n" << c.line << "\n";
    const std::string expected = *c.fault ? std::string(c.fault) + "\n" : "";
    EXPECT_EQ(Join(CheckTree(dir.path(), BuildMatrix())), expected) << c.file << ": " << c.line;
  }
}

}  // namespace

// The program as it is installed: `cmake --install` into a prefix that is
// then moved, and the Debian package `make package` built, extracted with
// dpkg-deb. Each prints the demo receipts byte for byte as the build's
// program does, and strace shows that it never touches the build or the
// source tree (its RUNPATH and its data are relative to the executable).
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_command.h"

namespace {

namespace fs = std::filesystem;
using e2e::Quote;
using e2e::Result;
using e2e::Shell;
using nrw::test::ReadFile;
using nrw::test::TempDir;

const std::string kVersion = NRW_PROJECT_VERSION;
constexpr const char* kPlugin = "nzylORReciboFeriasParceladoGraf.so";

bool Under(const std::string& path, const std::string& dir) {
  return path == dir || path.rfind(dir + "/", 0) == 0;
}

struct Traced {
  Result result;
  std::set<std::string> paths;  // every path a system call of the run named
};

// Runs program from cwd under strace, with nothing of the build in the
// environment. (LeakSanitizer cannot run under ptrace: a sanitizer build
// checks leaks in the other suites.)
Traced RunTraced(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd) {
  const std::string log = (fs::path(cwd) / ".strace.log").string();
  std::string cmd = "cd " + Quote(cwd) + " && env -u LD_LIBRARY_PATH -u LD_PRELOAD " +
                    "ASAN_OPTIONS=detect_leaks=0 SOURCE_DATE_EPOCH=1700000000 " +
                    "strace -f -qq -e trace=file,execve -o " + Quote(log) + " " + Quote(program);
  for (const auto& a : args) cmd += " " + Quote(a);
  Traced t;
  t.result = Shell(cmd);
  static const std::regex kQuoted(R"re("((?:[^"\\]|\\.)*)")re");
  std::istringstream lines(ReadFile(log));
  std::string line;
  while (std::getline(lines, line)) {
    for (std::sregex_iterator it(line.begin(), line.end(), kQuoted), end; it != end; ++it) {
      const std::string p = (*it)[1];
      if (!p.empty() && p[0] == '/') t.paths.insert(fs::path(p).lexically_normal().string());
    }
  }
  fs::remove(log);
  return t;
}

// What the build's own program prints of db (the reference bytes).
std::string BuildTreePdf(const TempDir& work, const std::string& db) {
  const std::string out = work / "build-tree.pdf";
  const Result r = Shell("SOURCE_DATE_EPOCH=1700000000 " + Quote(NRW_REPORT_BIN) +
                         " print --db " + Quote(db) + " --out " + Quote(out));
  EXPECT_EQ(r.status, 0) << r.err;
  return ReadFile(out);
}

void ExpectNothingOfTheBuild(const Traced& t) {
  EXPECT_FALSE(t.paths.empty()) << "strace saw nothing";
  for (const std::string& p : t.paths) {
    EXPECT_FALSE(Under(p, NRW_BINARY_DIR)) << "the installed program touched " << p;
    EXPECT_FALSE(Under(p, NRW_SOURCE_DIR)) << "the installed program touched " << p;
  }
}

// prefix holds an installed tree (bin, lib, share): it makes a demo
// database and prints it like the build's program, reading only itself.
void ExpectPrintsFromItself(const std::string& given_prefix, const TempDir& work) {
  const std::string program = given_prefix + "/bin/nrw-report";
  const std::string prefix = fs::canonical(given_prefix).string();  // as the program sees itself
  const Traced version = RunTraced(program, {"--version"}, work.path());
  ASSERT_EQ(version.result.status, 0) << version.result.err;
  EXPECT_EQ(version.result.out, "nrw-report " + kVersion + "\nplug-in TnzylORReciboFerias [versao: " +
                                    kVersion + "] (" + prefix + "/lib/nrw/plugins/" + kPlugin +
                                    ")\n");

  const Traced demo = RunTraced(program, {"demo-db", "demo.db"}, work.path());
  ASSERT_EQ(demo.result.status, 0) << demo.result.err;
  const Traced print = RunTraced(program, {"print", "--db", "demo.db", "--out", "installed.pdf"},
                                 work.path());
  ASSERT_EQ(print.result.status, 0) << print.result.err;
  const std::string pdf = ReadFile(work / "installed.pdf");
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(pdf, BuildTreePdf(work, work / "demo.db"));

  // What it read came from the prefix: the library through RUNPATH, the
  // plug-in, the report definition and its fonts.
  const std::string layouts = prefix + "/share/nrw/layouts/";
  for (const std::string& wanted :
       {prefix + "/lib/libnrwplatform.so.1", prefix + "/lib/nrw/plugins/" + kPlugin,
        layouts + "recibo_ferias.json", layouts + "DejaVuSans.ttf",
        layouts + "DejaVuSans-Bold.ttf"}) {
    EXPECT_EQ(print.paths.count(wanted), 1u) << wanted << " was not read";
  }
  ExpectNothingOfTheBuild(version);
  ExpectNothingOfTheBuild(demo);
  ExpectNothingOfTheBuild(print);

  // Its messages in Portuguese from its own catalogue.
  const Traced portuguese =
      RunTraced("/usr/bin/env", {"-u", "LC_ALL", "-u", "LANGUAGE", "LANG=pt_BR.UTF-8", program, "info"},
                work.path());
  EXPECT_EQ(portuguese.result.status, 2);
  EXPECT_NE(portuguese.result.err.find("nrw-report info: esperado um arquivo PLUGIN"),
            std::string::npos)
      << portuguese.result.err;
  EXPECT_EQ(portuguese.paths.count(prefix + "/share/locale/pt_BR/LC_MESSAGES/nrw-report.mo"), 1u);
  ExpectNothingOfTheBuild(portuguese);
}

// The dynamic section of an installed ELF file names no build path and
// has the RUNPATH given ("" for none).
void ExpectRunpath(const std::string& file, const std::string& runpath) {
  const Result r = Shell("readelf -d " + Quote(file));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find(NRW_BINARY_DIR), std::string::npos) << file << "\n" << r.out;
  EXPECT_EQ(r.out.find(NRW_SOURCE_DIR), std::string::npos) << file << "\n" << r.out;
  EXPECT_EQ(r.out.find("(RPATH)"), std::string::npos) << file << "\n" << r.out;
  if (runpath.empty()) {
    EXPECT_EQ(r.out.find("(RUNPATH)"), std::string::npos) << file << "\n" << r.out;
  } else {
    EXPECT_NE(r.out.find("Library runpath: [" + runpath + "]"), std::string::npos)
        << file << "\n" << r.out;
  }
}

// The files an installed tree must hold, from the source tree: the report
// definitions, the font files they name, the SQL texts.
std::vector<std::string> ExpectedData() {
  std::vector<std::string> files = {"bin/nrw-report", "lib/libnrwplatform.so.1",
                                    std::string("lib/nrw/plugins/") + kPlugin};
  const fs::path source(NRW_SOURCE_DIR);
  for (const auto& e : fs::directory_iterator(source / "layouts")) {
    if (e.path().extension() != ".json") continue;
    files.push_back("share/nrw/layouts/" + e.path().filename().string());
    const auto definition = nlohmann::json::parse(ReadFile(e.path()));
    for (const auto& [key, font] : definition["fonts"].items()) {
      if (font.is_object()) files.push_back("share/nrw/layouts/" + font["file"].get<std::string>());
    }
  }
  files.push_back("share/locale/pt_BR/LC_MESSAGES/nrw-report.mo");
  for (const auto& e : fs::directory_iterator(source / "db")) {
    if (e.path().extension() == ".sql") {
      files.push_back("share/nrw/queries/" + e.path().filename().string());
    }
  }
  return files;
}

void ExpectInstalledTree(const std::string& prefix) {
  for (const std::string& f : ExpectedData()) {
    EXPECT_TRUE(fs::is_regular_file(prefix + "/" + f)) << f << " missing under " << prefix;
  }
  ExpectRunpath(prefix + "/bin/nrw-report", "$ORIGIN/../lib");
  ExpectRunpath(prefix + "/lib/nrw/plugins/" + kPlugin, "$ORIGIN/../..");
  ExpectRunpath(prefix + "/lib/libnrwplatform.so.1", "");
}

TEST(Install, MovedPrefixPrintsWithoutTheBuildTree) {
  TempDir work;
  const std::string first = work / "first";
  const Result install = Shell(Quote(NRW_CMAKE_COMMAND) + " --install " + Quote(NRW_BINARY_DIR) +
                               " --prefix " + Quote(first));
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  ExpectInstalledTree(first);

  fs::create_directories(work / "moved");
  const std::string moved = work / "moved/nrw";
  fs::rename(first, moved);
  ExpectPrintsFromItself(moved, work);
}

TEST(Install, WithoutItsDataItNeverFallsBackOnTheBuildTree) {
  // The program and its library without the plug-in and the data: it names
  // what it looked for beside itself, and reads nothing of the build's.
  TempDir work;
  const Result install = Shell(Quote(NRW_CMAKE_COMMAND) + " --install " + Quote(NRW_BINARY_DIR) +
                               " --prefix " + Quote(work.path()));
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  fs::remove_all(work / "share");
  fs::remove_all(work / "lib/nrw");
  const std::string program = work / "bin/nrw-report";
  const std::string prefix = fs::canonical(work.path()).string();
  const Traced version = RunTraced(program, {"--version"}, work.path());
  EXPECT_EQ(version.result.status, 1);
  EXPECT_EQ(version.result.out, "nrw-report " + kVersion + "\n");
  EXPECT_NE(version.result.err.find("Plug-in '" + prefix + "/lib/nrw/plugins/" + kPlugin +
                                    "' not found"),
            std::string::npos)
      << version.result.err;
  const Traced print = RunTraced(program, {"print", "--db", "missing.db"}, work.path());
  EXPECT_EQ(print.result.status, 1);
  EXPECT_NE(print.result.err.find("Report definition '" + prefix +
                                  "/share/nrw/layouts/recibo_ferias.json' not found"),
            std::string::npos)
      << print.result.err;
  ExpectNothingOfTheBuild(version);
  ExpectNothingOfTheBuild(print);
}

TEST(Package, DeclaresItselfAndTheLibrariesItLinks) {
  const Result r = Shell("dpkg-deb -f " + Quote(NRW_PACKAGE_FILE) +
                         " Package Version Architecture Depends");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Package: nrw-report\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Version: " + kVersion + "\n"), std::string::npos) << r.out;
  const Result arch = Shell("dpkg --print-architecture");
  EXPECT_NE(r.out.find("Architecture: " + arch.out), std::string::npos) << r.out;
  const size_t depends = r.out.find("Depends: ");
  ASSERT_NE(depends, std::string::npos) << r.out;
  const std::string list = r.out.substr(depends);
  for (const char* library : {"libc6 ", "libstdc++6 ", "libsqlite3-0 ", "libicu", "libcairo2 ",
                              "libharfbuzz0b ", "libharfbuzz-subset0 ", "libfreetype6 ",
                              "zlib1g "}) {
    EXPECT_NE(list.find(library), std::string::npos) << library << " missing from " << list;
  }
  EXPECT_EQ(list.find("nrw"), std::string::npos) << list;  // its own library is inside
}

TEST(Package, ExtractedTreePrintsWithoutTheBuildTree) {
  TempDir work;
  const std::string root = work / "root";
  const Result x = Shell("dpkg-deb -x " + Quote(NRW_PACKAGE_FILE) + " " + Quote(root));
  ASSERT_EQ(x.status, 0) << x.err;
  ExpectInstalledTree(root + "/usr");
  // Nothing outside /usr.
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(root)) top.push_back(e.path().filename().string());
  EXPECT_EQ(top, std::vector<std::string>{"usr"});
  ExpectPrintsFromItself(root + "/usr", work);
}

}  // namespace

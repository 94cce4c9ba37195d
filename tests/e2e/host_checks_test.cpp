// What the host checks before it prints and how a print ends early: options
// against their declarations in the report definition (the page's line
// capacity included), a selection that matches nothing, and a print stopped
// by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "e2e/run_command.h"

namespace fs = std::filesystem;
using e2e::Report;
using e2e::Result;
using Json = nlohmann::json;

namespace {

const std::string kLayout = std::string(NRW_SOURCE_DIR) + "/layouts/recibo_ferias.json";

Json Layout() { return Json::parse(e2e::ReadFile(kLayout)); }

// Counted lines that fit between the margins of the default layout beside
// header (8), column titles (9) and footer (11): the page of 297 mm less its
// margins of 10 and 10 mm and those bands (50 + 6.5 + 60 mm) leaves 160.5 mm,
// room for 35 lines of 4.5 mm (the tallest line band).
constexpr int kLinesThatFit = 35;

class HostCheckTest : public e2e::DemoDbTest<HostCheckTest> {
 protected:
  std::string Pdf() const { return work_ / "r.pdf"; }

  // Nothing written, nothing left under a temporary name.
  void ExpectNoOutput() {
    EXPECT_FALSE(fs::exists(Pdf()));
    for (const auto& e : fs::directory_iterator(work_.path())) {
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
  }

  Result Print(const std::vector<std::string>& sets, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"print", "--db", db_, "--out", Pdf()};
    for (const auto& s : sets) {
      args.push_back("--set");
      args.push_back(s);
    }
    args.insert(args.end(), more.begin(), more.end());
    return Report(args);
  }
};

TEST_F(HostCheckTest, LinesPerPageUpToWhatThePageHoldsPrintWithTheFooterOnThePage) {
  const int fit = kLinesThatFit;
  const std::string pages = work_ / "pages.jsonl";
  Result r = Print({"pNItens=" + std::to_string(fit)}, {"--pages", pages});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(Pdf()));
  // The layout records every band that ends below the bottom margin.
  const std::string laid_out = e2e::ReadFile(pages);
  EXPECT_NE(laid_out.find("\"page\""), std::string::npos);
  EXPECT_EQ(laid_out.find("below the bottom margin"), std::string::npos);
}

TEST_F(HostCheckTest, MoreLinesPerPageThanThePageHoldsAreRefusedNamingTheLimit) {
  const int fit = kLinesThatFit;
  for (const std::string& value : {std::to_string(fit + 1), std::string("40"),
                                   std::string("2147483647")}) {
    Result r = Print({"pNItens=" + value});
    EXPECT_EQ(r.status, 1) << value << ": " << r.err;
    EXPECT_NE(r.err.find("--set pNItens='" + value + "': expected a whole number from 1 to " +
                         std::to_string(fit) + "; " + std::to_string(fit) + " lines of"),
              std::string::npos)
        << r.err;
    ExpectNoOutput();
  }
}

TEST_F(HostCheckTest, TheLineLimitFollowsTheDefinitionsPage) {
  Json layout = Layout();
  layout["page"]["height"] = layout["page"]["height"].get<double>() + 45;  // ten more lines
  const int fit = kLinesThatFit + 10;
  const std::string def = work_ / "tall.json";
  { std::ofstream(def) << layout.dump(); }
  // The fonts resolve against the system folders, so the copy loads anywhere.
  Result tall = Print({"pNItens=" + std::to_string(fit)}, {"--report", def});
  EXPECT_EQ(tall.status, 0) << tall.err;
  Result over = Print({"pNItens=" + std::to_string(fit + 1)}, {"--report", def});
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.err.find("from 1 to " + std::to_string(fit)), std::string::npos) << over.err;
}

TEST_F(HostCheckTest, OptionValuesOutsideTheirDeclarationAreRefused) {
  const std::string choices_plano =
      "expected one of 1 (sem detalhe), 2 (por operadora), 3 (por tipo), 4 (por beneficiário)";
  struct Case {
    std::string set;
    std::string message;
  } cases[] = {
      {"pQuantCopia=abc", "--set pQuantCopia='abc': expected a whole number from 1 to 10"},
      {"pQuantCopia=999999", "--set pQuantCopia='999999': expected a whole number from 1 to 10"},
      {"pQuantCopia=0", "--set pQuantCopia='0': expected a whole number from 1 to 10"},
      {"pPlanoSaude=9", "--set pPlanoSaude='9': " + choices_plano},
      {"pPlanoSaude=", "--set pPlanoSaude='': " + choices_plano},
      {"pCodigoGrupoProc=abc",
       "--set pCodigoGrupoProc='abc': expected a whole number from 0 to 2147483647"},
      {"pCodigoGrupoProc=1;DROP",
       "--set pCodigoGrupoProc='1;DROP': expected a whole number from 0 to 2147483647"},
      {"pCodigoGrupoProc=12345678901234567890",
       "--set pCodigoGrupoProc='12345678901234567890': expected a whole number from 0 to"},
      {"pImprimeAbono=sim", "--set pImprimeAbono='sim': expected 0 (no) or 1 (yes)"},
      {"pImpLocalData=3",
       "--set pImpLocalData='3': expected one of 0 (em branco), 1 (ambos), 2 (só o local)"},
      {"pHoraDia=0",
       "--set pHoraDia='0': expected one of 1 (como calculada), 2 (convertida em dias)"},
      {"pSeqRecibo=3-1", "--set pSeqRecibo='3-1': expected whole numbers and ranges"},
      {"pCodigoFuncContr=1) or (1=1", "--set pCodigoFuncContr='1) or (1=1': expected whole"},
      // A byte that is no UTF-8 is shown as U+FFFD, not echoed raw.
      {"pCodigoEmpresa=1\xFF", "--set pCodigoEmpresa='1\xEF\xBF\xBD': expected whole"},
      {"pDataInicialFerias=31/02/2024",
       "--set pDataInicialFerias='31/02/2024': expected a date dd/mm/yyyy or yyyy-mm-dd, or "
       "nothing"},
      {"pCodigoEmpresa=" + std::string(5000, '7'),
       "--set pCodigoEmpresa='" + std::string(60, '7') + "...' (5000 bytes): expected whole"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set.substr(0, 60));
    Result r = Print({c.set});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("nrw-report: " + c.message), std::string::npos) << r.err;
    ExpectNoOutput();
  }
}

TEST_F(HostCheckTest, OptionValuesWithinTheirDeclarationPrint) {
  const char* const accepted[] = {
      "pQuantCopia=10",        "pQuantCopia= 2 ",       "pPlanoSaude=4",
      "pCodigoGrupoProc=0",    "pImprimeAbono=0",       "pImpLocalData=0",
      "pHoraDia=2",            "pSeqRecibo=1, 2-3",     "pCodigoEmpresa=",
      "pNItens=1",             "pSimulacao=1",          "pDataInicialFerias=2000-01-01",
      "pDataFinalFerias=31/12/2099",
  };
  for (const char* set : accepted) {
    Result r = Print({set});
    EXPECT_EQ(r.status, 0) << set << ": " << r.err;
    EXPECT_TRUE(fs::exists(Pdf())) << set;
    fs::remove(Pdf());
  }
}

TEST_F(HostCheckTest, ADefaultItsOwnDeclarationRefusesIsNamedWithTheDefinition) {
  Json layout = Layout();
  for (auto& p : layout["parameters"]) {
    if (p["name"] == "pPlanoSaude") p["default"] = "7";
  }
  const std::string def = work_ / "bad_default.json";
  { std::ofstream(def) << layout.dump(); }
  Result r = Print({}, {"--report", def});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Report definition '" + def + "': parameter pPlanoSaude: default '7': " +
                       "expected one of 1 (sem detalhe)"),
            std::string::npos)
      << r.err;
  ExpectNoOutput();
  // Given on the command line, the option replaces the faulty default.
  EXPECT_EQ(Print({"pPlanoSaude=2"}, {"--report", def}).status, 0);
}

TEST_F(HostCheckTest, ASelectionThatMatchesNothingWritesNothingAndExits3) {
  struct Case {
    std::vector<std::string> sets;
    std::string filters;
  } cases[] = {
      {{"pCodigoEmpresa=99"}, "filters pCodigoEmpresa='99'"},
      {{"pSeqRecibo=9", "pQuantCopia=2", "pCodigoFuncContr=1-3"},
       "filters pSeqRecibo='9', pCodigoFuncContr='1-3'"},
      {{"pDataInicialFerias=01/01/2099"}, "filters pDataInicialFerias='01/01/2099'"},
  };
  for (const auto& c : cases) {
    Result r = Print(c.sets, {"--trace", work_ / "t.jsonl"});
    EXPECT_EQ(r.status, 3) << c.filters << ": " << r.err;
    EXPECT_NE(r.err.find("no receipt matches the selection (" + c.filters + ")"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(fs::exists(work_ / "t.jsonl"));
    ExpectNoOutput();
  }
}

// Starts a print with the progress bar on, waits (at most 60 s) until ready
// says it runs, or else until the bar shows it running, sends sig and waits
// (at most 30 s) for the process to end.
struct StoppedPrint {
  bool ended = false;
  int status = -1;
  std::string err;
};

StoppedPrint StopPrint(const std::vector<std::string>& args, int sig, const fs::path& dir,
                       std::function<bool()> ready = nullptr) {
  const std::string err = dir / "err.txt";
  std::vector<std::string> all{NRW_REPORT_BIN, "print"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back("--progress");
  pid_t pid = ::fork();
  if (pid == 0) {
    if (std::freopen(err.c_str(), "w", stderr) == nullptr) ::_exit(126);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(NRW_REPORT_BIN, argv.data());
    ::_exit(127);
  }
  StoppedPrint result;
  if (pid < 0) return result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  if (!ready) ready = [&] { return e2e::ReadFile(err).find("rows/s") != std::string::npos; };
  while (!ready() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, sig);
  int raw = 0;
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      result.err = e2e::ReadFile(err);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.ended = true;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  result.err = e2e::ReadFile(err);
  fs::remove(err);
  return result;
}

TEST_F(HostCheckTest, SigtermAndSighupStopAPrintLikeCtrlC) {
  const e2e::TestDb big_db = e2e::TestDb::Demo({"--employees", "2000"});
  const std::string big = big_db.path();
  fs::path out = work_.path() / "out";
  fs::create_directory(out);
  struct Case {
    int sig;
    int status;
    std::string said;
  } cases[] = {{SIGTERM, 143, "interrupted by Terminated"},
               {SIGHUP, 129, "interrupted by Hangup"},
               {SIGINT, 130, "interrupted by Interrupt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    StoppedPrint p = StopPrint({"--db", big, "--out", out / "r.pdf", "--trace", out / "t.jsonl"},
                               c.sig, out);
    ASSERT_TRUE(p.ended) << "still printing 30 s after the signal: " << p.err;
    EXPECT_EQ(p.status, c.status) << p.err;
    EXPECT_NE(p.err.find(c.said + "; no output was kept"), std::string::npos) << p.err;
    for (const auto& e : fs::directory_iterator(out)) ADD_FAILURE() << "left " << e.path();
  }
}

TEST_F(HostCheckTest, APrintWithAnEndlessLineCapacityStillStopsOnSigterm) {
  // A definition that sets no page limit lets the module fill a page with
  // 2147483647 lines; the stop must reach that loop too.
  Json layout = Layout();
  for (auto& p : layout["parameters"]) {
    if (p["name"] == "pNItens") p.erase("fits_page");
  }
  const std::string def = work_ / "unbounded.json";
  { std::ofstream(def) << layout.dump(); }
  fs::path out = work_.path() / "out";
  fs::create_directory(out);
  const fs::path trace = out / "t.jsonl";
  // A whole print of the demo database traces less than 2 MB: a trace of
  // its first receipt beyond 1 MB is filler lines.
  const fs::path temp = trace.string() + ".tmp-";
  auto filling = [&] {
    for (const auto& e : fs::directory_iterator(out)) {
      std::error_code ec;
      if (e.path().string().rfind(temp.string(), 0) == 0 && fs::file_size(e.path(), ec) > (1 << 20)) {
        return true;
      }
    }
    return false;
  };
  StoppedPrint p = StopPrint({"--db", db_, "--report", def, "--set", "pNItens=2147483647",
                              "--out", out / "r.pdf", "--trace", trace},
                             SIGTERM, out, filling);
  ASSERT_TRUE(p.ended) << "still printing 30 s after SIGTERM: " << p.err;
  EXPECT_EQ(p.status, 143) << p.err;
  for (const auto& e : fs::directory_iterator(out)) ADD_FAILURE() << "left " << e.path();
}

}  // namespace

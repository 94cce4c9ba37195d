// What the default layout adds to every receipt page, printed by the real
// nrw-report on a demo database: "Página x de y" per receipt copy, the
// copies' labels, the company logo, the simulation mark, the PDF outline
// and metadata (also of each split file), PDF/A-2b files; and the
// layout-check command.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "e2e/run_command.h"
#include "support/pdf_checks.h"

namespace fs = std::filesystem;
using e2e::Report;
using e2e::Result;

namespace {

// Absolute path on the machine running the tests, not in the source tree. The PDF/A test hands it
// to PdfaFaults for the whole file and for each split file.
const std::string kIcc = "/usr/share/color/icc/sRGB.icc";

// One page of a --pages dump. Texts keep the order of the dump; background and images stay raw
// JSON, so a test reads just the keys it checks.
struct PageDump {
  std::vector<std::string> texts;
  std::vector<nlohmann::json> background, images;
};

// Each line of the dump is a JSON document for one page, so the index in the result is the page's
// place in the print.
std::vector<PageDump> ReadDump(const std::string& path) {
  std::vector<PageDump> pages;
  std::istringstream in(e2e::ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    const auto j = nlohmann::json::parse(line);
    PageDump p;
    // at() throws when "runs" or "text" is missing, which fails the test. The two lists below may
    // be absent and then read as empty.
    for (const auto& r : j.at("runs")) p.texts.push_back(r.at("text"));
    for (const auto& r : j.value("background", nlohmann::json::array())) p.background.push_back(r);
    for (const auto& i : j.value("images", nlohmann::json::array())) p.images.push_back(i);
    pages.push_back(std::move(p));
  }
  return pages;
}

// The page's "Página k de n" as (k, n), and its copy label ("" when none).
std::pair<int, int> PageOf(const PageDump& p) {
  // Both numbers must be read for a match: "Página 2 de 3" gives (2, 3), and any other text is
  // passed over. (0, 0) stands for no page number, since real ones start at 1.
  for (const auto& t : p.texts) {
    int k = 0, n = 0;
    if (std::sscanf(t.c_str(), "Página %d de %d", &k, &n) == 2) return {k, n};
  }
  return {0, 0};
}
std::string LabelOf(const PageDump& p) {
  for (const auto& t : p.texts) {
    // The whole text is returned, not just a yes, so that callers compare the wording after the
    // number too.
    if (t.find("ª via") != std::string::npos) return t;
  }
  return "";
}

// Counts the entries without kids, at any depth. An entry with kids adds only what is beneath it:
// two companies with 3 and 2 receipts give 5, not 7.
size_t Leaves(const nlohmann::json& outline) {
  size_t n = 0;
  for (const auto& o : outline) n += o.at("kids").empty() ? 1 : Leaves(o["kids"]);
  return n;
}

std::vector<fs::path> SplitFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".pdf") files.push_back(e.path());
  }
  // directory_iterator promises no order; sorting gives the same order on every run.
  std::sort(files.begin(), files.end());
  return files;
}

// Reads one field of pdfinfo's output, where spaces pad the value after "Key:". A field with
// nothing after it gives "", a field that is not listed gives "?", so a failed comparison tells
// the two apart.
std::string Info(const fs::path& pdf, const std::string& key) {
  std::istringstream in(nrw::test::CommandOutput("pdfinfo " + e2e::Quote(pdf.string())));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) {
      const size_t at = line.find_first_not_of(' ', key.size() + 1);
      return at == std::string::npos ? "" : line.substr(at);
    }
  }
  return "?";
}

// qpdf exits with 0 only when it finds neither errors nor warnings. Its output goes into the
// failure message, and the test carries on to its other checks.
void ExpectQpdfCheckPasses(const fs::path& pdf) {
  const Result r = e2e::Shell("qpdf --check " + e2e::Quote(pdf.string()));
  EXPECT_EQ(r.status, 0) << pdf << "\n" << r.out << r.err;
}

class ReceiptMarksTest : public ::testing::Test {
 protected:
  // A constructor cannot use the ASSERT macros, so a failed demo-db is recorded and the test body
  // still runs. work_ is declared before the other member and is ready when db_ is built from it.
  ReceiptMarksTest() {
    db_ = (work_.path() / "demo.db").string();
    EXPECT_EQ(Report({"demo-db", db_}).status, 0);
  }
  // args is a copy, so the common words can be put in front: Print({"--pdfa"}) runs "print --db
  // <db_> --pdfa".
  Result Print(std::vector<std::string> args) {
    args.insert(args.begin(), {"print", "--db", db_});
    return Report(args);
  }
  fs::path At(const std::string& name) const { return work_.path() / name; }

  e2e::TempDir work_;
  std::string db_;
};

// Walks the dump one copy at a time: the first page of a copy says how many pages it has, and the
// walk jumps that far to the next copy's first page.
TEST_F(ReceiptMarksTest, EveryCopyOfAReceiptCountsItsOwnPagesAndCarriesItsLabel) {
  // Eight lines a page make receipts of three pages and more.
  const Result r = Print({"--set", "pNItens=8", "--set", "pQuantCopia=2", "--pages",
                          At("p.jsonl").string(), "--out", At("r.pdf").string(), "--split",
                          At("split").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectQpdfCheckPasses(At("r.pdf"));
  const auto pages = ReadDump(At("p.jsonl").string());
  // The split writes one file per receipt however many copies are printed, which gives a count of
  // receipts independent of the page numbers.
  const size_t receipts = SplitFiles(At("split")).size();
  ASSERT_GT(receipts, 0u);
  size_t copies = 0, long_copies = 0;
  for (size_t i = 0; i < pages.size();) {
    const auto [first, n] = PageOf(pages[i]);
    SCOPED_TRACE("page " + std::to_string(i + 1));
    // These three checks stop the test instead of going on: n of 0 would keep the loop on the same
    // page for ever, and an n past the end would index outside pages.
    ASSERT_EQ(first, 1);
    ASSERT_GE(n, 1);
    ASSERT_LE(i + n, pages.size());
    // The copies of a receipt follow each other, so an even count of copies so far means a first
    // copy and an odd one a second.
    const std::string label = copies % 2 == 0 ? "1ª via — empregador" : "2ª via — empregado";
    for (int k = 1; k <= n; ++k) {
      // With i = 3 and n = 3, pages[3] to pages[5] must read (1, 3), (2, 3) and (3, 3).
      EXPECT_EQ(PageOf(pages[i + k - 1]), std::make_pair(k, n));
      EXPECT_EQ(LabelOf(pages[i + k - 1]), label);
    }
    if (copies % 2 == 1) {  // the second copy has as many pages as the first
      // pages[i - 1] is the last page of the copy before, and its second number is that copy's
      // length.
      EXPECT_EQ(PageOf(pages[i - 1]).second, n);
    }
    if (n >= 3) ++long_copies;
    ++copies;
    i += static_cast<size_t>(n);
  }
  EXPECT_EQ(copies, 2 * receipts);
  EXPECT_GT(long_copies, 0u) << "no receipt of three pages or more";

  // One copy: page numbers, no labels.
  ASSERT_EQ(Print({"--pages", At("one.jsonl").string()}).status, 0);
  for (const auto& p : ReadDump(At("one.jsonl").string())) {
    // The first number is 0 only when PageOf found no page number.
    EXPECT_NE(PageOf(p).first, 0);
    EXPECT_EQ(LabelOf(p), "");
  }
}

TEST_F(ReceiptMarksTest, TheOutlineHasAnEntryPerReceiptAndEachSplitFileItsOwn) {
  const Result r = Print({"--set", "pQuantCopia=2", "--out", At("r.pdf").string(), "--split",
                          At("split").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectQpdfCheckPasses(At("r.pdf"));
  const auto files = SplitFiles(At("split"));
  const auto outline = nrw::test::QpdfJson(At("r.pdf").string()).at("outlines");
  // The print has two copies of each receipt, so an entry for each copy would give twice the
  // number of files.
  EXPECT_EQ(Leaves(outline), files.size()) << "one entry per receipt, copies not counted";
  // The top level holds the companies, in print order. The size is asserted first because the next
  // lines index both entries.
  ASSERT_EQ(outline.size(), 2u);
  EXPECT_EQ(outline[0].at("title"), "Metalúrgica Horizonte Ltda");
  EXPECT_EQ(outline[1].at("title"), "Comércio de Alimentos Boa Safra S.A.");
  EXPECT_EQ(Info(At("r.pdf"), "Title"), "Recibo de Férias");
  EXPECT_EQ(Info(At("r.pdf"), "Author"), "Departamento de Pessoal");
  EXPECT_EQ(Info(At("r.pdf"), "Subject"), "Recibos de férias parceladas");

  std::set<std::string> titles;
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    ExpectQpdfCheckPasses(f);
    const auto own = nrw::test::QpdfJson(f.string()).at("outlines");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(Leaves(own), 1u);
    // The kid's title is the employee's name followed by " — contrato" and more; the part before
    // it is the name that the file's own title must carry.
    const std::string employee = own[0].at("kids").at(0).at("title");
    const std::string name = employee.substr(0, employee.find(" — contrato"));
    EXPECT_EQ(Info(f, "Title"), "Recibo de férias — " + name);
    EXPECT_EQ(Info(f, "Author"), own[0].at("title").get<std::string>());
    EXPECT_EQ(Info(f, "Subject").rfind("Parcela ", 0), 0u) << Info(f, "Subject");
    // Receipts of one employee share a title and differ in the subject, so it takes the pair to
    // tell files apart. A repeated pair would leave the set smaller than the list of files.
    titles.insert(Info(f, "Subject") + Info(f, "Title"));
  }
  EXPECT_EQ(titles.size(), files.size());
}

// The simulation mark is switched on so that the checked files also contain the background text.
TEST_F(ReceiptMarksTest, PdfaFilesHaveThePartsOfPdfA2b) {
  const Result r = Print({"--pdfa", "--set", "pSimulacao=1", "--out", At("r.pdf").string(),
                          "--split", At("split").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectQpdfCheckPasses(At("r.pdf"));
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // faults themselves.
  EXPECT_EQ(nrw::test::PdfaFaults(At("r.pdf").string(), kIcc), std::vector<std::string>());
  for (const fs::path& f : SplitFiles(At("split"))) {
    SCOPED_TRACE(f.filename().string());
    ExpectQpdfCheckPasses(f);
    EXPECT_EQ(nrw::test::PdfaFaults(f.string(), kIcc), std::vector<std::string>());
  }
  // With --png alone there is no PDF to make PDF/A, which is a usage error: status 2, not the 1 of
  // a print that fails.
  const Result usage = Print({"--pdfa", "--png", At("png").string()});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("--pdfa makes the PDF files PDF/A: give --out or --split"),
            std::string::npos)
      << usage.err;
}

TEST_F(ReceiptMarksTest, LogosComeFromTheDefinitionsFolderOrTheOneGiven) {
  fs::create_directory(At("empty"));
  fs::create_directory(At("only1"));
  fs::copy_file(fs::path(NRW_SOURCE_DIR) / "layouts/logos/1.png", At("only1") / "1.png");
  // The folder names are relative here because the table is static; the loop turns them into paths
  // of this test's work folder with At().
  static const struct {
    const char* how;
    std::vector<std::string> args;
    bool company1, company2;
  } kCases[] = {{"the definition's folder", {}, true, true},
                {"an empty folder", {"--logos", "empty"}, false, false},
                {"a folder with company 1's", {"--logos", "only1"}, true, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.how);
    std::vector<std::string> args = {"--pages", At("p.jsonl").string(), "--out",
                                     At("r.pdf").string()};
    if (!c.args.empty()) args.insert(args.end(), {c.args[0], At(c.args[1]).string()});
    const Result r = Print(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectQpdfCheckPasses(At("r.pdf"));
    size_t with1 = 0, with2 = 0, pages1 = 0, pages2 = 0;
    for (const auto& p : ReadDump(At("p.jsonl").string())) {
      // A page belongs to company 2 when that company's name is among its texts, and otherwise to
      // company 1.
      const bool second = std::find(p.texts.begin(), p.texts.end(),
                                    "Comércio de Alimentos Boa Safra S.A.") != p.texts.end();
      (second ? pages2 : pages1)++;
      if (!p.images.empty()) (second ? with2 : with1)++;
    }
    // Equal counts mean a logo on every page of the company, not just on the first page of a
    // receipt.
    EXPECT_EQ(with1, c.company1 ? pages1 : 0u);
    EXPECT_EQ(with2, c.company2 ? pages2 : 0u);
  }
  // An empty folder prints without logos, as the cases above show, but a folder that does not
  // exist is an error and leaves no PDF.
  const Result missing = Print({"--logos", At("nowhere").string(), "--out", At("x.pdf").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("--logos '" + At("nowhere").string() + "': not a folder"),
            std::string::npos)
      << missing.err;
  EXPECT_FALSE(fs::exists(At("x.pdf")));
}

TEST_F(ReceiptMarksTest, ASimulationRunMarksEveryPageBeneathItsText) {
  for (const char* simulation : {"0", "1"}) {
    SCOPED_TRACE(std::string("pSimulacao=") + simulation);
    const Result r = Print({"--set", std::string("pSimulacao=") + simulation, "--pages",
                            At("p.jsonl").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto pages = ReadDump(At("p.jsonl").string());
    ASSERT_FALSE(pages.empty());
    for (const auto& p : pages) {
      if (simulation[0] == '0') {
        EXPECT_TRUE(p.background.empty());
        continue;
      }
      // The mark is looked for in the dump's background list, apart from the runs, and there must
      // be exactly one; the lines below index it.
      ASSERT_EQ(p.background.size(), 1u);
      EXPECT_EQ(p.background[0].at("text"), "SIMULAÇÃO");
      EXPECT_EQ(p.background[0].at("angle"), 55);
      EXPECT_EQ(p.background[0].at("color"), "#B4B4B4");
    }
  }
}

TEST(LayoutCheck, TheDefaultLayoutHasNoFaults) {
  const std::string layout = std::string(NRW_SOURCE_DIR) + "/layouts/recibo_ferias.json";
  const Result r = Report({"layout-check", layout});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, layout + ": no faults\n");
}

// Elements 0 and 8 have no fault listed under their own number: the line at 8 is exactly as wide
// as the printable 210 - 10 - 10 = 190 mm. The other eight elements give one fault each.
TEST(LayoutCheck, FaultsAreListedWithTheirElementAndTheExitIsOne) {
  e2e::TempDir dir;
  const std::string file = (dir.path() / "bad.json").string();
  nrw::test::WriteFile(file, R"json({
    "page": {"width": 210, "height": 297, "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10}},
    "fonts": {"default": "f", "f": {"file": "DejaVuSans.ttf", "size": 10}},
    "parameters": [{"name": "pTipo", "default": "1", "kind": "choice",
                    "choices": [{"value": "1"}, {"value": "pagamento por depósito bancário"}]}],
    "objects": [{"name": "Rotulo", "caption": "Líquido a receber do empregado em conta"}],
    "sections": [{"number": 8, "height": 20, "elements": [
      {"kind": "text", "x": 0, "y": 0, "w": 50, "h": 5, "value": "Empresa:"},
      {"kind": "field", "x": 40, "y": 2, "w": 60, "h": 5, "value": "NomeEmpresa"},
      {"kind": "text", "x": 150, "y": 0, "w": 50, "h": 5, "value": "CNPJ"},
      {"kind": "text", "x": 0, "y": 10, "w": 15, "h": 5, "value": "Período aquisitivo:"},
      {"kind": "text", "x": 100, "y": 10, "w": 40, "h": 5, "value": "Empresa 中文"},
      {"kind": "caption", "x": 0, "y": 15, "w": 30, "h": 5, "value": "Rotulo"},
      {"kind": "variable", "x": 60, "y": 15, "w": 20, "h": 5, "value": "pTipo"},
      {"kind": "variable", "x": 100, "y": 15, "w": 12, "h": 5, "value": "pValor",
       "longest": "99.999.999,99", "font": "f"},
      {"kind": "line", "x": 0, "y": 19, "w": 190, "h": 0},
      {"kind": "box", "x": 0, "y": 280, "w": 20, "h": 10}]}]
  })json");
  const Result r = Report({"layout-check", file});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // Element 0 spans x 0 to 50 and y 0 to 5, element 1 x 40 to 100 and y 2 to 7, so they share 10 x
  // 3 mm. CNPJ ends at 150 + 50 = 200 of 190 mm; the box ends at 280 + 10 = 290 of 297 - 20 = 277
  // mm. Entries that stop at "is" leave the rest of the message unchecked.
  static const char* const kFaults[] = {
      "section 8, element 1 (field NomeEmpresa): overlaps element 0 (text Empresa:) by 10.0 mm x 3.0 mm",
      "section 8, element 2 (text CNPJ): reaches past the right margin: it ends 200.0 mm from the "
      "left margin, the printable width is 190.0 mm",
      "section 8, element 3 (text Período aquisitivo:): text \"Período aquisitivo:\" is",
      "section 8, element 4 (text Empresa 中文): text \"Empresa 中文\" has characters the font "
      "'DejaVuSans.ttf' has no glyph for: U+4E2D, U+6587",
      "section 8, element 5 (caption Rotulo): text \"Líquido a receber do empregado em conta\" is",
      "section 8, element 6 (variable pTipo): text \"pagamento por depósito bancário\" is",
      "section 8, element 7 (variable pValor): amount or date \"99.999.999,99\" is",
      "section 8, element 9 (box): reaches below the bottom margin even with its band at the top "
      "of the page: it ends 290.0 mm below the band's top, the printable height is 277.0 mm",
  };
  for (const char* fault : kFaults) {
    EXPECT_NE(r.out.find(file + ": " + fault), std::string::npos) << fault << "\n" << r.out;
  }
  // The loop above finds the expected faults in any order; the total makes sure that no others are
  // reported.
  EXPECT_NE(r.out.find(file + ": 8 faults\n"), std::string::npos) << r.out;

  // A missing argument is a usage error, 2; a named file that is not there is a failed run, 1.
  const Result usage = Report({"layout-check"});
  EXPECT_EQ(usage.status, 2);
  const Result missing = Report({"layout-check", (dir.path() / "none.json").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("not found"), std::string::npos) << missing.err;
}

}  // namespace

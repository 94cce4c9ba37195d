// nrw-report print --split DIR --name TEMPLATE on real demo databases: the
// files and folders the template names, hold the right receipts, whatever
// the data holds; two receipts with one name stop the print before anything
// is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_support.h"

namespace batch {
namespace {

namespace fs = std::filesystem;

// Prints demo receipts into a split folder and compares the relative paths found there with names
// worked out from the database or written by hand. Where a test needs awkward data, it changes the
// database by SQL before the print that must meet it. Refused prints are checked by status,
// message and what is left on disk: 1 when the data or the folder stands in the way, 2 when the
// options themselves are wrong. The working folder also holds demo.db, so a listing with that
// single entry means nothing was left behind.
class SplitName : public BatchTest {};

TEST_F(SplitName, TemplateFieldsMakeFilesInSubFolders) {
  const std::string dir = work_ / "recibos";
  // The 6 in {contrato:6} is a width filled with zeros, as the expected names below show.
  const Result r = ReportAt(work_.path(), {"print", "--db", db_, "--split", dir, "--name",
                                           "{empresa}/{contrato:6}-{parcela} {nome}.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected;
  for (const std::string& row : Receipts()) {
    // company|contract|installment|name
    const auto a = row.find('|'), b = row.find('|', a + 1), c = row.find('|', b + 1);
    // Sixteen bytes hold any 32-bit int in this format, at most 11 characters, and the closing
    // null.
    char contract[16];
    std::snprintf(contract, sizeof contract, "%06d", std::stoi(row.substr(a + 1, b - a - 1)));
    // A row "2|1004|2|NAME" gives a = 1, b = 6 and c = 8, and so "2/001004-2 NAME.pdf".
    expected.push_back(row.substr(0, a) + "/" + contract + "-" + row.substr(b + 1, c - b - 1) +
                       " " + row.substr(c + 1) + ".pdf");
  }
  // The rows need not come in the order of the file names: padding and the company folder change
  // how they compare as text.
  std::sort(expected.begin(), expected.end());
  // Stops the test on a difference, because the steps below open files by these names.
  ASSERT_EQ(FilesUnder(dir), expected);
  // Each file holds its own receipt.
  const std::string text = PdfText(dir + "/2/001004-2 Fábio Vítor Müller Estevão.pdf");
  EXPECT_NE(text.find("Fábio Vítor Müller Estevão"), std::string::npos) << text;
  // The name of another employee must be absent, or a file holding several receipts would pass.
  EXPECT_EQ(text.find("Letícia"), std::string::npos) << text;
  // The split files together are the pages of the print.
  int pages = 0;
  for (const std::string& f : expected) pages += Pages(dir + "/" + f);
  const Result whole = ReportAt(work_.path(), {"print", "--db", db_, "--out", work_ / "all.pdf"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(pages, Pages(work_ / "all.pdf"));
}

TEST_F(SplitName, DefaultNamesStayWithoutATemplate) {
  const std::string dir = work_ / "recibos";
  const Result r = ReportAt(work_.path(), {"print", "--db", db_, "--split", dir,
                                           "--set", "pCodigoEmpresa=1", "--set", "pSeqRecibo=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> files = FilesUnder(dir);
  // One first receipt for each of the six contracts of company 1.
  ASSERT_EQ(files.size(), 6u);
  // Numbers are padded with zeros (1 to 001, 1001 to 001001), so the lowest contract sorts first.
  EXPECT_EQ(files[0], "recibo-ferias-emp001-contr001001-2024-07-19-parc1.pdf");
}

TEST_F(SplitName, UnsafeValuesStayInsideTheFolder) {
  const std::string long_name(300, 'x');
  // One case for each contract of company 1, so no unedited name reaches the folder. The text with
  // \x01 is written as two literals because the c that follows is a hexadecimal digit and would be
  // read into the escape.
  struct Case {
    int contract;
    std::string value;  // NOMEFUNC
    // Separators and control characters each become '_', so "a/b\c" gives a_b_c. A name that would
    // start with a dot, or that is a device name on Windows such as CON, gets '_' in front. 300
    // letters are cut to 80 before the extension.
    std::string file;   // of "{nome}"
  } cases[] = {
      {1001, "../../fuga", "_.._.._fuga.pdf"},
      {1003, "a/b\\c", "a_b_c.pdf"},
      {1005, "linha\nnova\tcom\x01" "controle", "linha_nova_com_controle.pdf"},
      {1007, long_name, std::string(80, 'x') + ".pdf"},
      {1009, "CON", "_CON.pdf"},
      {1011, " .oculto", "_.oculto.pdf"},
  };
  for (const Case& c : cases) {
    std::string quoted;
    // Doubles single quotes, as SQL text needs; no value here has one, but a new case may.
    for (char ch : c.value) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
    ExecSql(db_, "UPDATE FUNCCONTR SET NOMEFUNC = '" + quoted +
                     "' WHERE CODIGOEMPRESA = 1 AND CODIGOFUNCCONTR = " + std::to_string(c.contract));
  }
  const std::string dir = work_ / "recibos";
  // The template has no extension and the files still end in .pdf. One receipt per contract keeps
  // a second installment from claiming the same name.
  const Result r = ReportAt(work_.path(), {"print", "--db", db_, "--split", dir, "--name",
                                           "{nome}", "--set", "pCodigoEmpresa=1",
                                           "--set", "pSeqRecibo=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back(c.file);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesUnder(dir), expected);
  // Nothing beside the folder, nothing above it.
  EXPECT_EQ(work_.Entries(), (std::vector<std::string>{"demo.db", "recibos"}));
  // Counts files at every depth: the six receipts and demo.db.
  EXPECT_EQ(FilesUnder(work_.path()).size(), expected.size() + 1);
}

TEST_F(SplitName, TwoReceiptsWithOneNameStopThePrintBeforeItStarts) {
  const std::string dir = work_ / "recibos";
  const std::string out = work_ / "todos.pdf";
  // The template leaves out the installment, so the two receipts of contract 1001 meet in one
  // name.
  const Result r = ReportAt(work_.path(), {"print", "--db", db_, "--split", dir, "--out", out,
                                           "--name", "{empresa}/{nome}.pdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("File name template '{empresa}/{nome}.pdf': the receipts of company 1, "
                       "contract 1001, vacation start 2024-07-19, installment 1 and of company 1, "
                       "contract 1001, vacation start 2024-10-28, installment 2 would both be "
                       "written to '1/João Augusto Camargo Oliveira.pdf'"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
  // Neither the --out file nor the split folder exists, so the names are checked before any output
  // is made.
  EXPECT_EQ(work_.Entries(), std::vector<std::string>{"demo.db"});
}

TEST_F(SplitName, NamesThatDifferOnlyInCaseCollide) {
  ExecSql(db_, "UPDATE FUNCCONTR SET NOMEFUNC = 'ANA' WHERE CODIGOFUNCCONTR = 1001;"
               "UPDATE FUNCCONTR SET NOMEFUNC = 'ana' WHERE CODIGOFUNCCONTR = 1003;");
  // An earlier print's files in the folder are kept as they were.
  const std::string dir = work_ / "recibos";
  ASSERT_EQ(ReportAt(work_.path(), {"print", "--db", db_, "--split", dir}).status, 0);
  const std::vector<std::string> before = FilesUnder(dir);
  // {parcela} keeps one employee's installments apart, leaving ANA and ana as the clash.
  const Result r = ReportAt(work_.path(), {"print", "--db", db_, "--split", dir, "--name",
                                           "{nome}-{parcela}.pdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("would both be written to 'ANA-1.pdf' and 'ana-1.pdf' (the same file "
                       "where case is ignored)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(FilesUnder(dir), before);
}

TEST_F(SplitName, CpfNamesTheFilesAndIsRefusedWhereNoReceiptHasOne) {
  const std::string dir = work_ / "recibos";
  Result r = ReportAt(work_.path(), {"print", "--db", db_, "--split", dir, "--name",
                                     "{cpf}-{parcela}.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> files = FilesUnder(dir);
  // Without files the loop below would pass having checked nothing.
  ASSERT_FALSE(files.empty());
  // Three groups of three digits with dots, a dash and two digits, then the template's own dash
  // and the installment. regex_match needs the whole name to fit.
  const std::regex cpf_name(R"(\d{3}\.\d{3}\.\d{3}-\d{2}-\d+\.pdf)");
  for (const std::string& f : files) EXPECT_TRUE(std::regex_match(f, cpf_name)) << f;

  // A database (or a site's main query) without CPFs cannot name files by them.
  ExecSql(db_, "UPDATE FUNCCONTR SET CPF = NULL");
  // A new folder, since recibos exists from the first print and could not show that the refused
  // one made none.
  const std::string other = work_ / "sem-cpf";
  r = ReportAt(work_.path(), {"print", "--db", db_, "--split", other, "--name", "{cpf}.pdf"});
  EXPECT_EQ(r.status, 1);
  // The column is still in the table but holds only nulls, and that is refused like a missing one.
  EXPECT_NE(r.err.find("field {cpf} needs a column CPF in the main query"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(SplitName, ASymlinkedSubFolderIsRefused) {
  const std::string dir = work_ / "recibos";
  const std::string elsewhere = work_ / "outro";
  fs::create_directories(dir);
  fs::create_directories(elsewhere);
  // The template's {empresa} folder for company 1 is this link, so following it would put receipts
  // outside the split folder.
  fs::create_directory_symlink(elsewhere, dir + "/1");
  const Result r = ReportAt(work_.path(), {"print", "--db", db_, "--split", dir, "--name",
                                           "{empresa}/{contrato}-{parcela}.pdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--split: '" + dir + "/1' is a symlink"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // Company 2 has an ordinary folder, yet it gets no file either: one bad folder stops the whole
  // print.
  EXPECT_EQ(FilesUnder(dir), std::vector<std::string>{});
}

TEST_F(SplitName, AFailedPrintLeavesNoFolderItMade) {
  // A receipt without its company name ends the print once it has started
  // (the sub-folders exist by then).
  ExecSql(db_, "UPDATE EMPRESA SET NOMEEMPRESA = '' WHERE CODIGOEMPRESA = 2");
  // Neither level exists beforehand, so the check at the end covers the parent folder as well as
  // the split folder and those below it.
  const std::string dir = work_ / "saida/recibos";
  const Result r = ReportAt(work_.path(), {"print", "--db", db_, "--split", dir, "--name",
                                           "{empresa}/{contrato}/{parcela}.pdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'NomeEmpresa' is empty"), std::string::npos) << r.err;
  EXPECT_EQ(work_.Entries(), std::vector<std::string>{"demo.db"});
}

TEST_F(SplitName, BadTemplatesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--name", "{empresa}.pdf"}, "--name names the files of --split DIR; give both"},
      {{"--split", "r", "--name", "{empresa"}, "--name: File name template '{empresa': '{' without"},
      {{"--split", "r", "--name", "../{nome}"}, "a folder of the name is '..'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"print", "--db", db_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = ReportAt(work_.path(), args);
    EXPECT_EQ(r.status, 2) << c.error;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  // The relative folder r would appear here, so one look after the loop covers all the cases.
  EXPECT_EQ(work_.Entries(), std::vector<std::string>{"demo.db"});
}

}  // namespace
}  // namespace batch

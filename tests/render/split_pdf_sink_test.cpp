// One PDF per receipt: file names from the receipt key of the main data
// set's current row, continuation pages and copies in their receipt's
// file, all files appearing together on Commit.
#include "platform/render/split_pdf_sink.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/receipt/split_names.h"
#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "platform/data/mem_data_set.h"
#include "platform/render/display_list_sink.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

using testing::Element;
using testing::TempDir;
using testing::TextBand;

// Drives a sink that splits one print into a PDF per receipt, and checks the folder it leaves
// behind. Receipts builds an in-memory data set of key rows; Page moves it to a row, then sends a
// header band, a line band and the end of the page. The row must be set before the header, because
// the sink takes the file name from the row current at that moment. A print then ends in Commit,
// in Finish, Install and perhaps Revert, or in Abort or destruction. The second fixture repeats
// this for a target folder that does not exist yet, where a staging folder comes into play.
struct Receipt {
  int64_t company;
  int64_t contract;
  int year, month, day;
  int64_t installment;
};

// The key columns of the main query, one row per receipt.
std::unique_ptr<MemDataSet> Receipts(const std::vector<Receipt>& rows) {
  // The order of the columns matters, since the values below are set by index. The first four make
  // up the file name; NomeFunc is just the text Page prints in the header.
  auto data = std::make_unique<MemDataSet>(std::vector<ColumnDef>{
      {"CodigoEmpresa", FieldType::Integer},
      {"CodigoFuncContr", FieldType::Integer},
      {"DataInicialFerias", FieldType::DateTime},
      {"SEQRECIBOFERIAS", FieldType::Integer},
      {"NomeFunc", FieldType::Text}});
  data->BeginLoad(rows.size());
  for (const Receipt& r : rows) {
    data->AppendRow();
    data->SetInteger(0, r.company);
    data->SetInteger(1, r.contract);
    data->SetDateTime(2, EncodeDate(r.year, r.month, r.day));
    data->SetInteger(3, r.installment);
    data->SetText(4, "Empregado " + std::to_string(r.contract));
  }
  data->EndLoad();
  return data;
}

// Holds the definition and the temporary folder the tests share. Bands made by TextBand point into
// def_->sections, so these sections must not be replaced while a sink is still working on pages.
class SplitPdfTest : public ::testing::Test {
 protected:
  SplitPdfTest() : def_(testing::SmallDefinition()) {
    SectionDef header;
    header.number = 8;
    header.height = 20;
    // The element's own value stays empty: TextBand fills texts by position, so the single string
    // Page passes for a band lands in its single element.
    header.elements = {Element(ElementKind::Variable, 0, 0, 150, 6, "")};
    SectionDef line;
    line.number = 10;
    line.height = 6;
    line.elements = {Element(ElementKind::Variable, 0, 0, 150, 6, "")};
    def_->sections[8] = header;
    def_->sections[10] = line;
  }

  // One page: the header band (with the data set on the given row) and a
  // line, as the report prints a receipt's page.
  void Page(PageSink& sink, MemDataSet& data, int row, int page, const std::string& what) {
    // Rows count from 1. Moving the row after the header was sent would put the page in the
    // previous receipt's file, because the name is taken when section 8 arrives.
    data.SetRecNo(row);
    sink.OnSection(TextBand(def_->sections[8], {data.FieldByName("NomeFunc").AsString()}, page));
    sink.OnSection(TextBand(def_->sections[10], {what}, page));
    sink.OnEndPage(page);
  }

  // A sink of the test's folder writing its files on `workers` threads
  // (0: on the printing thread).
  std::unique_ptr<SplitPdfSink> Sink(MemDataSet* data, int workers) {
    // The test's folder already exists, so files are written straight into it, with no staging
    // folder. The sink gets the data set as a bare pointer, so the caller keeps the set alive
    // while pages are sent.
    return std::make_unique<SplitPdfSink>(dir_.path().string(), def_, data,
                                          receipt::SplitNaming(), PdfOptions(),
                                          SplitWriting{workers, true});
  }

  std::shared_ptr<ReportDefinition> def_;
  TempDir dir_;
};

// Company is padded to three digits, contract to six, month and day to two, and the installment
// not at all. Longer numbers keep their full length: company 12 gives emp012, while 1234 gives
// emp1234.
TEST_F(SplitPdfTest, NamesEachFileFromTheReceiptKey) {
  static const struct {
    Receipt key;
    const char* name;
  } kCases[] = {
      {{1, 123, 2024, 7, 1, 1}, "recibo-ferias-emp001-contr000123-2024-07-01-parc1.pdf"},
      {{12, 4, 2023, 12, 20, 2}, "recibo-ferias-emp012-contr000004-2023-12-20-parc2.pdf"},
      {{1234, 1234567, 2025, 1, 9, 12}, "recibo-ferias-emp1234-contr1234567-2025-01-09-parc12.pdf"},
  };
  for (const auto& c : kCases) {
    auto data = Receipts({c.key});
    EXPECT_EQ(receipt::SplitFileName(*data), c.name);
  }
}

// Replacement works on bytes, not letters: in UTF-8 "ã" takes two bytes, so "São" becomes "S__o",
// and the slash adds one more underscore. Dots are kept, but with the slash gone "../12 3" turns
// into ".._12_3", which is still a single path component. Text keys get no zero padding.
TEST_F(SplitPdfTest, KeepsOnlySafeCharactersOfTextKeys) {
  MemDataSet data(std::vector<ColumnDef>{{"CodigoEmpresa", FieldType::Text},
                                         {"CodigoFuncContr", FieldType::Text},
                                         {"DataInicialFerias", FieldType::Text},
                                         {"SEQRECIBOFERIAS", FieldType::Text}});
  data.BeginLoad();
  data.AppendRow();
  data.SetText(0, "São/José");
  data.SetText(1, "../12 3");
  data.SetText(2, "01/07/2024");
  data.SetText(3, "1ª");
  data.EndLoad();
  EXPECT_EQ(receipt::SplitFileName(data),
            "recibo-ferias-empS__o_Jos__-contr.._12_3-01_07_2024-parc1__.pdf");
}

TEST_F(SplitPdfTest, WritesOneFilePerReceiptWithItsContinuationPagesAndCopies) {
  // The first two rows differ in the installment alone, which is enough to give them separate
  // files.
  auto data = Receipts({{1, 123, 2024, 7, 1, 1}, {1, 123, 2024, 7, 1, 2}, {2, 7, 2024, 8, 5, 1}});
  {
    SplitPdfSink sink(dir_.path().string(), def_, data.get(), receipt::SplitNaming());
    // Three pages in a row with the same key stay in one file, whether they continue the receipt
    // or repeat it as a copy; the sink sees no difference between the two cases.
    Page(sink, *data, 1, 1, "recibo A, página 1");
    Page(sink, *data, 1, 2, "recibo A, página 2");      // continuation
    Page(sink, *data, 1, 3, "recibo A, segunda via");   // copy
    Page(sink, *data, 2, 4, "recibo B");
    Page(sink, *data, 3, 5, "recibo C");
    // Nothing visible before Commit.
    for (const std::string& name : dir_.Entries()) {
      EXPECT_NE(name.find(".tmp-"), std::string::npos) << name;
    }
    sink.Commit();
    EXPECT_EQ(sink.Files().size(), 3u);
  }
  const std::vector<std::string> expected = {
      "recibo-ferias-emp001-contr000123-2024-07-01-parc1.pdf",
      "recibo-ferias-emp001-contr000123-2024-07-01-parc2.pdf",
      "recibo-ferias-emp002-contr000007-2024-08-05-parc1.pdf"};
  std::vector<std::string> listed = expected;
  // The leading dot sorts before the "r" of the PDF names, so the manifest goes to the front of
  // the expected list.
  listed.insert(listed.begin(), ".nrw-report-split");  // what the next print replaces
  ASSERT_EQ(dir_.Entries(), listed);
  // Page counts in the order of expected: pages 1 to 3 for the first receipt, then page 4 and page
  // 5 alone in their files.
  const int pages[] = {3, 1, 1};
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string path = dir_ / expected[i];
    testing::CommandResult check = testing::QpdfCheck(path);
    EXPECT_EQ(check.status, 0) << expected[i] << "\n" << check.output;
    EXPECT_EQ(testing::PdfPageCount(path), pages[i]) << expected[i];
  }
  std::string a = testing::PdfText(dir_ / expected[0]);
  EXPECT_NE(a.find("recibo A, segunda via"), std::string::npos) << a;
  EXPECT_EQ(a.find("recibo B"), std::string::npos) << a;
  EXPECT_NE(testing::PdfText(dir_ / expected[2]).find("recibo C"), std::string::npos);
}

TEST_F(SplitPdfTest, FedByAMultiSinkWithLayoutWorkersItWritesTheSameFiles) {
  // Fixes the time written into the PDFs. Without it the two prints could differ in their dates
  // alone, and the byte comparison below would fail.
  nrw::test::ScopedEnv epoch("SOURCE_DATE_EPOCH", "1719792000");
  auto data = Receipts({{1, 123, 2024, 7, 1, 1}, {1, 123, 2024, 7, 1, 2}, {2, 7, 2024, 8, 5, 1}});
  // The header of a later page reaches the sink before an earlier page is
  // drawn: each page must still go to the file of its own header.
  auto print = [&](const std::filesystem::path& dir, int workers) {
    std::filesystem::create_directory(dir);
    MultiSink multi(def_, nullptr, workers);
    // The definition goes to the MultiSink, which does the layout with its workers, so the inner
    // sink is given none. Both prints read the same data set, one after the other.
    multi.Add(std::make_unique<SplitPdfSink>(dir.string(), nullptr, data.get(),
                                             receipt::SplitNaming()));
    int page = 0;
    // The row changes on every page, so no page continues the one before it. Page p belongs to row
    // (p - 1) % 3 + 1: page 10 is row 1 again, in the fourth round.
    for (int round = 0; round < 4; ++round) {
      for (int row = 1; row <= 3; ++row) {
        ++page;
        Page(multi, *data, row, page, "linha " + std::to_string(page));
      }
    }
    multi.Commit();
  };
  print(dir_.path() / "serial", 0);
  print(dir_.path() / "threaded", 3);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "serial")) {
    // Names with a leading dot are left out, which drops the manifest from the count of PDFs.
    if (entry.path().filename().string()[0] != '.') names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // Three receipts met in four rounds give 3 x 4 = 12 files.
  ASSERT_EQ(names.size(), 12u);  // a receipt met again gets a numbered file
  for (const std::string& name : names) {
    // Comparing inside EXPECT_TRUE keeps the binary content of two PDFs out of the failure
    // message.
    EXPECT_TRUE(testing::ReadFile((dir_.path() / "serial" / name).string()) ==
                testing::ReadFile((dir_.path() / "threaded" / name).string()))
        << name;
  }
  // Page 10 is the fourth round's first receipt: its fourth file.
  const std::string fourth =
      testing::PdfText(
          (dir_.path() / "threaded" / "recibo-ferias-emp001-contr000123-2024-07-01-parc1-4.pdf").string());
  EXPECT_NE(fourth.find("linha 10"), std::string::npos) << fourth;
}

TEST_F(SplitPdfTest, AReceiptMetAgainLaterGetsANumberedFile) {
  auto data = Receipts({{1, 123, 2024, 7, 1, 1}, {2, 7, 2024, 8, 5, 1}});
  SplitPdfSink sink(dir_.path().string(), def_, data.get(), receipt::SplitNaming());
  Page(sink, *data, 1, 1, "A");
  Page(sink, *data, 2, 2, "B");
  Page(sink, *data, 1, 3, "A de novo");
  sink.Commit();
  // In byte order "-" comes before ".", so the numbered "-2.pdf" is listed ahead of the plain
  // name, although it was written later.
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{
                                ".nrw-report-split",
                                "recibo-ferias-emp001-contr000123-2024-07-01-parc1-2.pdf",
                                "recibo-ferias-emp001-contr000123-2024-07-01-parc1.pdf",
                                "recibo-ferias-emp002-contr000007-2024-08-05-parc1.pdf"}));
}

// Files the folder already holds are looked up as always (their
// permissions kept, a symlink replaced, never written through); the others
// are made without a look-up. A file that appears while the print runs is
// still replaced whole, and put back when the print is reverted.
TEST_F(SplitPdfTest, AReprintKeepsWhatItReplacesAsAFirstPrintWouldAndRevertsIt) {
  namespace fs = std::filesystem;
  // One receipt for each situation: a replaces a regular file, b replaces a symlink, and c meets a
  // file that was not there when the sink was created.
  auto data = Receipts({{1, 123, 2024, 7, 1, 1}, {2, 7, 2024, 8, 5, 1}, {3, 9, 2024, 9, 2, 1}});
  const std::string a = "recibo-ferias-emp001-contr000123-2024-07-01-parc1.pdf";
  const std::string b = "recibo-ferias-emp002-contr000007-2024-08-05-parc1.pdf";
  const std::string c = "recibo-ferias-emp003-contr000009-2024-09-02-parc1.pdf";
  testing::WriteFile(dir_ / a, "o recibo anterior");
  // Mode 0640 differs from the usual default of 0644, so the check after Install can tell kept
  // permissions from newly made ones.
  fs::permissions(dir_ / a, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  testing::WriteFile(dir_ / "alvo.txt", "fora da pasta");
  fs::create_symlink("alvo.txt", dir_ / b);
  for (int workers : {0, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    auto sink = Sink(data.get(), workers);
    Page(*sink, *data, 1, 1, "A");
    Page(*sink, *data, 2, 2, "B");
    // The timing matters: the sink exists and has taken two pages, but has not yet been told of
    // receipt C.
    testing::WriteFile(dir_ / c, "feito durante a impressão");
    Page(*sink, *data, 3, 3, "C");
    // Finish completes the files under their temporary names and Install moves them to the final
    // ones. They are called separately here, in place of Commit, because the test goes on to
    // Revert.
    sink->Finish();
    sink->Install();
    EXPECT_EQ(fs::status(dir_ / a).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::is_symlink(dir_ / b));
    EXPECT_EQ(testing::ReadFile(dir_ / "alvo.txt"), "fora da pasta");
    EXPECT_NE(testing::PdfText(dir_ / c).find("C"), std::string::npos);
    ASSERT_TRUE(sink->Revert().empty());
    EXPECT_EQ(testing::ReadFile(dir_ / a), "o recibo anterior");
    EXPECT_TRUE(fs::is_symlink(dir_ / b));
    EXPECT_EQ(testing::ReadFile(dir_ / c), "feito durante a impressão");
    // Revert brought c back too, so it is removed by hand: the next round must again start without
    // it. The files a and b are already as that round needs them.
    fs::remove(dir_ / c);
  }
}

TEST_F(SplitPdfTest, AbortAndDestructionRemoveEveryFile) {
  auto data = Receipts({{1, 123, 2024, 7, 1, 1}, {2, 7, 2024, 8, 5, 1}});
  // On the printing thread a file is written as its pages come; workers
  // write it once it is complete (Finish: every file is).
  for (int workers : {0, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    auto two_pages = [&] {
      auto sink = Sink(data.get(), workers);
      Page(*sink, *data, 1, 1, "A");
      Page(*sink, *data, 2, 2, "B");
      if (workers > 0) sink->Finish();
      return sink;
    };
    {
      auto sink = two_pages();
      // One temporary file per receipt; the manifest is not in the folder at this stage.
      EXPECT_EQ(dir_.Entries().size(), 2u);
      sink->Abort();
      EXPECT_TRUE(dir_.Entries().empty());
    }
    // The returned pointer is not stored, so the sink is destroyed at the end of this statement,
    // before the next check looks at the folder.
    two_pages();  // the sink is destroyed without Install
    EXPECT_TRUE(dir_.Entries().empty());
  }
}

TEST_F(SplitPdfTest, AMissingKeyColumnIsNamed) {
  MemDataSet data(std::vector<ColumnDef>{{"CodigoEmpresa", FieldType::Integer},
                                         {"CodigoFuncContr", FieldType::Integer}});
  data.BeginLoad();
  data.AppendRow();
  data.SetInteger(0, 1);
  data.SetInteger(1, 2);
  data.EndLoad();
  // Construction succeeds even though columns are missing, and it stays outside the try block. The
  // error comes with the first header band, when the name is needed. Two key columns are absent,
  // and the message names the first of them.
  SplitPdfSink sink(dir_.path().string(), def_, &data, receipt::SplitNaming());
  try {
    sink.OnSection(TextBand(def_->sections[8], {"x"}));
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot name the receipt's PDF file: the main data set has no column "
                 "'DataInicialFerias'");
  }
}


// A folder that is not there yet is written as a whole: its files go under
// their final names into a hidden staging folder beside it, renamed onto it
// by Commit; until then, and after any failure, the folder is not there.
class SplitStagingTest : public SplitPdfTest {
 protected:
  // The staging folders in the test's folder.
  std::vector<std::string> Staging() const {
    std::vector<std::string> found;
    for (const std::string& name : dir_.Entries()) {
      long pid = 0;
      // Matches a dot, the target folder's name and the temporary suffix, so staging folders of
      // other targets are not counted. IsTemporaryName needs somewhere to put the process number,
      // which is not used here.
      if (name.rfind(".recibos.tmp-", 0) == 0 && IsTemporaryName(name, &pid)) found.push_back(name);
    }
    return found;
  }
  // Two receipts' pages into sink.
  void TwoReceipts(PageSink& sink, MemDataSet& data) {
    Page(sink, data, 1, 1, "recibo A");
    Page(sink, data, 2, 2, "recibo B");
  }
  // Every file of dir with its bytes.
  static std::map<std::string, std::string> Files(const std::filesystem::path& dir) {
    // A map sorts by name, so two folders compare equal whatever order the file system lists them
    // in. Hidden files are included, the manifest among them.
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      out[entry.path().filename().string()] = testing::ReadFile(entry.path().string());
    }
    return out;
  }
};

TEST_F(SplitStagingTest, AFreshFolderAppearsWholeOnCommitWithTheBytesOfAnExistingOnes) {
  nrw::test::ScopedEnv epoch("SOURCE_DATE_EPOCH", "1719792000");
  auto data = Receipts({{1, 123, 2024, 7, 1, 1}, {2, 7, 2024, 8, 5, 1}});
  for (const int workers : {0, 2}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const std::filesystem::path fresh = dir_.path() / "recibos";
    const std::filesystem::path existing = dir_.path() / ("existing-" + std::to_string(workers));
    // Whether the target exists when the sink is constructed decides the way it is written. This
    // folder is made first, while fresh is left absent.
    std::filesystem::create_directory(existing);
    {
      SplitPdfSink sink(fresh.string(), def_, data.get(), receipt::SplitNaming(), PdfOptions(),
                        SplitWriting{workers, true});
      TwoReceipts(sink, *data);
      sink.Finish();
      EXPECT_FALSE(std::filesystem::exists(fresh)) << "nothing of it before Commit";
      ASSERT_EQ(Staging().size(), 1u);
      // Until Commit the files are in the staging folder, and WriteDir tells where; afterwards
      // Files gives paths in the final folder, as the next check shows.
      EXPECT_EQ(sink.WriteDir(), dir_ / Staging()[0]);
      sink.Commit();
      EXPECT_EQ(sink.Files()[0], (fresh / "recibo-ferias-emp001-contr000123-2024-07-01-parc1.pdf").string());
    }
    {
      SplitPdfSink sink(existing.string(), def_, data.get(), receipt::SplitNaming(), PdfOptions(),
                        SplitWriting{workers, true});
      EXPECT_EQ(sink.WriteDir(), existing.string()) << "a folder that is there is written in place";
      TwoReceipts(sink, *data);
      sink.Commit();
    }
    EXPECT_TRUE(Staging().empty());
    const auto files = Files(fresh);
    EXPECT_EQ(files.size(), 3u);  // two receipts and the manifest
    // The comparison covers the manifest as well, so its content cannot depend on the folder's
    // name or on how the files were written.
    EXPECT_TRUE(files == Files(existing)) << "the same files, byte for byte";
    // The next print finds the folder there: it replaces its files in place.
    SplitPdfSink again(fresh.string(), def_, data.get(), receipt::SplitNaming(), PdfOptions(),
                       SplitWriting{workers, true});
    EXPECT_EQ(again.WriteDir(), fresh.string());
    // Sends receipt B alone. Two files should remain, its PDF and the new manifest, since the
    // earlier print's PDF of A is removed on Commit.
    Page(again, *data, 2, 1, "recibo B");
    again.Commit();
    EXPECT_EQ(Files(fresh).size(), 2u) << "recibo A, which this print did not write, went";
    // Takes the folder away so that the next round again finds no target and goes through staging.
    std::filesystem::remove_all(fresh);
  }
}

TEST_F(SplitStagingTest, AFailedOrUndonePrintLeavesNeitherTheFolderNorItsStaging) {
  auto data = Receipts({{1, 123, 2024, 7, 1, 1}, {2, 7, 2024, 8, 5, 1}});
  // The parents are missing too, so the sink has to create three levels above the target, and has
  // to remove them again when the print comes to nothing.
  const std::string fresh = dir_ / "made/for/it/recibos";
  enum class End { kAbort, kDestroyed, kRevertAfterInstall, kFolderAppearedMeanwhile };
  for (const End end :
       {End::kAbort, End::kDestroyed, End::kRevertAfterInstall, End::kFolderAppearedMeanwhile}) {
    SCOPED_TRACE(static_cast<int>(end));
    {
      auto sink = std::make_unique<SplitPdfSink>(fresh, def_, data.get(), receipt::SplitNaming(),
                                                 PdfOptions(), SplitWriting{2, true});
      TwoReceipts(*sink, *data);
      sink->Finish();
      // Makes sure there is something to clean up before the print is ended in one of the four
      // ways.
      ASSERT_FALSE(std::filesystem::is_empty(sink->WriteDir()));
      switch (end) {
        case End::kAbort:
          sink->Abort();
          break;
        // Nothing to call: the sink goes out of scope at the end of the enclosing block, and its
        // destructor does the work.
        case End::kDestroyed:
          break;
        case End::kRevertAfterInstall:
          sink->Install();
          ASSERT_EQ(std::filesystem::path(sink->Files()[0]).parent_path().string(), fresh);
          ASSERT_TRUE(std::filesystem::exists(sink->Files()[0]));
          EXPECT_TRUE(sink->Revert().empty());
          break;
        // The parents already exist here, because the staging folder was made beside the target,
        // so creating the last level is enough.
        case End::kFolderAppearedMeanwhile: {
          // Someone else's folder, made while the print ran: never replaced.
          std::filesystem::create_directory(fresh);
          try {
            sink->Install();
            // ADD_FAILURE records the failure and carries on, where FAIL would return from the
            // test and skip the Revert and the cleanup below.
            ADD_FAILURE() << "installed over a folder that appeared meanwhile";
          } catch (const ReportError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot create folder '" + fresh + "': File exists");
          }
          // Revert must also work after an Install that threw: it removes this print's own files
          // and does not touch the folder it failed to take.
          EXPECT_TRUE(sink->Revert().empty());
          EXPECT_TRUE(std::filesystem::is_empty(fresh)) << "the other folder is left as it was";
          break;
        }
      }
    }
    if (end == End::kFolderAppearedMeanwhile) {
      // Its parents hold the other folder: they stay, and nothing else.
      EXPECT_EQ(std::filesystem::directory_iterator(dir_ / "made/for/it")->path().string(), fresh);
      // Clears the foreign folder and its parents, so the final check for an empty test folder
      // holds for this ending too.
      std::filesystem::remove_all(dir_ / "made");
    }
    EXPECT_TRUE(dir_.Entries().empty()) << "made/for/it are removed with it: "
                                        << (dir_.Entries().empty() ? "" : dir_.Entries()[0]);
  }
}

TEST_F(SplitStagingTest, AStagingFolderOfARunThatEndedIsRemovedAndOneStillRunningKept) {
  auto data = Receipts({{1, 123, 2024, 7, 1, 1}});
  const std::string dead = ".recibos.tmp-" + std::to_string(nrw::test::DeadPid()) + "-nrw-";
  // The parent process is alive for as long as the test runs, so its number stands for a print
  // still in progress.
  const std::string alive = ".recibos.tmp-" + std::to_string(::getppid()) + "-nrw-";
  const std::vector<std::string> left = {dead + "Ab3dE6gH9jK1", dead + "000000000000"};
  // Each name misses one condition for removal: the process still runs, the target folder is
  // another one, or the suffix is "short" instead of twelve characters.
  const std::vector<std::string> kept = {alive + "Ab3dE6gH9jK1",  // a print still going on
                                         ".outros.tmp-" + std::to_string(nrw::test::DeadPid()) +
                                             "-nrw-Ab3dE6gH9jK1",  // another folder's
                                         dead + "short"};
  for (const auto& name : left) {
    // The nested folder and the file inside show that a leftover is removed with its whole
    // content, not just when it is empty.
    std::filesystem::create_directories(dir_ / (name + "/sub"));
    testing::WriteFile(dir_ / (name + "/recibo-ferias-emp001-contr000123-2024-07-01-parc1.pdf"),
                       "half written");
  }
  for (const auto& name : kept) std::filesystem::create_directory(dir_ / name);
  // The name fits in full, with an ended process and twelve characters, but it belongs to a
  // regular file, so it has to stay.
  testing::WriteFile(dir_ / (dead + "000000000001"), "a file, not a staging folder");
  SplitPdfSink sink(dir_ / "recibos", def_, data.get(), receipt::SplitNaming());
  Page(sink, *data, 1, 1, "recibo A");
  sink.Commit();
  for (const auto& name : left) EXPECT_FALSE(std::filesystem::exists(dir_ / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::is_directory(dir_ / name)) << name;
  EXPECT_EQ(testing::ReadFile(dir_ / (dead + "000000000001")), "a file, not a staging folder");
  // The receipt's PDF and the manifest: nothing from the leftovers found its way into the new
  // folder.
  EXPECT_EQ(Files(dir_.path() / "recibos").size(), 2u);
}

}  // namespace
}  // namespace nrw::render

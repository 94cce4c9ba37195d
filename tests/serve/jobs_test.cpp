// The screen's prints are print's: the PDF download holds the bytes print
// --out writes, the ZIP the files of print --split, the preview the images
// of print --png; a print follows the database as it is at that moment and
// never holds it locked in between.
#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <regex>

#include "serve/serve_fixture.h"

namespace fs = std::filesystem;
using serve_test::json;

namespace {

// Runs each kind of job on the server and compares the result with what the print command makes
// from the same database. A test submits a job, waits for its end, fetches the file, pages or
// events over HTTP, then runs print with matching options into work_ and compares bytes and page
// counts. This works because the fixture gives both processes the same fixed PDF date. The server
// and database are shared by the whole suite, so a test must not rely on the data being as first
// created.
class ServeJobsTest : public serve_test::ServeTest<ServeJobsTest> {};

// Reads the count from print's standard error: "37 pages printed" gives 37. Without such a line it
// returns -1, which no real page count equals, so the comparison fails instead of passing by
// chance.
int PagesPrinted(const std::string& err) {
  std::smatch m;
  return std::regex_search(err, m, std::regex("([0-9]+) pages printed")) ? std::stoi(m[1]) : -1;
}

// The entries of a ZIP archive held in memory: name -> bytes.
std::map<std::string, std::string> ZipEntries(const std::string& bytes) {
  std::map<std::string, std::string> out;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer; it reads straight from bytes, which must stay alive
  // until the archive is closed.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (archive == nullptr) {
    // A source belongs to the caller until an open succeeds; after that zip_close frees it with
    // the archive. The empty map returned here makes the caller's count check fail.
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    // Sized from the entry's uncompressed length, so a single read can take it whole.
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out[st.name] = data;
  }
  zip_close(archive);
  zip_error_fini(&error);
  return out;
}

TEST_F(ServeJobsTest, PdfDownloadHoldsTheBytesPrintWrites) {
  // Parameter values travel as text, numbers too, just as --set gives them to print below.
  const json values = {{"pCodigoEmpresa", "1"}, {"pQuantCopia", "2"}, {"pDadosBancarios", "1"}};
  json status = server_->Submit("pdf", values);
  ASSERT_TRUE(serve_test::Accepted(status)) << status.dump();
  status = server_->WaitEnd(status["id"]);
  ASSERT_EQ(status["state"], "done") << status.dump();
  auto file = server_->Get("/api/jobs/" + status["id"].get<std::string>() + "/file");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->status, 200);
  EXPECT_EQ(file->get_header_value("Content-Type"), "application/pdf");
  EXPECT_EQ(file->get_header_value("Content-Disposition"),
            "attachment; filename=\"recibos-ferias.pdf\"");

  e2e::Result cli = Print({"--set", "pCodigoEmpresa=1", "--set", "pQuantCopia=2", "--set",
                           "pDadosBancarios=1", "--out", work_ / "cli.pdf"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  const std::string expected = e2e::ReadFile(work_ / "cli.pdf");
  // The sizes are compared on their own to give a readable failure; the bytes go through
  // EXPECT_TRUE so that a difference does not dump two PDFs into the log.
  EXPECT_EQ(file->body.size(), expected.size());
  EXPECT_TRUE(file->body == expected) << "the PDF differs from print's";
  // The job's status must agree with both sides: its pages with the count print reports, its bytes
  // with the file's length.
  EXPECT_EQ(status["pages"].get<int>(), PagesPrinted(cli.err));
  EXPECT_EQ(status["bytes"].get<size_t>(), expected.size());
}

TEST_F(ServeJobsTest, ZipDownloadHoldsTheFilesOfASplitPrint) {
  const json values = {{"pCodigoFuncContr", "1001-1010"}};
  json status = server_->Submit("zip", values);
  ASSERT_TRUE(serve_test::Accepted(status)) << status.dump();
  status = server_->WaitEnd(status["id"]);
  ASSERT_EQ(status["state"], "done") << status.dump();
  auto file = server_->Get("/api/jobs/" + status["id"].get<std::string>() + "/file");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->status, 200);
  EXPECT_EQ(file->get_header_value("Content-Type"), "application/zip");

  e2e::Result cli = Print({"--set", "pCodigoFuncContr=1001-1010", "--split", work_ / "split"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  std::map<std::string, std::string> expected;
  for (const auto& e : fs::directory_iterator(work_ / "split")) {
    const std::string name = e.path().filename().string();
    // Names starting with a dot are not receipts and are not expected in the ZIP.
    if (name[0] != '.') expected[name] = e2e::ReadFile(e.path());
  }
  // With a single file the test could not tell a split print from a whole one.
  ASSERT_GE(expected.size(), 2u);
  const auto entries = ZipEntries(file->body);
  // Equal counts, together with every expected name being found below, mean the ZIP holds no extra
  // file.
  ASSERT_EQ(entries.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    ASSERT_TRUE(entries.count(name)) << name;
    EXPECT_TRUE(entries.at(name) == bytes) << name << " differs from print's";
  }
}

TEST_F(ServeJobsTest, PreviewShowsThePagesPrintDrawsAndCountsThemAll) {
  json status = server_->Submit("preview", json::object());
  ASSERT_TRUE(serve_test::Accepted(status)) << status.dump();
  const std::string id = status["id"];
  // Page 2 is asked for before it is drawn: the answer waits for it.
  auto page2 = server_->Get("/api/jobs/" + id + "/pages/2");
  status = server_->WaitEnd(id);
  ASSERT_EQ(status["state"], "done") << status.dump();

  // 150 dpi has to match the preview's resolution, or no image would be equal byte for byte.
  e2e::Result cli = Print({"--png", work_ / "png", "--dpi", "150"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  const int pages = PagesPrinted(cli.err);
  ASSERT_GT(pages, 20);  // more than the preview draws
  EXPECT_EQ(status["pages"].get<int>(), pages);
  // Drawing stops at 20 pages while the status still counts the whole report, so the two numbers
  // differ here.
  EXPECT_EQ(status["rendered"].get<int>(), 20);

  ASSERT_TRUE(page2);
  ASSERT_EQ(page2->status, 200) << page2->body;
  EXPECT_EQ(page2->get_header_value("Content-Type"), "image/png");
  // print numbers its images with four digits from 1, so page 2 of the preview is page-0002.png.
  EXPECT_TRUE(page2->body == e2e::ReadFile(work_ / "png/page-0002.png"));
  auto page20 = server_->Get("/api/jobs/" + id + "/pages/20");
  ASSERT_TRUE(page20);
  EXPECT_TRUE(page20->body == e2e::ReadFile(work_ / "png/page-0020.png"));

  // Page 21 exists in the report but was not drawn, so the message speaks of what the preview
  // shows. The short selection in the next test gets a different message.
  auto page21 = server_->Get("/api/jobs/" + id + "/pages/21");
  ASSERT_TRUE(page21);
  EXPECT_EQ(page21->status, 404);
  EXPECT_EQ(json::parse(page21->body).value("message", ""), "the preview shows pages 1 to 20, not 21");
}

// The other side of the limit: when the report ends before page 20, rendered equals pages. With 1
// page, asking for page 2 answers "the preview has 1 pages, not 2".
TEST_F(ServeJobsTest, PreviewOfAShortSelectionEndsAtItsLastPage) {
  json status = server_->Submit("preview", {{"pCodigoFuncContr", "1001"}, {"pSeqRecibo", "1"}});
  ASSERT_TRUE(serve_test::Accepted(status)) << status.dump();
  status = server_->WaitEnd(status["id"]);
  ASSERT_EQ(status["state"], "done") << status.dump();
  const int pages = status["pages"];
  ASSERT_GE(pages, 1);
  EXPECT_EQ(status["rendered"], pages);
  auto past = server_->Get("/api/jobs/" + status["id"].get<std::string>() + "/pages/" +
                           std::to_string(pages + 1));
  ASSERT_TRUE(past);
  EXPECT_EQ(past->status, 404);
  EXPECT_EQ(json::parse(past->body).value("message", ""),
            "the preview has " + std::to_string(pages) + " pages, not " + std::to_string(pages + 1));
}

TEST_F(ServeJobsTest, EventStreamTellsEveryChangeUntilTheEnd) {
  json status = server_->Submit("preview", json::object());
  ASSERT_TRUE(serve_test::Accepted(status)) << status.dump();
  // The call returns once the server closes the stream, so the body holds all events and the test
  // needs no WaitEnd.
  auto events = server_->Get("/api/jobs/" + status["id"].get<std::string>() + "/events");
  ASSERT_TRUE(events);
  ASSERT_EQ(events->status, 200);
  EXPECT_EQ(events->get_header_value("Content-Type"), "text/event-stream");
  std::vector<json> seen;
  // One event is a name line, one line of JSON and a blank line. The regex is a named variable
  // because the iterator keeps a pointer to it.
  std::regex event("event: status\ndata: (\\{[^\n]*\\})\n\n");
  for (auto it = std::sregex_iterator(events->body.begin(), events->body.end(), event);
       it != std::sregex_iterator(); ++it) {
    seen.push_back(json::parse((*it)[1].str()));
  }
  ASSERT_GE(seen.size(), 2u) << events->body;
  EXPECT_EQ(seen.back()["state"], "done");
  // Progress may stand still between two events but never go back, for pages drawn as for rows
  // read.
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i]["rendered"].get<int>(), seen[i - 1]["rendered"].get<int>());
    EXPECT_GE(seen[i]["rows_done"].get<int>(), seen[i - 1]["rows_done"].get<int>());
  }
  EXPECT_EQ(seen.back()["rendered"], 20);
}

TEST_F(ServeJobsTest, SaysSoWhenNoReceiptMatches) {
  // An empty result is not a bad request: the job is accepted and ends in a state of its own,
  // "empty", instead of "done".
  json status = server_->Submit("pdf", {{"pCodigoEmpresa", "999"}});
  ASSERT_TRUE(serve_test::Accepted(status)) << status.dump();
  status = server_->WaitEnd(status["id"]);
  EXPECT_EQ(status["state"], "empty") << status.dump();
  EXPECT_EQ(status["message"], "no receipt matches the selection; nothing was printed");
}

TEST_F(ServeJobsTest, EveryPrintReadsTheDatabaseAsItIsThenAndNeverChangesIt) {
  // A copy of the whole file, taken before the first print, so that a change of any byte in it
  // shows.
  const std::string before = e2e::ReadFile(db_);
  json status = server_->Submit("pdf", {{"pCodigoFuncContr", "1001"}});
  ASSERT_EQ(server_->WaitEnd(status["id"])["state"], "done");
  EXPECT_TRUE(e2e::ReadFile(db_) == before) << "the server changed the database";

  // No lock is held between prints: another program writes at once.
  nrw::test::SqliteFile(db_).Exec(
      "UPDATE FUNCCONTR SET NOMEFUNC = 'Fulana Renomeada' WHERE CODIGOFUNCCONTR = 1001");
  // Same selection as before the update, so only fresh data can bring the new name in. The
  // renaming stays in the suite's database; the other tests cope because they compare with a print
  // made from it at that time.
  status = server_->Submit("pdf", {{"pCodigoFuncContr", "1001"}});
  status = server_->WaitEnd(status["id"]);
  ASSERT_EQ(status["state"], "done") << status.dump();
  auto file = server_->Get("/api/jobs/" + status["id"].get<std::string>() + "/file");
  ASSERT_TRUE(file);
  nrw::test::WriteFile(work_ / "after.pdf", file->body);
  // Text in a PDF is normally compressed, so the name is looked for in what pdftotext extracts;
  // "-" sends that to standard output. The tool must be installed.
  const std::string text = e2e::Shell("pdftotext " + e2e::Quote(work_ / "after.pdf") + " -").out;
  EXPECT_NE(text.find("Fulana Renomeada"), std::string::npos) << text.substr(0, 400);
}

}  // namespace

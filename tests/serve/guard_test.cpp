// The screen's server refuses what does not come from its own page: the
// token, the Host, the Origin and Sec-Fetch-Site of every request; it
// listens on loopback only unless told otherwise, never lets a request's
// text reach the file system and bounds what a request may take.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "serve/serve_fixture.h"

namespace fs = std::filesystem;
using serve_test::json;

namespace {

// Sends real HTTP requests to a running server process and checks the status, the error text and
// what is left on disk. The tests of ServeGuardTest share one server and one demo database, set up
// once for the suite, while each test gets a fresh folder work_. Requests through server_->Get and
// server_->Post carry the page's token, so a refusal there has some other cause; tests that choose
// their own headers or content type go through server_->Client(). ServeBusyTest runs on a larger
// database so that four prints overlap, and the ServeStart tests run processes of their own to
// check start-up errors and shutdown.
class ServeGuardTest : public serve_test::ServeTest<ServeGuardTest> {};

// One request and the answer it must get. The expected message is compared in full, so rewording
// an error in the server means changing it here too.
struct GuardCase {
  const char* what;
  const char* method;  // "GET" or "POST"
  const char* path;
  // False also in the wrong-token rows: those bring their own value in extra or in the query, and
  // setting this as well would send two tokens.
  bool token;            // the page's token as X-NRW-Token
  const char* extra;     // "Name: value" header, or ""
  int status;
  const char* message;   // with PORT for the server's port; "" for a 200
};

// The port is free-chosen at start, so the table can't hold it. With port 41234, "Host:
// evil.example:PORT" becomes "Host: evil.example:41234". Only the first PORT is replaced; text
// without one comes back unchanged.
std::string WithPort(std::string text, int port) {
  const auto at = text.find("PORT");
  if (at != std::string::npos) text.replace(at, 4, std::to_string(port));
  return text;
}

TEST_F(ServeGuardTest, RefusesRequestsThatDoNotComeFromItsPage) {
  const GuardCase cases[] = {
      {"no token", "GET", "/api/companies", false, "", 403,
       "This action needs the token of the page; reload the page"},
      {"wrong token", "GET", "/api/companies", false, "X-NRW-Token: 0123456789abcdef", 403,
       "Wrong token for this action; reload the page"},
      {"wrong token in the query", "GET", "/api/companies?token=abc", false, "", 403,
       "Wrong token for this action; reload the page"},
      {"a job without token", "POST", "/api/jobs", false, "", 403,
       "This action needs the token of the page; reload the page"},
      {"another site's name (DNS rebinding)", "GET", "/", false, "Host: evil.example:PORT", 403,
       "Host 'evil.example:PORT' is not this server's name"},
      {"another site's name with the token", "GET", "/api/companies", true,
       "Host: evil.example:PORT", 403, "Host 'evil.example:PORT' is not this server's name"},
      {"another port", "GET", "/", false, "Host: 127.0.0.1:1", 403,
       "Host '127.0.0.1:1' is not this server's name"},
      {"another site's page", "POST", "/api/check", true, "Origin: http://evil.example", 403,
       "Origin 'http://evil.example' is not this server: requests from other sites are refused"},
      {"cross-site fetch", "GET", "/api/companies", true, "Sec-Fetch-Site: cross-site", 403,
       "Sec-Fetch-Site 'cross-site': requests from other sites are refused"},
      {"same-site fetch", "GET", "/api/companies", true, "Sec-Fetch-Site: same-site", 403,
       "Sec-Fetch-Site 'same-site': requests from other sites are refused"},
      {"the page itself", "GET", "/", false, "", 200, ""},
      {"a link from another site to the page", "GET", "/", false, "Sec-Fetch-Site: cross-site",
       200, ""},
      {"the page by name", "GET", "/", false, "Host: localhost:PORT", 200, ""},
      {"an action with the token", "GET", "/api/companies", true, "", 200, ""},
      {"an action from the page", "POST", "/api/check", true, "Origin: http://127.0.0.1:PORT", 200,
       ""},
      {"same-origin fetch", "GET", "/api/companies", true, "Sec-Fetch-Site: same-origin", 200, ""},
  };
  const int port = server_->Port();
  const std::string token = server_->Token();
  // Token() returns an empty string when the page can't be read. Stopping here avoids misleading
  // failures below: find("") matches at 0, so every refused row would seem to give the token away.
  ASSERT_EQ(token.size(), 64u);
  for (const GuardCase& c : cases) {
    httplib::Headers headers;
    if (c.token) headers.emplace("X-NRW-Token", token);
    if (*c.extra) {
      const std::string extra = WithPort(c.extra, port);
      const auto colon = extra.find(':');
      headers.emplace(extra.substr(0, colon), extra.substr(colon + 2));
    }
    // A plain client instead of server_->Get, which would append the right token to the query and
    // defeat the rows without one.
    auto client = server_->Client();
    const std::string body = json{{"values", json::object()}}.dump();
    auto r = std::string(c.method) == "GET"
                 ? client->Get(c.path, headers)
                 : client->Post(c.path, headers, body, "application/json");
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
    if (c.status != 200) {
      // A refusal must be JSON: parse throws on anything else, and a body without "message"
      // compares as "".
      EXPECT_EQ(json::parse(r->body).value("message", ""), WithPort(c.message, port)) << c.what;
      EXPECT_EQ(r->body.find(token), std::string::npos) << c.what << " gave the token away";
    }
  }
}

// The page is fetched without a token, as a browser first opens it; it is where the token comes
// from.
TEST_F(ServeGuardTest, PageCarriesTheTokenAndForbidsFramingAndForeignScripts) {
  auto r = server_->Client()->Get("/");
  ASSERT_TRUE(r);
  // Token() keeps the value of its first read, so this also checks that a page loaded separately
  // carries the same token.
  EXPECT_NE(r->body.find("content=\"" + server_->Token() + "\""), std::string::npos);
  const std::string policy = r->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY");
  // get_header_value returns "" for an absent header, so this holds when the server sends no such
  // header.
  EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "");
}

// The listening socket of a port in /proc/net/tcp: its local address.
std::string ListeningAddress(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  // Four hex digits and the terminating zero fit for any port up to 65535; 8080, for example,
  // becomes "1F90".
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, "%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    // Takes the first four columns of a row. The table's heading line passes through here too, but
    // its fourth word is not a state code and so never matches.
    fields >> slot >> local >> remote >> state;
    // State 0A is LISTEN; the check leaves out connections already made on the same port. In a
    // local address such as "0100007F:1F90" the first 8 characters are the IPv4 address and the
    // port starts at index 9.
    if (state == "0A" && local.size() > 9 && local.substr(9) == wanted) return local.substr(0, 8);
  }
  return "(not listening)";
}

TEST_F(ServeGuardTest, ListensOnLoopbackOnlyByDefault) {
  EXPECT_EQ(ListeningAddress(server_->Port()), "0100007F");  // 127.0.0.1
}

TEST_F(ServeGuardTest, NoPathOfARequestReachesTheFileSystem) {
  const char* paths[] = {
      "/../../../../etc/passwd",
      "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
      "/app.js/../../../../etc/passwd",
      "/api/jobs/../../../../etc/passwd",
      "/api/jobs/..%2f..%2f..%2fetc%2fpasswd/file",
      "/api/jobs/%2e%2e%2f%2e%2e%2fetc%2fpasswd/pages/1",
      "//etc/passwd",
      "/etc/passwd",
      "/api/jobs/0123456789abcdef0123456789abcdef/file",
  };
  // Get adds the token, so the answers below are about the path and not about a missing token. The
  // last path has a plain 32-digit id that belongs to no job.
  for (const char* path : paths) {
    auto r = server_->Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_TRUE(r->status == 404 || r->status == 400) << path << ": " << r->status;
    // "root:" is how the usual first line of /etc/passwd starts, so finding it would mean the
    // file's content came back.
    EXPECT_EQ(r->body.find("root:"), std::string::npos) << path;
  }
}

TEST_F(ServeGuardTest, RefusesOptionsThatAreNotTheReportsOwn) {
  for (const char* name : {"--out", "out", "png_dir", "../../etc/passwd"}) {
    auto r = server_->Post("/api/jobs", {{"kind", "pdf"}, {"values", {{name, "/tmp/x.pdf"}}}});
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->status, 400) << name;
    const std::string message = json::parse(r->body).value("message", "");
    // The message names the report definition by its full path, which depends on where the program
    // is installed; only its fixed start and this ending are compared.
    const std::string tail = "/layouts/recibo_ferias.json' has no option named '" + std::string(name) + "'";
    EXPECT_EQ(message.rfind("the report definition '", 0), 0u) << message;
    // The size is compared first because message.size() - tail.size() would wrap around for a
    // shorter message and make compare throw.
    EXPECT_TRUE(message.size() > tail.size() &&
                message.compare(message.size() - tail.size(), tail.size(), tail) == 0)
        << message;
  }
  // "png" is refused as well: print has a --png option, but the job kind that gives images is
  // "preview".
  for (const char* kind : {"../../x", "png", ""}) {
    auto r = server_->Post("/api/jobs", {{"kind", kind}, {"values", json::object()}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << kind;
  }
}

TEST_F(ServeGuardTest, AValueThatLooksLikeAPathIsOnlyText) {
  // R0 takes any text; the print writes into the server's own folder only.
  const std::string planted = work_ / "planted.pdf";
  // The selection is a valid one, so the print runs to its end and the checks below look at a
  // finished job, not a refused one.
  json status = server_->Submit("pdf", {{"R0", planted}, {"pCodigoFuncContr", "1001"}});
  ASSERT_TRUE(serve_test::Accepted(status)) << status.dump();
  status = server_->WaitEnd(status["id"]);
  EXPECT_EQ(status["state"], "done") << status.dump();
  EXPECT_FALSE(fs::exists(planted));
  // An empty folder also rules out a file written under another name beside the planted one.
  EXPECT_EQ(work_.Entries(), std::vector<std::string>{});
}

TEST_F(ServeGuardTest, BoundsTheSizeOfARequest) {
  // 70 * 1024 is 71680 bytes. R0 takes any text, so the 413 can only be about size.
  const std::string big(70 * 1024, 'x');
  auto r = server_->Post("/api/check", {{"values", {{"R0", big}}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  // 201 is one byte over the limit of 200 that the message names.
  auto q = server_->Get("/api/contracts?q=" + std::string(201, 'a'));
  ASSERT_TRUE(q);
  EXPECT_EQ(q->status, 400);
  EXPECT_EQ(json::parse(q->body).value("message", ""), "the search text is longer than 200 bytes");
  // Post of the fixture always sends application/json, so the form type needs the client itself.
  // The token goes along so that the 415 is about the content type.
  auto t = server_->Client()->Post("/api/check", server_->WithToken(), "values=1",
                                   "application/x-www-form-urlencoded");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->status, 415);
}

// A database large enough that a print runs for a while.
class ServeBusyTest : public serve_test::ServeTest<ServeBusyTest, 3000> {};

// Relies on timing: the first print must still be running when the fifth request arrives, which
// the 3000 employees and the empty selection, printing them all, provide for.
TEST_F(ServeBusyTest, TakesAtMostFourPrintsAtOnceAndCancelsThem) {
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    json status = server_->Submit("pdf", json::object());
    ASSERT_TRUE(serve_test::Accepted(status)) << status.dump();
    ids.push_back(status["id"]);
  }
  // Post instead of Submit, which folds an answer other than 202 into a status object of its own.
  auto r = server_->Post("/api/jobs", {{"kind", "pdf"}, {"values", json::object()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(json::parse(r->body).value("message", ""),
            "there are 4 prints waiting or running already; wait for one to end or cancel it");
  for (const std::string& id : ids) {
    auto c = server_->Post("/api/jobs/" + id + "/cancel", json::object());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->status, 200);
  }
  // Cancelling is only a request, so each job's end is awaited before its state, its missing file
  // (409) and the folders are checked.
  for (const std::string& id : ids) {
    json status = server_->WaitEnd(id);
    EXPECT_EQ(status["state"], "cancelled") << status.dump();
    auto f = server_->Get("/api/jobs/" + id + "/file");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->status, 409);
  }
  // Nothing of the cancelled prints is left but their empty folders.
  for (const auto& e : fs::recursive_directory_iterator(tmp_->path())) {
    EXPECT_TRUE(e.is_directory()) << e.path();
  }
}

TEST(ServeStart, RefusesWhatPrintRefusesBeforeListening) {
  nrw::test::TempDir dir;
  const struct {
    std::vector<std::string> args;
    int status;
    // Only the start of standard error; more text may follow it.
    std::string err;
  } cases[] = {
      {{"serve", "--db", dir / "missing.db"}, 1,
       "nrw-report: Database file '" + (dir / "missing.db") + "' not found\n"},
      {{"serve", "--db", dir / "x.db", "--port", "70000"}, 2,
       "nrw-report serve: --port: expected a whole number from 0 to 65535 (0: a free port), got "
       "'70000'\n"},
      {{"serve"}, 2, "nrw-report serve: --db FILE is required\n"},
  };
  for (const auto& c : cases) {
    e2e::Result r = e2e::Report(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    // A server that is ready prints its URL on standard output, so empty output shows that it
    // never got that far. In the port case x.db doesn't exist either, yet the port is what gets
    // reported, with status 2 instead of 1.
    EXPECT_EQ(r.out, "");
  }
}

TEST(ServeStart, StopsOnSigtermAndRemovesItsFiles) {
  nrw::test::TempDir dir, tmp;
  ASSERT_EQ(e2e::Report({"demo-db", dir / "demo.db"}).status, 0);
  // Declared after the folders and so destroyed before them: the server is stopped before its
  // database and TMPDIR go, also when an assertion returns early.
  serve_test::ServeProcess server({"--db", dir / "demo.db"}, {{"TMPDIR", tmp.path().string()}});
  ASSERT_TRUE(server.Started()) << server.Err();
  json status = server.Submit("preview", json::object());
  ASSERT_TRUE(serve_test::Accepted(status)) << status.dump();
  EXPECT_EQ(server.WaitEnd(status["id"])["state"], "done");
  EXPECT_EQ(tmp.Entries().size(), 1u);  // the server's folder, holding the preview
  // Stop waits for the process to end, so the folder can be checked right after. 0 means it
  // handled the signal; dying of SIGTERM would give 128 + 15 = 143.
  EXPECT_EQ(server.Stop(), 0) << server.Err();
  EXPECT_EQ(tmp.Entries(), std::vector<std::string>{});
}

}  // namespace

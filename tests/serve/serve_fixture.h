// A real nrw-report serve process for the HTTP-level tests of the parameter
// screen, and the requests its page makes, with the server library's client.
//
// The server starts on 127.0.0.1 and a free port (its URL read from its
// standard output) and is stopped with SIGTERM when the object goes, also
// when a test failed; its standard error is kept for failure messages.
#pragma once

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/run_command.h"

namespace serve_test {

using nlohmann::json;

// Whether the server took the job (answered 202 with its status). A small
// job may already have ended by the time that answer is written.
inline bool Accepted(const json& status) {
  return status.contains("id") && status.value("state", "") != "not started";
}

class ServeProcess {
 public:
  using Env = std::vector<std::pair<std::string, std::string>>;

  // Runs "nrw-report serve ARGS..." with env added to the environment and
  // waits for its URL.
  explicit ServeProcess(const std::vector<std::string>& args, const Env& env = {}) {
    err_path_ = (std::filesystem::temp_directory_path() /
                 ("nrw-serve-test-err-" + std::to_string(::getpid()) + "-" +
                  std::to_string(counter_++)))
                    .string();
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, STDERR_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<std::string> words = {NRW_REPORT_BIN, "serve"};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) break;  // the server ended
      line.append(buffer, static_cast<size_t>(n));
    }
    std::smatch m;
    if (std::regex_search(line, m, std::regex("^http://127\\.0\\.0\\.1:([0-9]+)/\n"))) {
      url_ = m[0].str().substr(0, m[0].length() - 1);
      port_ = std::stoi(m[1]);
    }
  }

  ~ServeProcess() {
    Stop();
    std::error_code ec;
    std::filesystem::remove(err_path_, ec);
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  bool Started() const { return port_ > 0; }
  int Port() const { return port_; }
  const std::string& Url() const { return url_; }
  pid_t Pid() const { return pid_; }
  std::string Err() const { return nrw::test::ReadFile(err_path_); }

  // SIGTERM, then the exit status (SIGKILL after 20 s; 128 + signal when
  // killed). Again: the status of the first stop.
  int Stop() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    int raw = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid_, &raw, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &raw, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    return status_;
  }

  // A client of the server that names it as the page does.
  std::unique_ptr<httplib::Client> Client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_read_timeout(60, 0);
    c->set_connection_timeout(10, 0);
    return c;
  }

  // The token of the page, read from it as its script does.
  std::string Token() {
    if (!token_.empty()) return token_;
    auto r = Client()->Get("/");
    std::smatch m;
    if (r && std::regex_search(r->body, m, std::regex("name=\"nrw-token\" content=\"([0-9a-f]{64})\""))) {
      token_ = m[1];
    }
    return token_;
  }

  httplib::Headers WithToken() { return {{"X-NRW-Token", Token()}}; }

  // POST of a JSON body with the page's token.
  httplib::Result Post(const std::string& path, const json& body) {
    return Client()->Post(path.c_str(), WithToken(), body.dump(), "application/json");
  }
  // GET with the page's token as a query parameter (images, files, streams).
  httplib::Result Get(const std::string& path) {
    return Client()->Get((path + (path.find('?') == std::string::npos ? "?" : "&") + "token=" + Token()).c_str());
  }

  // A job of kind with values; its status as the server answered (202).
  json Submit(const std::string& kind, const json& values) {
    auto r = Post("/api/jobs", {{"kind", kind}, {"values", values}});
    if (!r || r->status != 202) return json{{"state", "not started"}, {"http", r ? r->status : -1},
                                            {"body", r ? r->body : ""}};
    return json::parse(r->body);
  }

  // Polls the job's status until it ended (at most two minutes).
  json WaitEnd(const std::string& id) {
    json status;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < until) {
      auto r = Get("/api/jobs/" + id);
      if (!r || r->status != 200) return json{{"state", "lost"}, {"http", r ? r->status : -1}};
      status = json::parse(r->body);
      const std::string state = status["state"];
      if (state != "queued" && state != "running") return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
  }

 private:
  static inline int counter_ = 0;
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = -1;
  int status_ = -1;
  std::string url_;
  std::string err_path_;
  std::string token_;
};

}  // namespace serve_test

namespace serve_test {

// A demo database and one server on it for the suite of Suite (the deriving
// fixture), the server's temporary files in a folder of the suite's own
// (TMPDIR), PDF dates fixed (SOURCE_DATE_EPOCH) so that prints compare by
// their bytes.
template <typename Suite, int kEmployees = 12>
class ServeTest : public ::testing::Test {
 protected:
  static constexpr const char* kEpoch = "1700000000";

  static void SetUpTestSuite() {
    dir_ = std::make_unique<nrw::test::TempDir>();
    tmp_ = std::make_unique<nrw::test::TempDir>();
    db_ = *dir_ / "demo.db";
    e2e::Result r = e2e::Report({"demo-db", db_, "--employees", std::to_string(kEmployees)});
    ASSERT_EQ(r.status, 0) << r.err;
    server_ = std::make_unique<ServeProcess>(
        std::vector<std::string>{"--db", db_},
        ServeProcess::Env{{"TMPDIR", tmp_->path().string()}, {"SOURCE_DATE_EPOCH", kEpoch}});
  }
  static void TearDownTestSuite() {
    // A clean stop: no error of the server on its way out (a sanitizer's).
    if (server_ && server_->Started()) {
      EXPECT_EQ(server_->Stop(), 0) << server_->Err();
    }
    server_.reset();
    tmp_.reset();
    dir_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(server_ && server_->Started()) << (server_ ? server_->Err() : "no server");
  }

  // nrw-report print on the suite's database, PDF dates fixed as the server's.
  static e2e::Result Print(std::vector<std::string> args) {
    nrw::test::ScopedEnv epoch("SOURCE_DATE_EPOCH", kEpoch);
    args.insert(args.begin(), {"print", "--db", db_});
    return e2e::Report(args);
  }

  static inline std::unique_ptr<nrw::test::TempDir> dir_;
  static inline std::unique_ptr<nrw::test::TempDir> tmp_;
  static inline std::string db_;
  static inline std::unique_ptr<ServeProcess> server_;
  nrw::test::TempDir work_;
};

}  // namespace serve_test

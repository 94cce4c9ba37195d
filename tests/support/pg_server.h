// A real PostgreSQL 15 server for the tests, made and run by the test
// program itself:
//
//  - PgServer: a cluster made with initdb in a temporary folder of its own,
//    run by an unprivileged user (the current one; "nobody" when the tests
//    run as root, which initdb refuses), listening on 127.0.0.1 only, on a
//    free port, its Unix socket in that folder. Passwords are required
//    (scram-sha-256); the test role kUser has kPassword. Start() makes the
//    cluster on first use and starts the server, Stop() shuts it down (the
//    cluster stays for another Start()), the destructor stops it and removes
//    the folder. No server outlives the test program: the server gets
//    SIGQUIT (immediate shutdown) when the program ends without stopping it
//    (a crash, a signal, SIGKILL), and a keeper process (a shell in a
//    session of its own, reading from a socket the program holds) then
//    stops what is left and removes the folder.
//  - PgSession: a libpq connection for setting databases up behind the
//    platform's back (as the test role or the cluster's superuser), or for
//    holding a lock while the program runs.
//  - SharedPgServer(): the server of the whole test program, started by the
//    first test that asks for it and stopped when the run ends (a global
//    test environment, registered by including this header).
// The programs are looked for in /usr/lib/postgresql/15/bin (Debian's
// "postgresql" package): without them every test that needs the server
// fails, saying to run `make deps`. A set-up that fails raises
// std::runtime_error saying what failed (with the end of the server's log).
// Header only: tests/support holds no .cpp, so it is no test program itself.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/gtest_extra.h"

namespace nrw::test {

inline constexpr const char* kPgBinDir = "/usr/lib/postgresql/15/bin";

// A free TCP port on 127.0.0.1 (nothing listens on it when this returns).
inline int FreeLocalPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot find a free TCP port on 127.0.0.1");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

class PgSession {
 public:
  PgSession(int port, const std::string& db, const std::string& user,
            const std::string& password) {
    const std::string port_text = std::to_string(port);
    const char* keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout",
                          "application_name", nullptr};
    const char* values[] = {"127.0.0.1", port_text.c_str(), db.c_str(), user.c_str(),
                            password.c_str(), "10", "nrw-test", nullptr};
    conn_ = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn_) != CONNECTION_OK) {
      const std::string reason = PQerrorMessage(conn_);
      PQfinish(conn_);
      conn_ = nullptr;
      throw std::runtime_error("cannot connect to the test server (database " + db + ", user " +
                               user + "): " + reason);
    }
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  ~PgSession() { PQfinish(conn_); }
  PgSession(const PgSession&) = delete;
  PgSession& operator=(const PgSession&) = delete;

  // Runs a script (several statements: one transaction unless it says
  // otherwise); raises naming the script and the server's reason.
  void Exec(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    const std::string reason = PQresultErrorMessage(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw std::runtime_error("test server: " + reason + "in: " + sql);
  }
  // The first column of the first row as text ("" for none or NULL).
  std::string Text(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      const std::string reason = PQresultErrorMessage(r);
      PQclear(r);
      throw std::runtime_error("test server: " + reason + "in: " + sql);
    }
    std::string out = PQntuples(r) > 0 && !PQgetisnull(r, 0, 0) ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return out;
  }
  long Number(const std::string& sql) { return std::stol(Text(sql)); }

 private:
  PGconn* conn_ = nullptr;
};

class PgServer {
 public:
  static constexpr const char* kUser = "nrw_test";
  static constexpr const char* kPassword = "Pg-Test-Secret-41f7";
  static constexpr const char* kAdmin = "nrw_admin";
  static constexpr const char* kAdminPassword = "Pg-Admin-Secret-93c2";

  PgServer() = default;
  ~PgServer() { Shutdown(); }
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  void Start() {
    if (postmaster_ > 0) return;
    if (dir_.empty()) MakeCluster();
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreeLocalPort();
      if (Launch()) return;
    }
    throw std::runtime_error("the test server could not get a free port in 5 attempts" + LogTail());
  }

  // Fast shutdown (the server's sessions are ended); waits for the server.
  void Stop() {
    if (postmaster_ <= 0) return;
    ::kill(postmaster_, SIGINT);
    if (!WaitGone(std::chrono::seconds(30))) {
      ::kill(postmaster_, SIGQUIT);
      if (!WaitGone(std::chrono::seconds(10))) {
        ::kill(postmaster_, SIGKILL);
        int status = 0;
        ::waitpid(postmaster_, &status, 0);
      }
    }
    postmaster_ = -1;
    Tell("pid 0");
  }

  bool Running() const { return postmaster_ > 0; }
  int Port() const { return port_; }
  pid_t Pid() const { return postmaster_; }
  const std::filesystem::path& Dir() const { return dir_; }

  // How the program names a database of this server in its messages.
  std::string Name(const std::string& db) const {
    return "127.0.0.1:" + std::to_string(port_) + "/" + db;
  }
  // Connection strings of the test role (no password in them).
  std::string Uri(const std::string& db) const {
    return std::string("postgresql://") + kUser + "@127.0.0.1:" + std::to_string(port_) + "/" + db;
  }
  std::string KeyValue(const std::string& db) const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + db + " user=" + kUser;
  }

  // A new empty database owned by the test role, under a name of its own
  // (prefix and a number).
  std::string CreateDatabase(const std::string& prefix = "nrw") {
    const std::string name = prefix + "_" + std::to_string(++databases_);
    Admin().Exec("CREATE DATABASE " + name + " OWNER " + kUser);
    return name;
  }
  // Sessions of the test role and of the superuser.
  std::unique_ptr<PgSession> Session(const std::string& db) const {
    return std::make_unique<PgSession>(port_, db, kUser, kPassword);
  }
  PgSession Admin(const std::string& db = "postgres") const {
    return PgSession(port_, db, kAdmin, kAdminPassword);
  }

 private:
  struct RunAs {
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
  };

  static std::string Program(const char* name) { return std::string(kPgBinDir) + "/" + name; }

  // Makes the folder, the keeper, the cluster and the test role.
  void MakeCluster() {
    for (const char* p : {"initdb", "postgres"}) {
      if (::access(Program(p).c_str(), X_OK) != 0)
        throw std::runtime_error(
            "PostgreSQL 15 is not installed: " + Program(p) +
            " is missing; run 'make deps' (it installs the Debian packages postgresql and "
            "libpq-dev)");
    }
    run_as_ = User();
    std::string pattern = (std::filesystem::temp_directory_path() / "nrw-pg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot create a temporary folder from " + pattern);
    dir_ = pattern;
    StartKeeper();
    if (run_as_.change && ::chown(dir_.c_str(), run_as_.uid, run_as_.gid) != 0)
      throw std::runtime_error("cannot give " + dir_.string() + " to the server's user");
    const std::string pwfile = (dir_ / "pwfile").string();
    WriteFile(pwfile, std::string(kAdminPassword) + "\n");
    if (run_as_.change) (void)::chown(pwfile.c_str(), run_as_.uid, run_as_.gid);
    const pid_t initdb = Spawn({Program("initdb"), "-D", (dir_ / "data").string(), "-U", kAdmin,
                                "--pwfile=" + pwfile, "--auth=scram-sha-256", "--encoding=UTF8",
                                "--no-locale", "--no-sync", "--no-instructions"},
                               (dir_ / "initdb.log").string(), false);
    int status = 0;
    ::waitpid(initdb, &status, 0);
    std::filesystem::remove(pwfile);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("initdb failed: " + ReadFile(dir_ / "initdb.log"));
    made_role_ = false;
  }

  // The user the server runs as: the current one, or "nobody" for root.
  static RunAs User() {
    RunAs as;
    if (::geteuid() != 0) return as;
    const passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr)
      throw std::runtime_error(
          "the tests run as root, which PostgreSQL refuses, and there is no user 'nobody' to "
          "run the test server as");
    as.change = true;
    as.uid = pw->pw_uid;
    as.gid = pw->pw_gid;
    return as;
  }

  // Starts the keeper: a shell that waits on a socket for the server's pid
  // ("pid N") and "done"; when the socket closes without "done" (this
  // program ended without stopping the server) it stops the server and
  // removes the folder.
  void StartKeeper() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      throw std::runtime_error("cannot make the keeper's socket");
    static const char* const kScript =
        "dir=$1; pid=\n"
        // A process that ended but is not reaped yet counts as gone.
        "alive() { kill -0 \"$1\" 2>/dev/null &&\n"
        "  [ \"$(sed 's/.*) //' /proc/$1/stat 2>/dev/null | cut -c1)\" != Z ]; }\n"
        "while IFS= read -r line; do\n"
        "  case $line in\n"
        "    'pid '*) pid=${line#pid } ;;\n"
        "    done) exit 0 ;;\n"
        "  esac\n"
        "done\n"
        "if [ -n \"$pid\" ] && [ \"$pid\" != 0 ]; then\n"
        "  kill -QUIT \"$pid\" 2>/dev/null\n"
        "  i=0\n"
        "  while alive \"$pid\" && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
        "  kill -KILL \"$pid\" 2>/dev/null\n"
        "fi\n"
        "rm -rf \"$dir\"\n";
    const std::string dir = dir_.string();
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      ::dup2(fds[1], 0);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl("/bin/sh", "sh", "-c", kScript, "nrw-pg-keeper", dir.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (child < 0) {
      ::close(fds[0]);
      throw std::runtime_error("cannot start the keeper of the test server");
    }
    keeper_ = child;
    keeper_socket_ = fds[0];
  }

  void Tell(const std::string& line) {
    if (keeper_socket_ < 0) return;
    const std::string text = line + "\n";
    (void)::send(keeper_socket_, text.data(), text.size(), MSG_NOSIGNAL);
  }

  // Forks and runs argv as the server's user, output to log. The child ends
  // with this program: a server gets SIGQUIT (its immediate shutdown) and a
  // session of its own, anything else SIGKILL.
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, bool server) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const RunAs as = run_as_;
    const pid_t child = ::fork();
    if (child == 0) {
      if (server) ::setsid();
      if (as.change && (::setgroups(0, nullptr) != 0 || ::setgid(as.gid) != 0 ||
                        ::setuid(as.uid) != 0))
        ::_exit(126);
      // Set after the change of user, which clears it.
      if (::prctl(PR_SET_PDEATHSIG, server ? SIGQUIT : SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(125);
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (in < 0 || out < 0) ::_exit(124);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (child < 0) throw std::runtime_error("cannot fork to run " + argv[0]);
    return child;
  }

  // Starts the server on port_; false when the port was taken meanwhile.
  bool Launch() {
    const std::string dir = dir_.string();
    const std::string log = (dir_ / "server.log").string();
    log_offset_ = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
    postmaster_ = Spawn({Program("postgres"), "-D", (dir_ / "data").string(),
                         "-c", "listen_addresses=127.0.0.1",
                         "-c", "port=" + std::to_string(port_),
                         "-c", "unix_socket_directories=" + dir,
                         "-c", "fsync=off", "-c", "synchronous_commit=off",
                         "-c", "full_page_writes=off", "-c", "shared_buffers=16MB",
                         "-c", "max_connections=40", "-c", "dynamic_shared_memory_type=mmap",
                         "-c", "max_parallel_workers_per_gather=0"},
                        log, true);
    Tell("pid " + std::to_string(postmaster_));
    const std::string ping = "host=127.0.0.1 port=" + std::to_string(port_) +
                             " dbname=postgres connect_timeout=2";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
      int status = 0;
      if (::waitpid(postmaster_, &status, WNOHANG) == postmaster_) {
        postmaster_ = -1;
        Tell("pid 0");
        const std::string tail = LogTail();
        if (tail.find("could not bind") != std::string::npos ||
            tail.find("already in use") != std::string::npos)
          return false;
        throw std::runtime_error("the test server did not start" + tail);
      }
      if (PQping(ping.c_str()) == PQPING_OK) break;
      if (std::chrono::steady_clock::now() > deadline) {
        Stop();
        throw std::runtime_error("the test server did not answer within 60 s" + LogTail());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!made_role_) {
      Admin().Exec(std::string("CREATE ROLE ") + kUser + " LOGIN PASSWORD '" + kPassword + "'");
      made_role_ = true;
    }
    return true;
  }

  bool WaitGone(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(postmaster_, &status, WNOHANG) == postmaster_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // What the server wrote to its log since it was last started.
  std::string LogTail() const {
    std::string log = ReadFile(dir_ / "server.log");
    if (log_offset_ < log.size()) log = log.substr(log_offset_);
    if (log.size() > 2000) log = log.substr(log.size() - 2000);
    return log.empty() ? std::string() : "; the server's log ends with:\n" + log;
  }

  void Shutdown() {
    Stop();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      dir_.clear();
    }
    if (keeper_ > 0) {
      Tell("done");
      ::close(keeper_socket_);
      keeper_socket_ = -1;
      int status = 0;
      ::waitpid(keeper_, &status, 0);
      keeper_ = -1;
    }
  }

  std::filesystem::path dir_;
  RunAs run_as_;
  int port_ = 0;
  pid_t postmaster_ = -1;
  pid_t keeper_ = -1;
  int keeper_socket_ = -1;
  size_t log_offset_ = 0;
  bool made_role_ = false;
  int databases_ = 0;
};

// The server of the test program; the first call starts it. A start that
// failed fails every later call with the same message.
inline PgServer& SharedPgServer();

class PgEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { Slot().reset(); }

  static std::unique_ptr<PgServer>& Slot() {
    static std::unique_ptr<PgServer> server;
    return server;
  }
  static std::optional<std::string>& Failure() {
    static std::optional<std::string> failure;
    return failure;
  }
};

inline ::testing::Environment* const kPgEnvironment =
    ::testing::AddGlobalTestEnvironment(new PgEnvironment);

inline PgServer& SharedPgServer() {
  std::unique_ptr<PgServer>& server = PgEnvironment::Slot();
  if (PgEnvironment::Failure()) throw std::runtime_error(*PgEnvironment::Failure());
  if (!server) {
    auto made = std::make_unique<PgServer>();
    try {
      made->Start();
    } catch (const std::exception& e) {
      PgEnvironment::Failure() = e.what();
      throw;
    }
    server = std::move(made);
  }
  return *server;
}

}  // namespace nrw::test

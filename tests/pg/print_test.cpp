// The real program on PostgreSQL: the demo database made on the server
// prints byte for byte what the SQLite demo prints; demo-db refuses a
// database that has tables; a print that cannot log in, finds no tables,
// runs past its statement timeout or loses its server fails with a clear
// message, keeps no output and exits non-zero.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_command.h"
#include "pg/pg_test.h"

namespace pgtest {
namespace {

using e2e::Report;
using e2e::Result;
using nrw::test::ReadFile;

// The demo's tables, as PostgreSQL names them, in name order.
constexpr const char* kDemoTables =
    "afastamento, banco, convencao, empresa, evento, ...";
// The number demo-db states when it refuses a filled database; a table added to the demo changes
// it.
constexpr int kDemoTableCount = 20;

// Only builds the arguments, which go either to Report, which waits for the program, or to
// Background, which does not. Extra options come last.
std::vector<std::string> Print(const std::string& db, const std::string& dir,
                               const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"print", "--db", db, "--out", dir + "/recibos.pdf",
                                   "--trace", dir + "/trace.jsonl"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class PgPrint : public PgTest {
 protected:
  // A new database with the demo of the real program in it.
  std::string DemoDatabase() {
    const std::string db = Database();
    const Result r = Report({"demo-db", Server().Uri(db)});
    EXPECT_EQ(r.status, 0) << r.err;
    // On success demo-db prints the name of the server and database, not the URI it was given.
    EXPECT_EQ(r.out, Server().Name(db) + "\n");
    return db;
  }
  TempDir work_;
};

TEST_F(PgPrint, DemoOnTheServerPrintsTheSameBytesAsTheSqliteDemo) {
  ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
  const std::string db = DemoDatabase();
  const nrw::test::TestDb sqlite = nrw::test::TestDb::Demo();
  // The empty set prints with the defaults; the second changes five settings in one print.
  const std::vector<std::vector<std::string>> option_sets = {
      {},
      {"--set", "pPensaoJudicial=1", "--set", "pPlanoSaude=4", "--set", "pDadosBancarios=1",
       "--set", "pDiaDesconsiderar=1", "--set", "pQuantCopia=2"},
  };
  for (size_t i = 0; i < option_sets.size(); ++i) {
    // Each backend and option set gets its own folder, because the file names inside are the same
    // each time.
    const std::string a = work_ / ("sqlite-" + std::to_string(i));
    const std::string b = work_ / ("pg-" + std::to_string(i));
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    const Result from_file = Report(Print(sqlite.path(), a, option_sets[i]));
    const Result from_server = Report(Print(Server().Uri(db), b, option_sets[i]));
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    ASSERT_EQ(from_server.status, 0) << from_server.err;
    EXPECT_EQ(from_server.err, from_file.err);
    const std::string pdf = ReadFile(a + "/recibos.pdf");
    // A lower bound on the size, so that two empty or nearly empty files do not count as equal.
    EXPECT_GT(pdf.size(), 10000u);
    EXPECT_TRUE(pdf == ReadFile(b + "/recibos.pdf")) << "the PDFs differ, option set " << i;
    EXPECT_EQ(ReadFile(b + "/trace.jsonl"), ReadFile(a + "/trace.jsonl")) << "option set " << i;
  }
}

TEST_F(PgPrint, DemoDbRefusesADatabaseThatHasTables) {
  const std::string demo = DemoDatabase();
  // Counted before the second run, to show afterwards that the refusal left the rows alone.
  const long receipts = Server().Session(demo)->Number("SELECT COUNT(*) FROM RECIBOFERIAS");
  Result again = Report({"demo-db", Server().Uri(demo), "--seed", "9"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "nrw-report: PostgreSQL database '" + Server().Name(demo) +
                           "' already has " + std::to_string(kDemoTableCount) +
                           " table(s) in schema 'public' (" + kDemoTables +
                           "): demo-db writes only into an empty database; nothing was "
                           "changed\n");
  EXPECT_EQ(Server().Session(demo)->Number("SELECT COUNT(*) FROM RECIBOFERIAS"), receipts);

  // A single table that has nothing to do with the demo is enough for a refusal.
  const std::string other =
      Database("CREATE TABLE NOTAS (N TEXT); INSERT INTO NOTAS VALUES ('x');");
  Result r = Report({"demo-db", Server().KeyValue(other)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nrw-report: PostgreSQL database '" + Server().Name(other) +
                       "' already has 1 table(s) in schema 'public' (notas): demo-db writes "
                       "only into an empty database; nothing was changed\n");
  // Still one table: nothing was created before the refusal.
  EXPECT_EQ(Server().Session(other)->Number(
                "SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'public'"),
            1);
}

// The built-in PostgreSQL main query and the line of it that holds text.
constexpr const char* kMainQueryPg = NRW_SOURCE_DIR "/db/main_query_pg.sql";
// Gives the line, counted from 1, of the first occurrence of text in file. Reading it from the
// file keeps the expected messages right when lines are added to the query.
int LineOf(const std::string& file, const std::string& text) {
  const std::string content = ReadFile(file);
  const size_t at = content.find(text);
  EXPECT_NE(at, std::string::npos) << text << " in " << file;
  return 1 + static_cast<int>(std::count(content.begin(), content.begin() + at, '\n'));
}

TEST_F(PgPrint, DatabaseWithoutTheTablesNamesTheStatementAndTheTable) {
  const std::string db = Database();
  const Result r = Report(Print(Server().Uri(db), work_.path()));
  EXPECT_EQ(r.status, 1);
  // The missing table is found when the statement is prepared, and the line is the one that names
  // it. PostgreSQL folds unquoted names to lower case, hence "reciboferias".
  EXPECT_EQ(r.err, "nrw-report: " + std::string(kMainQueryPg) + ":" +
                       std::to_string(LineOf(kMainQueryPg, "FROM RECIBOFERIAS R")) +
                       ": statement 'main query': cannot be prepared on PostgreSQL database '" +
                       Server().Name(db) + "': relation \"reciboferias\" does not exist\n");
  // The whole folder must be empty, so a trace or a partly written file would fail this too.
  EXPECT_TRUE(work_.Entries().empty());
}

TEST_F(PgPrint, LoginFailuresNameTheServerAndNeverThePassword) {
  const std::string db = DemoDatabase();
  const std::string wrong = "Wrong-Secret-0d1e";
  const int free_port = nrw::test::FreeLocalPort();
  struct Case {
    std::string target;
    const char* password;
    std::string says;
  };
  // Three failures: a wrong password in the environment, a password inside the URI, and a port
  // without a server. The first case keeps a pointer into wrong, which has to outlive the loop.
  const std::vector<Case> cases = {
      {Server().Uri(db), wrong.c_str(),
       "Cannot connect to PostgreSQL database '" + Server().Name(db) + "' as user 'nrw_test': "
       "password authentication failed for user \"nrw_test\""},
      {"postgresql://nrw_test:" + wrong + "@127.0.0.1:" + std::to_string(Server().Port()) + "/" +
           db,
       PgServer::kPassword, "PostgreSQL connection string holds a password"},
      {"host=127.0.0.1 port=" + std::to_string(free_port) + " dbname=" + db + " user=nrw_test",
       PgServer::kPassword,
       "Cannot connect to PostgreSQL database '127.0.0.1:" + std::to_string(free_port) + "/" + db +
           "' as user 'nrw_test': Connection refused"},
  };
  for (const Case& c : cases) {
    ScopedEnv password("PGPASSWORD", c.password);
    const Result r = Report(Print(c.target, work_.path()));
    EXPECT_EQ(r.status, 1) << c.target;
    EXPECT_EQ(r.err.rfind("nrw-report: " + c.says, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find(wrong), std::string::npos) << r.err;
    // The target must not be echoed, since in the second case it contains the password.
    EXPECT_EQ(r.err.find(c.target), std::string::npos) << r.err;
    EXPECT_TRUE(work_.Entries().empty());
  }
}

TEST_F(PgPrint, StatementTimeoutFailsThePrint) {
  const std::string db = DemoDatabase();
  // Another session holds the receipts: the main query waits for it.
  auto holder = Server().Session(db);
  // This lock conflicts even with the light lock PostgreSQL takes to look up a table while
  // preparing, so the timeout strikes in the prepare and the message says "cannot be prepared".
  holder->Exec("BEGIN; LOCK TABLE RECIBOFERIAS IN ACCESS EXCLUSIVE MODE");
  const Result r = Report(Print(Server().Uri(db), work_.path(), {"--statement-timeout", "200"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nrw-report: " + std::string(kMainQueryPg) +
                       ":1: statement 'main query': cannot be prepared on PostgreSQL database '" +
                       Server().Name(db) +
                       "': canceling statement due to statement timeout (the limit is 200 ms)\n");
  EXPECT_TRUE(work_.Entries().empty());
  holder->Exec("ROLLBACK");

  // SQLite takes the option and has nothing to time.
  const nrw::test::TestDb sqlite = nrw::test::TestDb::Demo();
  const Result s = Report(Print(sqlite.path(), work_.path(), {"--statement-timeout", "1"}));
  EXPECT_EQ(s.status, 0) << s.err;
  const Result bad = Report(Print(sqlite.path(), work_.path(), {"--statement-timeout", "soon"}));
  // A bad option value exits with 2, a print that fails while running with 1.
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("nrw-report print: --statement-timeout: expected a whole number from 0 "
                          "to 86400000, got 'soon'\n",
                          0),
            0u)
      << bad.err;
}

// A program run in the background, its output in files.
class Background {
 public:
  Background(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    std::vector<std::string> argv = {NRW_REPORT_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // These pointers refer to the strings in argv, which must not change or move before execv. The
    // null pointer after them ends the list, as execv requires.
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_ = ::fork();
    // Only the child enters here. It sends its streams to the files and becomes the program; if
    // execv fails, _exit leaves with 127 without running the test program's exit handlers or
    // destructors.
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::execv(raw[0], raw.data());
      ::_exit(127);
    }
  }
  // Runs also when an ASSERT leaves the test early, so no print stays behind. Wait after the kill
  // collects the child, which would otherwise remain as a zombie.
  ~Background() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  bool Running() {
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child runs, which gives true here. Once the child
    // has been collected pid_ is -1 and the answer is false.
    if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return pid_ > 0;
    // A child ended by a signal gives 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return false;
  }
  // Blocks until the child ends. If Running or an earlier Wait has already collected it, the
  // stored status is returned at once.
  int Wait() {
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid_ = -1;
    }
    return status_;
  }

 private:
  // Above 0 only while there is a child not yet collected. It is reset afterwards so that the
  // destructor cannot signal another process that was given the same number.
  pid_t pid_ = -1;
  int status_ = -1;
};

TEST_F(PgPrint, ServerStoppedInTheMiddleOfAPrint) {
  // A server of its own, which this test stops.
  PgServer own;
  own.Start();
  const std::string db = own.CreateDatabase("stopped");
  const Result made = Report({"demo-db", own.Uri(db)});
  ASSERT_EQ(made.status, 0) << made.err;

  // The disregarded days are read receipt by receipt, after the print has
  // begun: another session holds their table until the server stops.
  auto holder = own.Session(db);
  holder->Exec("BEGIN; LOCK TABLE RECIBOFERIASDIASDESCON IN ACCESS EXCLUSIVE MODE");
  // Apart from work_, which receives the program's stdout and stderr files, so that this folder
  // can be checked for being empty.
  TempDir out;
  Background print(Print(own.Uri(db), out.path(), {"--set", "pDiaDesconsiderar=1"}),
                   work_ / "stdout", work_ / "stderr");
  // Declared after own, like holder, so both sessions are destroyed before the server object.
  nrw::test::PgSession admin = own.Admin();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Stopping is useful only once the print has begun and is blocked. The server lists its session
  // as waiting for a lock from that moment, so the loop polls for this and does not rely on a
  // fixed delay.
  while (admin.Number("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = "
                      "'nrw-report' AND wait_event_type = 'Lock'") == 0) {
    // Checked on each round, so a print that ends early fails the test at once with its own error
    // text and not after the 60 seconds.
    ASSERT_TRUE(print.Running()) << "the print ended before it waited: "
                                 << ReadFile(work_ / "stderr");
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the print never waited";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The print is inside a query at this point, so it loses the connection while waiting for an
  // answer.
  own.Stop();

  EXPECT_EQ(print.Wait(), 1);
  const std::string err = ReadFile(work_ / "stderr");
  EXPECT_NE(err.find("the connection to PostgreSQL database '" + own.Name(db) + "' was lost"),
            std::string::npos)
      << err;
  EXPECT_TRUE(out.Entries().empty());
}

}  // namespace
}  // namespace pgtest

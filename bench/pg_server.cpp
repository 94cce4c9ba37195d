// Runs a command beside a PostgreSQL server of its own, the test suites'
// server (tests/support/pg_server.h): a cluster in a temporary folder,
// listening on 127.0.0.1 only, a new empty database of the test role, and
// the server stopped and the folder removed when the command ends, whatever
// way it ends (a failure, Ctrl-C; the server's keeper cleans up should this
// program itself be killed).
//
//   nrw-bench-pg-server COMMAND...
// The command runs through /bin/sh -c with NRW_PG_DB set to the database's
// connection string (no password in it), PGPASSWORD to the test role's
// password and PGPASSFILE to no file. Exits with the command's status
// (128 + the signal that ended it); 1 when the server does not start.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/pg_server.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: nrw-bench-pg-server COMMAND...\n");
    return 2;
  }
  std::string command;
  for (int i = 1; i < argc; ++i) command += (i > 1 ? " " : "") + std::string(argv[i]);

  nrw::test::PgServer server;
  std::string db;
  try {
    server.Start();
    db = server.CreateDatabase("bench");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nrw-bench-pg-server: %s\n", e.what());
    return 1;
  }
  ::setenv("NRW_PG_DB", server.Uri(db).c_str(), 1);
  ::setenv("PGPASSWORD", nrw::test::PgServer::kPassword, 1);
  ::setenv("PGPASSFILE", "/nonexistent/nrw-bench-pgpass", 1);

  // An interrupt reaches the command (the same process group); this program
  // waits for it and then stops the server.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(s, &ignore, nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    struct sigaction restore {};
    restore.sa_handler = SIG_DFL;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(s, &restore, nullptr);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) status = 1 << 8;
  server.Stop();
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

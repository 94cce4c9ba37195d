// Opening a PostgreSQL database: which texts name a server, the two forms
// of connection string, where the password comes from, and what is said
// when the login fails or no server answers.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "pg/pg_test.h"
#include "platform/sql/pg_connection.h"

namespace pgtest {
namespace {

// Covers the way from a database text to an open connection or an error message. The first test
// only classifies texts and needs no server. The PgOpen tests start from the fixture's
// environment, where PGPASSWORD is right and PGPASSFILE names no file, and change the target or
// one of these variables to reach each outcome. Failures are compared by their wording, and the
// tests that handle a password also check that it does not appear in the message.
TEST(PgTargets, ServerStringsAreToldFromFilePaths) {
  struct Case {
    const char* text;
    bool server;
  };
  // A URI needs "://" after its scheme, and the other form needs a connection keyword before the
  // first "=". Spaces are accepted before the keyword and around the sign, while "./host" is no
  // keyword.
  const Case cases[] = {
      {"postgresql://nrw@db1:5433/payroll", true},
      {"postgres://db1/payroll", true},
      {"host=db1 port=5433 dbname=payroll user=nrw", true},
      {"  dbname=payroll", true},
      {"service = payroll", true},
      {"demo.db", false},
      {"/var/lib/payroll/demo.db", false},
      {"./host=db1", false},          // a file of that name
      {"colour=blue dbname=x", false},  // not a connection keyword
      {"postgresql:/payroll", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(nrw::IsServerDatabase(c.text), c.server) << c.text;
}

class PgOpen : public PgTest {};

TEST_F(PgOpen, ByUriAndByKeyValueWords) {
  const std::string db = Database("CREATE TABLE T (X INTEGER); INSERT INTO T VALUES (41);");
  for (const std::string& target : {Server().Uri(db), Server().KeyValue(db)}) {
    std::shared_ptr<nrw::Connection> c = nrw::OpenDatabase(target, true);
    // The name is the same for both forms of the target, so messages do not depend on how the
    // database was given.
    EXPECT_EQ(c->Name(), Server().Name(db)) << target;
    EXPECT_TRUE(c->IsReadOnly());
    EXPECT_EQ(nrw::DialectOf(*c), nrw::Dialect::kPostgresql);
    auto s = c->Prepare("SELECT X + 1 AS Y FROM T");
    s->Bind({});
    auto rows = s->Execute(-1);
    // Fatal, because the next line reads a field of the row.
    ASSERT_EQ(rows->RecordCount(), 1) << target;
    EXPECT_EQ(rows->FieldByName("Y").AsInteger(), 42) << target;
  }
}

TEST_F(PgOpen, PasswordFromThePasswordFile) {
  const std::string db = Database();
  ::unsetenv("PGPASSWORD");
  // libpq prefers PGPASSWORD to a password file, so the file takes part only now that the variable
  // is gone.
  TempDir dir;
  const std::string passfile = dir / "pgpass";
  // The fields are host, port, database, user and password, with * for any database. libpq ignores
  // a password file that group or others can access, hence the mode 0600 set next.
  nrw::test::WriteFile(passfile, "127.0.0.1:" + std::to_string(Server().Port()) + ":*:" +
                                     PgServer::kUser + ":" + PgServer::kPassword + "\n");
  ::chmod(passfile.c_str(), 0600);
  {
    // Lives only in this block; after it PGPASSFILE names the fixture's missing file again, which
    // the check below needs.
    ScopedEnv file("PGPASSFILE", passfile.c_str());
    EXPECT_EQ(Open(db)->Name(), Server().Name(db));
  }
  // Without it there is no password at all.
  EXPECT_EQ(ErrorOf([&] { Open(db); }),
            "Cannot connect to PostgreSQL database '" + Server().Name(db) + "' as user '" +
                PgServer::kUser +
                "': no password supplied (the password comes from PGPASSWORD or the password "
                "file ~/.pgpass)");
}

TEST_F(PgOpen, WrongPasswordNamesTheServerNotThePassword) {
  const std::string db = Database();
  const char* const wrong = "Not-The-Password-5e0b";
  ScopedEnv password("PGPASSWORD", wrong);
  for (const std::string& target : {Server().Uri(db), Server().KeyValue(db)}) {
    const std::string message = ErrorOf([&] { nrw::OpenDatabase(target, true); });
    EXPECT_EQ(message, "Cannot connect to PostgreSQL database '" + Server().Name(db) +
                           "' as user '" + PgServer::kUser +
                           "': password authentication failed for user \"" + PgServer::kUser +
                           "\" (the password comes from PGPASSWORD or the password file "
                           "~/.pgpass)");
    EXPECT_EQ(message.find(wrong), std::string::npos);
    // The connection string is not echoed either, only the server's name and the user.
    EXPECT_EQ(message.find(target), std::string::npos);
  }
}

TEST_F(PgOpen, PasswordInTheStringIsRefusedUnseen) {
  const std::string db = Database();
  const std::string secret = PgServer::kPassword;  // the right one: still refused
  const std::string port = std::to_string(Server().Port());
  // Three places a password can stand: the user part of a URI, a URI parameter and a key=value
  // word. As it is the right password, a failed login cannot be the cause of the error.
  for (const std::string& target :
       {"postgresql://" + std::string(PgServer::kUser) + ":" + secret + "@127.0.0.1:" + port +
            "/" + db,
        Server().Uri(db) + "?password=" + secret, Server().KeyValue(db) + " password=" + secret}) {
    const std::string message = ErrorOf([&] { nrw::OpenDatabase(target, true); });
    EXPECT_EQ(message,
              "PostgreSQL connection string holds a password: give the password in PGPASSWORD "
              "or in the password file (~/.pgpass, or the file PGPASSFILE names), never on the "
              "command line");
    EXPECT_EQ(message.find(secret), std::string::npos);
  }
}

TEST_F(PgOpen, NoServerOnThePort) {
  // A port on which no server is listening, so the connection is refused at once and no password
  // is asked for.
  const int port = nrw::test::FreeLocalPort();
  const std::string message = ErrorOf([&] {
    nrw::OpenDatabase("postgresql://nrw_test@127.0.0.1:" + std::to_string(port) + "/payroll", true);
  });
  // Only the start is compared; what follows "Connection refused" is left open.
  EXPECT_EQ(message.rfind("Cannot connect to PostgreSQL database '127.0.0.1:" +
                              std::to_string(port) + "/payroll' as user 'nrw_test': Connection "
                              "refused",
                          0),
            0u)
      << message;
}

TEST_F(PgOpen, MalformedStringIsReportedWithoutEchoingIt) {
  // The word host=db1 marks this as a server string, so the missing "=" after dbname is an error
  // and the text is not taken for a file name.
  const std::string message = ErrorOf([&] { nrw::OpenDatabase("host=db1 dbname", true); });
  EXPECT_EQ(message,
            "PostgreSQL connection string given for the database cannot be read: expected a URI "
            "(postgresql://user@host:port/dbname) or key=value words (host=... port=... "
            "dbname=... user=...)");
}

}  // namespace
}  // namespace pgtest

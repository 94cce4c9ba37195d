// Opening database files: missing, foreign, damaged, locked, read-only.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/sql/sqlite_connection.h"
#include "sql_test_support.h"

namespace {

// Gives each test real SQLite files in a temporary folder and opens them through the layer. The
// failure tests compare the whole error message, path included, so a change of wording in the
// layer shows up here. Files are built or damaged with raw handles first, and the layer then meets
// them as it would meet any file on disk.
class OpeningDatabase : public ::testing::Test {
 protected:
  // The lock tests expect "waited 100 ms" in their messages, so this number and those texts change
  // together. A short wait also keeps those tests quick.
  OpeningDatabase() { nrw::sql::SetBusyTimeout(100); }
  ~OpeningDatabase() override {
    // A destructor body runs before the members are destroyed, so the default connection is
    // dropped while dir_ and the database file still exist.
    nrw::SetDefaultConnection(nullptr);
    nrw::sql::SetBusyTimeout(5000);
  }

  // A database of several pages with table T.
  std::string MakeDatabase(const std::string& name) {
    const std::string path = dir_ / name;
    sqltest::SqliteFile raw(path);
    // BEGIN puts the 400 inserts in one transaction; without it SQLite would commit each row on
    // its own, which is far slower.
    std::string script = "CREATE TABLE T (K INTEGER, V TEXT); BEGIN;";
    // printf pads each number with zeros to 200 characters, so the rows alone hold 400 * 200 =
    // 80000 bytes of text and the index on V stores them again. The truncation tests need a file
    // of that size.
    for (int k = 0; k < 400; ++k)
      script += "INSERT INTO T VALUES (" + std::to_string(k) + ", printf('%0200d', " +
                std::to_string(k) + "));";
    script += "COMMIT; CREATE INDEX T_V ON T (V);";
    raw.Exec(script);
    return path;
  }

  sqltest::TempDir dir_;
};

TEST_F(OpeningDatabase, MissingFileIsNamed) {
  const std::string path = dir_ / "nada.db";
  // Both modes are tried because a writable open is the one where SQLite itself could create a
  // missing file.
  EXPECT_THROW_MSG(nrw::OpenDatabase(path, true), nrw::DatabaseError,
                   "Database file '" + path + "' not found");
  EXPECT_THROW_MSG(nrw::OpenDatabase(path, false), nrw::DatabaseError,
                   "Database file '" + path + "' not found");
  EXPECT_FALSE(std::filesystem::exists(path)) << "opening never creates the file";
}

TEST_F(OpeningDatabase, FileThatIsNotADatabase) {
  const std::string path = dir_ / "texto.db";
  {
    std::ofstream out(path);
    // 100 lines of 44 bytes make 4400 bytes, well past SQLite's 100-byte header, so the file is
    // refused for its content and not for being short.
    for (int i = 0; i < 100; ++i) out << "this is a text file, not a payroll database\n";
  }
  EXPECT_THROW_MSG(nrw::OpenDatabase(path, true), nrw::DatabaseError,
                   "Database file '" + path + "' cannot be read: file is not a database");
  const std::string empty = dir_ / "vazio.db";
  // The temporary stream creates the file and closes it within this statement. SQLite takes a file
  // of zero bytes for a new, empty database, so this case needs a message of its own.
  std::ofstream{empty};
  EXPECT_THROW_MSG(nrw::OpenDatabase(empty, true), nrw::DatabaseError,
                   "Database file '" + empty + "' cannot be read: the file is empty");
  EXPECT_THROW_MSG(nrw::OpenDatabase(dir_ / "", true), nrw::DatabaseError,
                   "Database file '" + (dir_ / "") + "' cannot be read: it is a directory");
}

// A FIFO would block the open for ever and a device is no database: both are
// refused at once. A path that starts with "file:" is a file of that name,
// never an SQLite URI (which could open an empty in-memory database).
TEST_F(OpeningDatabase, OnlyARegularFileAtThePathGiven) {
  const std::string fifo = dir_ / "fila.db";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    EXPECT_THROW_MSG(nrw::OpenDatabase(path, true), nrw::DatabaseError,
                     "Database file '" + path +
                         "' cannot be read: it is not a regular file (a device, FIFO or socket)");
  }

  // Read as a URI, this name would give an in-memory database without table T. The 400 rows
  // counted below can only come from the file on disk.
  const std::string uri = "file:t.db?mode=memory";
  std::filesystem::rename(MakeDatabase("t.db"), dir_ / uri);
  const auto cwd = std::filesystem::current_path();
  // The path must begin with "file:", which an absolute path cannot do, so the test moves into the
  // folder and opens the file by its relative name.
  std::filesystem::current_path(dir_.path());
  std::string rows;
  // An exception is turned into a test failure here so that the working directory is put back
  // below; otherwise later tests would run inside a temporary folder.
  try {
    nrw::SetDefaultConnection(nrw::OpenDatabase(uri, true));
    nrw::TDataSet* ds = nrw::ExecutarSQL("SELECT count(*) N FROM T", {}, false, true, -1,
                                         "Contar", nullptr, true);
    rows = ds->FieldByName("N").AsString();
    nrw::DestruirSQL(ds);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  std::filesystem::current_path(cwd);
  EXPECT_EQ(rows, "400");
}

// A reader of a write-ahead-log database would create "-shm" and "-wal"
// files next to it (and fail in a folder it may not write). With no log
// pending the file is read alone and nothing appears beside it; with changes
// still in the log the print says why it does not read it.
TEST_F(OpeningDatabase, WalDatabasesAreReadWithoutWritingBesideThem) {
  const std::string path = MakeDatabase("wal.db");
  {
    // WAL mode is stored in the database file and outlasts this handle. When the last connection
    // closes, SQLite checkpoints the log and removes its side files, hence the single entry
    // expected below.
    sqltest::SqliteFile raw(path);
    ASSERT_EQ(raw.Text("PRAGMA journal_mode = WAL"), "wal");
  }
  // A directory is listed in no fixed order; a set makes two listings comparable.
  auto entries = [this] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      names.insert(e.path().filename().string());
    return names;
  };
  const auto before = entries();
  ASSERT_EQ(before, (std::set<std::string>{"wal.db"}));
  {
    nrw::SetDefaultConnection(nrw::OpenDatabase(path, true));
    sqltest::Owned count(nrw::ExecutarSQL("SELECT count(*) AS N FROM T", {}, true, true, -1, "",
                                          nullptr, true));
    EXPECT_EQ(count->FieldByName("N").AsString(), "400");
    EXPECT_EQ(entries(), before) << "files created beside the database while it is read";
    // The connection is dropped while count still holds its data set, which is freed only at the
    // closing brace.
    nrw::SetDefaultConnection(nullptr);
  }
  EXPECT_EQ(entries(), before);

  sqltest::SqliteFile writer(path);
  // With automatic checkpoints off the new row stays in the log. The writer must also stay open
  // during the check, since closing the last connection would move the row into the database file.
  writer.Exec("PRAGMA wal_autocheckpoint = 0; INSERT INTO T VALUES (1000, 'x');");
  ASSERT_GT(std::filesystem::file_size(path + "-wal"), 0u);
  EXPECT_THROW_MSG(nrw::OpenDatabase(path, true), nrw::DatabaseError,
                   "Database file '" + path +
                       "' cannot be read: it is a write-ahead-log (WAL) database with changes "
                       "still in '" + path + "-wal'; reading them would write to files next "
                       "to it: let the program that writes it finish, or checkpoint it "
                       "(PRAGMA wal_checkpoint(TRUNCATE)), then print again");
}

TEST_F(OpeningDatabase, TruncatedFile) {
  const std::string path = MakeDatabase("cortado.db");
  const auto size = std::filesystem::file_size(path);
  ASSERT_GT(size, 8u * 4096u);
  // Half the file keeps the first page, whose header is still valid, but loses pages that the
  // header and the tree refer to.
  std::filesystem::resize_file(path, size / 2);
  EXPECT_THROW_MSG(nrw::OpenDatabase(path, true), nrw::DatabaseError,
                   "Database file '" + path + "' cannot be read: database disk image is malformed");
}

TEST_F(OpeningDatabase, TruncatedWithinALastPage) {
  const std::string path = MakeDatabase("meia.db");
  const auto size = std::filesystem::file_size(path);
  // 1000 bytes are less than a page of 4096, so only the last page is incomplete. A file of 40960
  // bytes would be reported as "39960 of 40960 bytes".
  std::filesystem::resize_file(path, size - 1000);
  EXPECT_THROW_MSG(nrw::OpenDatabase(path, true), nrw::DatabaseError,
                   "Database file '" + path + "' cannot be read: the file is truncated (" +
                       std::to_string(size - 1000) + " of " + std::to_string(size) + " bytes)");
}

TEST_F(OpeningDatabase, LockedByAnotherWriterAfterABoundedWait) {
  const std::string path = MakeDatabase("travado.db");
  sqltest::SqliteFile writer(path);
  // With a rollback journal an exclusive transaction keeps out readers too, so even a read-only
  // open has to wait.
  writer.Exec("BEGIN EXCLUSIVE; DELETE FROM T WHERE K < 10;");
  EXPECT_THROW_MSG(nrw::OpenDatabase(path, true), nrw::DatabaseError,
                   "Database '" + path + "' is locked (waited 100 ms)");
  writer.Exec("ROLLBACK");
  // The same open works once the writer has rolled back, which shows that the lock was the only
  // obstacle.
  EXPECT_NO_THROW(nrw::OpenDatabase(path, true));
}

TEST_F(OpeningDatabase, WriteWaitsForAnotherWriterThenReportsTheLock) {
  const std::string path = MakeDatabase("escrita.db");
  // The connection is opened before the writer takes its lock, so the wait measured here is that
  // of a statement and not of the open.
  nrw::SetDefaultConnection(nrw::OpenDatabase(path, false));
  sqltest::SqliteFile writer(path);
  // BEGIN IMMEDIATE reserves the right to write but still lets others read. The count below
  // therefore stays 400, not 390, while a second writer is refused.
  writer.Exec("BEGIN IMMEDIATE; DELETE FROM T WHERE K < 10;");
  // Readers still read while the other writer has not committed.
  sqltest::Owned count(nrw::ExecutarSQL("SELECT count(*) AS N FROM T", {}, true, true, -1, "",
                                        nullptr, true));
  EXPECT_EQ(count->FieldByName("N").AsInteger(), 400);
  EXPECT_THROW_MSG(
      nrw::ExecutarSQL("INSERT INTO T VALUES (1000, 'x')", {}, false, true, -1, "", nullptr, true),
      nrw::DatabaseError,
      "Statement 'INSERT INTO T VALUES (1000, 'x')': database '" + path +
          "' is locked (waited 100 ms)");
  // The one live data set is count; the failed INSERT left none behind.
  EXPECT_EQ(nrw::LiveDataSetCount(), 1);
  writer.Exec("ROLLBACK");
}

TEST_F(OpeningDatabase, ReadOnlyConnectionNeverChangesTheFile) {
  const std::string path = MakeDatabase("leitura.db");
  nrw::SetDefaultConnection(nrw::OpenDatabase(path, true));
  EXPECT_TRUE(nrw::DefaultConnection()->IsReadOnly());
  // The name given to the statement, 'Apagar', stands in the message; in the lock test above the
  // name is empty and the SQL text stands there instead.
  EXPECT_THROW_MSG(
      nrw::ExecutarSQL("DELETE FROM T", {}, false, true, -1, "Apagar", nullptr, true),
      nrw::DatabaseError, "Statement 'Apagar' failed: attempt to write a readonly database");
  EXPECT_EQ(sqltest::SqliteFile(path, true).Text("SELECT count(*) FROM T"), "400");
}

TEST_F(OpeningDatabase, CreateMakesANewFileOnly) {
  const std::string path = dir_ / "novo.db";
  {
    auto db = nrw::sql::OpenSqliteDatabase(path, nrw::sql::SqliteOpenMode::kCreate);
    db->ExecuteScript("CREATE TABLE N (V INTEGER);");
    // The statement is prepared once and bound anew for each value; Run gives the number of rows
    // changed, 1 per insert.
    auto insert = db->Prepare("INSERT INTO N VALUES (:V)");
    for (int v : {1, 2, 3}) {
      insert->Bind({v});
      EXPECT_EQ(insert->Run(), 1);
    }
    EXPECT_THROW_MSG(db->ExecuteScript("INSERT INTO Nada VALUES (1)"), nrw::DatabaseError,
                     "Script on database '" + path + "' failed: no such table: Nada");
  }
  // The block above has ended, so its connection is gone before the file is read again: 1 + 2 + 3
  // = 6.
  EXPECT_EQ(sqltest::SqliteFile(path, true).Text("SELECT sum(V) FROM N"), "6");
  // A second create on the same path must fail and not open or overwrite the file just made.
  EXPECT_THROW_MSG(nrw::sql::OpenSqliteDatabase(path, nrw::sql::SqliteOpenMode::kCreate),
                   nrw::DatabaseError, "Database file '" + path + "' already exists");
}

}  // namespace

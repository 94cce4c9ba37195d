#pragma once
// The demo payroll database of the host program (nrw-report demo-db).

#include <string>

namespace nrw {

// Creates a demo payroll database at path (refuses to overwrite an existing
// file: DatabaseError). Deterministic for a given employees/seed. When path
// is a PostgreSQL connection string (platform/sql/database.h), the schema
// and the same rows go into that database, which must have no tables in its
// schema (DatabaseError, nothing changed). Returns what was created, for
// messages: the path, or the server's "host:port/dbname".
std::string CreateDemoDatabase(const std::string& path, int employees, unsigned seed);

}  // namespace nrw

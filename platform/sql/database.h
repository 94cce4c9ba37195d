// Opening the payroll database and the run's default connection.
//
// The connection layer is an interface (platform/sql/connection.h) with a
// SQLite backend; the data services (nrw/data_services.h) and the payroll
// services use the default connection set here.
#pragma once

#include "nrw/export.h"
#include <memory>
#include <string>

#include "platform/data/mem_data_set.h"

namespace nrw {

class Connection;

// Opens a SQLite database file. read_only opens it with SQLITE_OPEN_READONLY
// (the print never changes the database). Raises DatabaseError naming the
// file when it is missing, not a database, or unreadable; a locked database
// is waited on for a bounded time (busy timeout), then reported.
NRW_EXPORT std::shared_ptr<Connection> OpenDatabase(const std::string& path, bool read_only);

// Scans every table of the database for the first value whose storage class
// does not match its column's declared type (text in a number column, a
// number or a malformed text in a date column) and raises DatabaseError
// naming the table, the row's key, the column and the value. Empty text in a
// date column reads as no date and passes.
NRW_EXPORT void CheckStoredTypes(Connection& connection);

NRW_EXPORT void SetDefaultConnection(std::shared_ptr<Connection> connection);
// nullptr when none is set.
NRW_EXPORT Connection* DefaultConnection();

// The statement catalogue compiled into the platform (db/catalogue.sql);
// LoadCatalogue replaces it with a file's (DatabaseError naming file:line).
NRW_EXPORT void LoadCatalogue(const std::string& path);
NRW_EXPORT void LoadCatalogueText(const std::string& text, const std::string& file);

}  // namespace nrw

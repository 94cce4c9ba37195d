// Generation of the run's default connection (platform/sql/database.h).
//
// Every SetDefaultConnection call starts a new generation. A service that
// keeps a statement prepared on the default connection remembers the
// generation it prepared it in and prepares again once the number changed,
// so it never runs on a connection that was replaced (even when the new
// connection object happens to sit at the old one's address).
#pragma once

#include <cstdint>

namespace nrw {

// Starts at 0 before any connection is set; only ever grows.
uint64_t DefaultConnectionGeneration();

}  // namespace nrw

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

// Registers drop, called after every SetDefaultConnection (outside its
// lock, before the replaced connection is let go): a service that keeps a
// statement prepared on the default connection drops it there, so the
// statement never keeps a connection the run has let go open (with its read
// snapshot and the file's lock). A service registers once, for the life of
// the process.
void OnDefaultConnectionChange(void (*drop)());

}  // namespace nrw

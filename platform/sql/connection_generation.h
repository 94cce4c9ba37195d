// Generation of the default connection of the current print's session
// (platform/sql/session.h).
//
// Every SetDefaultConnection call starts a new generation. A service that
// keeps a statement prepared on the default connection remembers the
// generation it prepared it in and prepares again once the number changed,
// so it never runs on a connection that was replaced (even when the new
// connection object happens to sit at the old one's address).
#pragma once

#include <cstdint>

namespace nrw {

// 0 before the session has had a connection; a number no other connection
// of any session had.
uint64_t DefaultConnectionGeneration();

}  // namespace nrw

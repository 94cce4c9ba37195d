#pragma once
// The demo payroll database of the host program (nrw-report demo-db).

#include <string>

namespace nrw {

// Creates a demo payroll database at path (refuses to overwrite an existing
// file: DatabaseError). Deterministic for a given employees/seed.
void CreateDemoDatabase(const std::string& path, int employees, unsigned seed);

}  // namespace nrw

// The process-wide set of live TnrwReport objects, kept by address so that
// IsLiveReport (nrw/base_dll.h) can answer without dereferencing anything.
// TnrwReport registers itself when constructed and leaves when destroyed.
#pragma once

namespace nrw::report_detail {

void RegisterLiveReport(const void* report);
void UnregisterLiveReport(const void* report);

}  // namespace nrw::report_detail

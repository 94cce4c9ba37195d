// The check-db command: a payroll database against every statement a print
// can run (app/receipt/report_queries.h), all faults listed at once.
#pragma once

#include "app/options.h"

namespace nrw::app {

// Lists the faults on standard output, each with the options whose prints
// it stops. Exit status: 0 no fault (every option can print), 1 faults (or
// a database or queries folder that cannot be read: the reason on standard
// error).
int RunCheckDb(const CheckDbOptions& options);

}  // namespace nrw::app

// Checks the report options a print is given against what the report
// definition declares for each (kind, allowed values, limits), before
// anything is printed. The report module keeps its own fallbacks for hosts
// that pass other values; this host refuses them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/report/definition.h"

namespace nrw::app {

// What is wrong with value for param: "" when it is accepted, otherwise
// what the parameter allows ("expected a whole number from 1 to 10").
std::string OptionProblem(const ParamDef& param, const std::string& value);

// Raises nrw::Exception for the first refused option, naming it, the value
// (shortened when long) and what is allowed:
//   --set pQuantCopia='abc': expected a whole number from 1 to 10
// A declared default that its own declaration refuses is reported against
// the definition file. Names sets does not declare are left to the caller.
void CheckOptions(const ReportDefinition& definition,
                  const std::vector<std::pair<std::string, std::string>>& sets);

}  // namespace nrw::app

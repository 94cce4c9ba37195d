// The option values a request of the screen carries, read and checked the
// way print reads and checks --set NAME=VALUE.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/report/definition.h"

namespace nrw::app::serve {

using OptionSets = std::vector<std::pair<std::string, std::string>>;

// A request whose values cannot be read at all (answered with 400).
struct BadRequest {
  std::string message;
};

// The "values" member of a request body: an object of option names and
// texts, each name one the definition declares (without regard to case, as
// --set). Raises BadRequest for anything else. Missing options keep their
// defaults, as with --set.
OptionSets ReadValues(const ReportDefinition& definition, const nlohmann::json& body);

// For every refused value, its option's name as the definition spells it
// and the message print gives for it (CheckOptions: "--set pQuantCopia=
// 'abc': expected a whole number from 1 to 10"). Empty when all pass.
std::map<std::string, std::string> ValueProblems(const ReportDefinition& definition,
                                                 const OptionSets& sets);

// The option a message of the print is about ("--set pX=...: ..." or
// "pX: ..."), as the definition spells it; "" when it names none.
std::string OptionOfMessage(const ReportDefinition& definition, const std::string& message);

}  // namespace nrw::app::serve

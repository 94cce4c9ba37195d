/*
 * Turns a request body into option sets and finds which options have refused values. ReadValues
 * settles the body's shape and the option names, ValueProblems then tests the texts, and
 * OptionOfMessage ties a message back to the option it names.
 */
#include "app/serve/option_values.h"

#include "app/option_check.h"
#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::app::serve {

OptionSets ReadValues(const ReportDefinition& definition, const nlohmann::json& body) {
  // The order of the tests matters: body is const, and reading a missing key of a const JSON
  // object with [] is undefined, so contains comes first.
  if (!body.is_object() || !body.contains("values") || !body["values"].is_object()) {
    throw BadRequest{
        Tr("expected a JSON object with an object \"values\" of option names and texts")};
  }
  OptionSets sets;
  for (const auto& [name, value] : body["values"].items()) {
    const ParamDef* param = definition.FindParameter(name);
    if (param == nullptr) {
      throw BadRequest{
          Tr("the report definition '%1' has no option named '%2'", definition.file, name)};
    }
    if (!value.is_string()) {
      throw BadRequest{Tr("option %1: expected a text value", param->name)};
    }
    // Stores the definition's spelling, not the request's, so later steps see one form of the
    // name.
    sets.emplace_back(param->name, value.get<std::string>());
  }
  return sets;
}

std::map<std::string, std::string> ValueProblems(const ReportDefinition& definition,
                                                 const OptionSets& sets) {
  std::map<std::string, std::string> problems;
  for (const auto& set : sets) {
    try {
      // Checks one option at a time, so a refused value does not hide the problems of those after
      // it.
      CheckOptions(definition, {set});
    } catch (const Exception& e) {
      const std::string option = OptionOfMessage(definition, e.what());
      // A message that names no known option is filed under the option being checked, so it is not
      // lost.
      problems[option.empty() ? set.first : option] = e.what();
    }
  }
  return problems;
}

std::string OptionOfMessage(const ReportDefinition& definition, const std::string& message) {
  std::string text = message;
  if (text.rfind("--set ", 0) == 0) text = text.substr(6);
  // The name ends at whichever sign comes first: "--set pQuantCopia='abc': ..." loses its first 6
  // characters and is cut at "=", while "pX: ..." is cut at ":". Both signs may occur again later
  // in the message.
  const size_t end = text.find_first_of("=:");
  if (end == std::string::npos) return std::string();
  const ParamDef* param = definition.FindParameter(text.substr(0, end));
  return param ? param->name : std::string();
}

}  // namespace nrw::app::serve

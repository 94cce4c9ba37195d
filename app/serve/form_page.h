// The parameter screen's page, made from the report definition: one field
// per declared parameter with its label, kind, allowed values and their
// meanings, default and limits. The main query's filters come first (with
// pickers for companies by name and contracts by employee name), then the
// options of the receipt, then, folded away, the texts the report fills in
// itself. The page's script (page_assets.h) checks every value with the
// server as it is typed and shows the print's message next to its field.
#pragma once

#include <string>

#include "platform/report/definition.h"

namespace nrw::app::serve {

// The whole HTML page. token goes into a meta element for the script;
// database is shown as the page's subtitle.
std::string FormPage(const ReportDefinition& definition, const std::string& token,
                     const std::string& database);

// Text made safe inside HTML text and quoted attribute values.
std::string EscapeHtml(const std::string& text);

}  // namespace nrw::app::serve

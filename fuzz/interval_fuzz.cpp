// Interval texts of the report options: either a condition built only from
// numbers, or a ConvertError. Nothing else may escape.
#include <cstdint>
#include <string>

#include "nrw/data_services.h"
#include "nrw/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (bool with_and : {false, true}) {
    try {
      std::string cond = nrw::FilterInterval({"C.CodigoEmpresa"}, text,
                                             {nrw::TnpqTypeInclusionExV::tieInclude}, with_and, 0);
      for (char c : cond) {
        // Only the column, digits, blanks, parentheses, commas, '=' and keywords.
        if (c == '\'' || c == ';' || c == '-' || c == '/' || c == '*') __builtin_trap();
      }
    } catch (const nrw::Exception&) {
    }
  }
  return 0;
}

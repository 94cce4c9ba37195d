#include "nrw/exception.h"

namespace nrw {

Exception::Exception(const std::string& message) : std::runtime_error(message) {}
Exception::~Exception() = default;
ConvertError::~ConvertError() = default;
DatabaseError::~DatabaseError() = default;
ReportError::~ReportError() = default;
DefinitionError::~DefinitionError() = default;

}  // namespace nrw

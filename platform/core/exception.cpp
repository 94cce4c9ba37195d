#include "nrw/exception.h"

namespace nrw {
namespace {

// what() is read as a C string: a NUL byte from stored text would end the
// message there. It is shown as "\0" instead.
std::string Printable(const std::string& message) {
  if (message.find('\0') == std::string::npos) return message;
  std::string out;
  out.reserve(message.size() + 8);
  for (char c : message) {
    if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out;
}

}  // namespace

Exception::Exception(const std::string& message) : std::runtime_error(Printable(message)) {}
Exception::~Exception() = default;
ConvertError::~ConvertError() = default;
DatabaseError::~DatabaseError() = default;
ReportError::~ReportError() = default;
DefinitionError::~DefinitionError() = default;

}  // namespace nrw

// The exception family of the platform.
//
// Every failure of the platform, the data services and the report module is
// raised as an nrw::Exception (or a subclass) carrying a UTF-8 message that
// says what was wrong and where. The host program prints what() and exits 1.
#pragma once

#include <stdexcept>
#include <string>

#include "nrw/export.h"

namespace nrw {

class NRW_EXPORT Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message);
  ~Exception() override;
};

// A value that does not convert (text to number, text to date, ...).
class NRW_EXPORT ConvertError : public Exception {
 public:
  using Exception::Exception;
  ~ConvertError() override;
};

// A database, statement or data set failure ("Field 'X' not found" included).
class NRW_EXPORT DatabaseError : public Exception {
 public:
  using Exception::Exception;
  ~DatabaseError() override;
};

// A report engine failure: unknown object, section, parameter.
class NRW_EXPORT ReportError : public Exception {
 public:
  using Exception::Exception;
  ~ReportError() override;
};

// A report definition file that cannot be loaded; the message names the file
// and the JSON path.
class NRW_EXPORT DefinitionError : public Exception {
 public:
  using Exception::Exception;
  ~DefinitionError() override;
};

}  // namespace nrw

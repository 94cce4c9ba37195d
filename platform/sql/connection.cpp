// Out-of-line destructors: the key functions of the connection interfaces,
// shared by every backend.
#include "platform/sql/connection.h"

namespace nrw {

PrepareError::PrepareError(const std::string& message, int line)
    : DatabaseError(message), line_(line) {}
PrepareError::~PrepareError() = default;

Statement::~Statement() = default;
void Statement::Prefetch(const std::vector<VariantArray>&) {}
Connection::~Connection() = default;

}  // namespace nrw

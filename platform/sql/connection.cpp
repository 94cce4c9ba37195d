// Out-of-line destructors: the key functions of the connection interfaces,
// shared by every backend.
#include "platform/sql/connection.h"

namespace nrw {

Statement::~Statement() = default;
Connection::~Connection() = default;

}  // namespace nrw

// Names of the report engine (parameters, variables, objects) match without
// regard to ASCII case (platform/core/names.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/core/names.h"

namespace nrw::report_detail {

using names::FoldAscii;
using names::NameEqual;
using names::NameHash;
using names::NameLess;
using names::SameName;

}  // namespace nrw::report_detail

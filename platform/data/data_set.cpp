// Out-of-line destructors: the key functions of the data set interfaces.
#include "nrw/data_set.h"

namespace nrw {

TField::~TField() = default;
TDataSet::~TDataSet() = default;
TnClientDataSet::~TnClientDataSet() = default;

}  // namespace nrw

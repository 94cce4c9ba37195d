// Out-of-line destructors: the key functions of the contract's interfaces.
#include "nrw/base_dll.h"
#include "nrw/data_set.h"
#include "nrw/payroll.h"
#include "platform/report/report.h"

namespace nrw {

TField::~TField() = default;
TDataSet::~TDataSet() = default;
TnClientDataSet::~TnClientDataSet() = default;
TnrwBaseDllClass::~TnrwBaseDllClass() = default;
PageSink::~PageSink() = default;

}  // namespace nrw

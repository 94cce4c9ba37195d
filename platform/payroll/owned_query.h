// OwnedQuery: a read-only lookup run with ExecutarSQL on the default
// connection and owned by a SqlCursor (freed however the lookup ends). Used
// by the payroll services for their own lookups.
#pragma once

#include <string>

#include "nrw/data_services.h"

namespace nrw::payroll {

class OwnedQuery {
 public:
  // Runs sql (read-only, plain forward result) with values; name appears in
  // the messages of the data services.
  OwnedQuery(const std::string& sql, const VariantArray& values,
             const std::string& name)
      : data_set_(ExecutarSQL(sql, values, true, true, -1, name, nullptr, true)) {}

  TDataSet& operator*() const { return *data_set_; }
  TDataSet* operator->() const { return data_set_.Get(); }

 private:
  SqlCursor data_set_;
};

}  // namespace nrw::payroll

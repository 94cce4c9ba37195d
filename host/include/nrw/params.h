// The report's parameter set (the host's parameter screen).
//
// Parameters are named texts (names of at most 128 characters, matched
// without regard to ASCII case). The report object owns the parameter set;
// the items live as long as the set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nrw/export.h"

namespace nrw {

class NRW_EXPORT TnpqParamItem {
 public:
  explicit TnpqParamItem(std::string name, std::string value = {});
  const std::string& Name() const { return name_; }
  const std::string& AsString() const { return value_; }
  void SetAsString(const std::string& text) { value_ = text; }

 private:
  std::string name_;
  std::string value_;
};

class NRW_EXPORT TnpqPowerParam {
 public:
  TnpqPowerParam();
  ~TnpqPowerParam();
  TnpqPowerParam(const TnpqPowerParam&) = delete;
  TnpqPowerParam& operator=(const TnpqPowerParam&) = delete;

  // Adds a parameter (or resets the value of an existing one). Raises
  // ReportError for an empty name or one longer than 128 characters.
  TnpqParamItem& Add(const std::string& name, const std::string& value = {});
  bool Has(const std::string& name) const;

  // The parameter's text. Raises ReportError "Parameter 'X' not found".
  std::string GetValues(const std::string& name) const;
  // Sets the parameter's text. Raises ReportError when there is none.
  void SetValues(const std::string& name, const std::string& text);
  // The item. Raises ReportError "Parameter 'X' not found".
  TnpqParamItem& Param(const std::string& name);
  // The item, or nullptr.
  TnpqParamItem* ParamUnCheck(const std::string& name);

  // All parameters in the order they were added.
  const std::vector<std::unique_ptr<TnpqParamItem>>& Items() const { return items_; }

 private:
  std::vector<std::unique_ptr<TnpqParamItem>> items_;
};

class NRW_EXPORT TnpqPowerQuery {
 public:
  TnpqPowerParam& GetParams() { return params_; }
  const TnpqPowerParam& GetParams() const { return params_; }

 private:
  TnpqPowerParam params_;
};

}  // namespace nrw

// The report's parameter set. A report has a few dozen parameters, so a
// lookup is a linear scan that compares lengths before folding case; the
// report object keeps its own index for the hot path of printing.
#include "nrw/params.h"

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/utf8.h"
#include "platform/report/names.h"

namespace nrw {

namespace {

constexpr size_t kMaxParamNameLength = 128;

[[noreturn]] void ThrowNotFound(const std::string& name) {
  throw ReportError(nrw::Tr("Parameter '%1' not found", name));
}

}  // namespace

TnpqParamItem::TnpqParamItem(std::string name, std::string value)
    : name_(std::move(name)), value_(std::move(value)) {}

TnpqPowerParam::TnpqPowerParam() = default;
TnpqPowerParam::~TnpqPowerParam() = default;

TnpqParamItem& TnpqPowerParam::Add(const std::string& name, const std::string& value) {
  if (name.empty()) throw ReportError(nrw::Tr("A parameter needs a name"));
  if (utf8::Length(name) > kMaxParamNameLength) {
    throw ReportError(nrw::Tr("Parameter name '%1' is longer than %2 characters", name,
                              kMaxParamNameLength));
  }
  if (TnpqParamItem* existing = ParamUnCheck(name)) {
    existing->SetAsString(value);
    return *existing;
  }
  items_.push_back(std::make_unique<TnpqParamItem>(name, value));
  return *items_.back();
}

bool TnpqPowerParam::Has(const std::string& name) const {
  return const_cast<TnpqPowerParam*>(this)->ParamUnCheck(name) != nullptr;
}

std::string TnpqPowerParam::GetValues(const std::string& name) const {
  const TnpqParamItem* item = const_cast<TnpqPowerParam*>(this)->ParamUnCheck(name);
  if (item == nullptr) ThrowNotFound(name);
  return item->AsString();
}

void TnpqPowerParam::SetValues(const std::string& name, const std::string& text) {
  Param(name).SetAsString(text);
}

TnpqParamItem& TnpqPowerParam::Param(const std::string& name) {
  TnpqParamItem* item = ParamUnCheck(name);
  if (item == nullptr) ThrowNotFound(name);
  return *item;
}

TnpqParamItem* TnpqPowerParam::ParamUnCheck(const std::string& name) {
  for (const auto& item : items_) {
    if (report_detail::SameName(item->Name(), name)) return item.get();
  }
  return nullptr;
}

}  // namespace nrw

// TnrwBaseDll: the members a report module inherits, forwarding to the host
// report object. The inherited hooks do nothing; a module overrides what it
// needs.
#include "nrw/base_dll.h"

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/report/names.h"
#include "platform/report/report.h"

namespace nrw {

TnrwBaseDllClass::~TnrwBaseDllClass() = default;

TnrwBaseDll::TnrwBaseDll(TnrwReport* report) : report_(report) {
  if (!IsLiveReport(report)) {
    throw ReportError(nrw::Tr("A report module instance needs a live report object"));
  }
}

TnrwBaseDll::~TnrwBaseDll() = default;

std::string TnrwBaseDll::Versao() { return "[versao: base]"; }

void TnrwBaseDll::CriarListaSectionsParaZebrar() {}
void TnrwBaseDll::CriarListaSectionsTrocaCor() {}
void TnrwBaseDll::RepInterno(TnDMReport* /*report*/) {}
void TnrwBaseDll::ImprimirInterno() {}
void TnrwBaseDll::DoParamChange(TObject* /*sender*/, TnpqParamItem* /*param*/) {}
void TnrwBaseDll::DoParamEnter(TObject* /*sender*/, TnpqParamItem* /*param*/) {}
void TnrwBaseDll::DoParamExit(TObject* /*sender*/, TnpqParamItem* /*param*/) {}
void TnrwBaseDll::DoZebradoBeforeSection(TObject* /*sender*/, int /*section*/) {}
void TnrwBaseDll::DepoisConfigurar(TWinControl* /*control*/) {}
void TnrwBaseDll::AntesConfigurar(TWinControl* /*control*/) {}

TDataSet* TnrwBaseDll::DataSet() const { return report_->DataSet(); }

TnpqPowerQuery* TnrwBaseDll::PowerQuery() const { return &report_->PowerQuery(); }

std::string TnrwBaseDll::RepParam(const std::string& name) const {
  return report_->GetValue(name);
}

std::string TnrwBaseDll::RepParam(const std::string& name, const std::string& value) {
  report_->SetValue(name, value);
  return value;
}

std::string TnrwBaseDll::RepParam(const std::string& name, const char* value) {
  return RepParam(name, std::string(value != nullptr ? value : ""));
}

std::string TnrwBaseDll::RepParam(const std::string& name, int value) {
  return RepParam(name, IntToStr(value));
}

std::string TnrwBaseDll::RepParam(const std::string& name, double value) {
  return RepParam(name, FloatToStr(value));
}

Variant TnrwBaseDll::RepObjProperty(const std::string& object,
                                    const std::string& property, const Variant& value) {
  // An unknown object is reported before the property. The state stays where
  // it is (objects are fixed by the definition), so it is looked up once.
  const ObjectState& state = report_->Object(object);
  if (!report_detail::SameName(property, "Enabled")) {
    throw ReportError(nrw::Tr("Report object '%1': property '%2' is not supported (only Enabled)",
                              object, property));
  }
  report_->SetObjectEnabled(object, value);
  return Variant(state.enabled);
}

void TnrwBaseDll::RepObjCaption(const std::string& object, const std::string& text) {
  report_->SetObjectCaption(object, text);
}

void TnrwBaseDll::RepPrintSection(int section) { report_->PrintSection(section); }

void TnrwBaseDll::RepEndOfPage(bool new_page) { report_->EndOfPage(new_page); }

bool TnrwBaseDll::RepShowProgress(int current, int total) {
  return report_->ShowProgress(current, total);
}

}  // namespace nrw

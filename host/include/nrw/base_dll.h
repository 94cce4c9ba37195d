// TnrwBaseDll: the report base class a report module derives from, and the
// class reference (metaclass) a module hands to the host through ClassDll.
//
// An instance is created on a host report object (TnrwReport) and sees that
// report's main data set, its parameter set and its engine through the
// members below. The report object, the data set and the parameter set
// belong to the host; the instance never frees them.
#pragma once

#include <memory>
#include <string>

#include "nrw/data_set.h"
#include "nrw/export.h"
#include "nrw/params.h"
#include "nrw/variant.h"

namespace nrw {

class TnrwReport;  // the host's report object (platform/report/report.h)

// Opaque host types of the inherited hooks; the platform never passes one.
class TObject;
class TnDMReport;
class TWinControl;

class NRW_EXPORT TnrwBaseDll {
 public:
  // REQUIRES: report is a live report object (see IsLiveReport).
  explicit TnrwBaseDll(TnrwReport* report);
  virtual ~TnrwBaseDll();
  TnrwBaseDll(const TnrwBaseDll&) = delete;
  TnrwBaseDll& operator=(const TnrwBaseDll&) = delete;

  // The version text of the base class; modules hide it with their own.
  static std::string Versao();

  // Virtual operations, in the order of the host's slot table.
  virtual void CriarListaSectionsParaZebrar();
  virtual void CriarListaSectionsTrocaCor();
  virtual void RepInterno(TnDMReport* report);
  virtual void ImprimirInterno();
  virtual void DoParamChange(TObject* sender, TnpqParamItem* param);
  virtual void DoParamEnter(TObject* sender, TnpqParamItem* param);
  virtual void DoParamExit(TObject* sender, TnpqParamItem* param);
  virtual void DoZebradoBeforeSection(TObject* sender, int section);
  virtual void DepoisConfigurar(TWinControl* control);
  virtual void AntesConfigurar(TWinControl* control);

  // The main data set: open and on its first row when printing starts.
  TDataSet* DataSet() const;
  // The report's parameter owner; GetParams() is the parameter set.
  TnpqPowerQuery* PowerQuery() const;
  TnrwReport* Report() const { return report_; }

  // Variables and parameters share one namespace: the parameter of that
  // name when the parameter set has one, otherwise the report variable.
  // Reading an unknown variable gives empty text.
  std::string RepParam(const std::string& name) const;
  // Writes the same way; an unknown name creates a report variable. A double
  // is stored as its general text (FloatToStr). Returns the text written.
  std::string RepParam(const std::string& name, const std::string& value);
  std::string RepParam(const std::string& name, const char* value);
  std::string RepParam(const std::string& name, int value);
  std::string RepParam(const std::string& name, double value);

  // Sets a property of a named layout object. Only "Enabled" is known: a
  // boolean, or the texts "true", "True", "False". Raises ReportError for an
  // object the definition lacks, another property or another value.
  Variant RepObjProperty(const std::string& object, const std::string& property,
                         const Variant& value);
  // Sets an object's caption. Raises ReportError for an unknown object.
  void RepObjCaption(const std::string& object, const std::string& text);
  // Lays out section n with every value as it stands now (a snapshot).
  // Raises ReportError for a section the definition lacks.
  void RepPrintSection(int section);
  // Ends the current page and hands it to the output sinks.
  void RepEndOfPage(bool new_page);
  // Reports progress; true asks the module to stop.
  bool RepShowProgress(int current, int total);

 private:
  TnrwReport* report_;
};

// The class reference of a report class: answers the version without an
// instance and creates instances through the virtual constructor.
class NRW_EXPORT TnrwBaseDllClass {
 public:
  virtual ~TnrwBaseDllClass();
  virtual const char* ClassName() const = 0;
  virtual std::string Versao() const = 0;
  // Creates an instance on report. The caller owns the result.
  virtual std::unique_ptr<TnrwBaseDll> Create(TnrwReport* report) const = 0;
};

// True when p is the address of a live TnrwReport. Never dereferences p: the
// platform keeps the set of live report objects.
NRW_EXPORT bool IsLiveReport(const void* p);

// Exports of a report module (C linkage).
using ImprimirFn = void (*)(void* report);
using ClassDllFn = const TnrwBaseDllClass* (*)();

}  // namespace nrw

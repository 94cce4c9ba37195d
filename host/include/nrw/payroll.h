// Payroll services: absences, days of right, twelfths, event references.
//
// The rules (Brazilian labour law, CLT arts. 130-133, and payroll practice)
// are documented with the implementation in platform/payroll/. Every service
// reads the run's default database connection and raises on failure.
//
// The free functions and the two classes delegate to the installed
// PayrollRules; a test may install its own rules to force a value
// (SetPayrollRules) and put the standard ones back with nullptr.
#pragma once

#include <memory>
#include <string>

#include "nrw/datetime.h"
#include "nrw/export.h"
#include "nrw/variant.h"

namespace nrw {

class TObject;

class NRW_EXPORT PayrollRules {
 public:
  virtual ~PayrollRules();

  // Absences of an employee contract in [start, end], from the absences
  // table (see platform/payroll/absences.h for o1..o5).
  virtual void DiasAfastamento(int company, int contract, TDateTime start,
                               TDateTime end, bool flag, TDateTime date,
                               int& o1, int& o2, int& o3, int& o4, int& o5);
  // Days of right for an absence count: r1 days per twelfth at full right
  // (2.5), r2 full right (30), r3 days of right by the CLT art. 130 table.
  virtual void DiasDirFerias(int company, int contract, int absences,
                             TDateTime start, double& r1, int& r2, int& r3);
  // Twelfths of the accrual period [start, end].
  virtual int CalcularAvosFerias(TDateTime start, TDateTime end,
                                 int contr_per_aquis, int dias_avo_ferias,
                                 int company, int contract, bool proportional,
                                 int absences, int leave_days, bool limit12,
                                 int reserved);
  // 1 when the hours-to-days sheet and salary kind ask for references in days.
  virtual int PegarFolhaHoraDia(int sheet_kind, int salary_kind);
  // The reference in the event's display mask (events table).
  virtual std::string GetReferEventEx(int company, int contract, int event,
                                      double reference, bool with_mask);
  // The reference converted from hours to days with the employee's daily
  // hours; the arguments are those of TnHorasParaDia::GetReferEventMask.
  virtual std::string GetReferEventMask(
      const std::string& companies, const std::string& contracts,
      TDateTime date, int company, int contract, int event, TDateTime period_end,
      int procedure, int cash_break_kind, double reference,
      const std::string& structure, const std::string& reference_1,
      const std::string& kind, const std::string& hours_cent, TObject* owner,
      bool b1, bool b2, bool b3, double d1, double d2, bool b4);
};

// The installed rules (the standard ones unless a test replaced them).
NRW_EXPORT PayrollRules& GetPayrollRules();
// Installs rules (nullptr: the standard rules). The platform owns them.
NRW_EXPORT void SetPayrollRules(std::unique_ptr<PayrollRules> rules);

NRW_EXPORT void DiasAfastamento(int company, int contract, TDateTime start,
                                TDateTime end, bool flag, TDateTime date,
                                int& o1, int& o2, int& o3, int& o4, int& o5);
NRW_EXPORT void DiasDirFerias(int company, int contract, int absences,
                              TDateTime start, double& r1, int& r2, int& r3);
NRW_EXPORT int CalcularAvosFerias(TDateTime start, TDateTime end,
                                  int contr_per_aquis, int dias_avo_ferias,
                                  int company, int contract, bool proportional,
                                  int absences, int leave_days, bool limit12,
                                  int reserved);
NRW_EXPORT int PegarFolhaHoraDia(int sheet_kind, int salary_kind);

// The event reference-mask object.
class NRW_EXPORT TzylOMascEvento {
 public:
  TzylOMascEvento();
  ~TzylOMascEvento();
  std::string GetReferEventEx(int company, int contract, int event,
                              double reference, bool with_mask);
  // Number of live objects (for tests of ownership).
  static int LiveCount();

 private:
  struct Cache;  // the event masks this object has read
  std::unique_ptr<Cache> cache_;
};

// The hours-to-days converter of one print.
class NRW_EXPORT TnHorasParaDia {
 public:
  TnHorasParaDia(const std::string& companies, const std::string& contracts,
                 TDateTime date);
  ~TnHorasParaDia();
  std::string GetReferEventMask(int company, int contract, int event,
                                TDateTime period_end, int procedure,
                                int cash_break_kind, double reference,
                                const std::string& structure,
                                const std::string& reference_1,
                                const std::string& kind,
                                const std::string& hours_cent, TObject* owner,
                                bool b1, bool b2, bool b3, double d1, double d2,
                                bool b4);
  static int LiveCount();

 private:
  struct Cache;  // the event masks and daily hours this converter has read
  std::string companies_;
  std::string contracts_;
  TDateTime date_;
  std::unique_ptr<Cache> cache_;
};

}  // namespace nrw

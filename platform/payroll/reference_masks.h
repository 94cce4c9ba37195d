// Reference texts of event lines: the event's display mask, and hours
// converted to days.
//
// Display mask of an event (EVENTO.MASCARAREFER):
//   1 hours       "hh:mm" (at least two digits of hours): 8.5 -> "08:30",
//                 125.75 -> "125:45". The reference is in hundredths of an
//                 hour unless the event's HORACENT is 'N', when it is written
//                 hours.minutes (8.30 -> "08:30").
//   2 days        two decimals: 30 -> "30,00"
//   3 percentage  two decimals and "%": 50 -> "50,00%"
//   other         plain decimal, two decimals: 1.5 -> "1,50"
// An event missing from EVENTO, or a call with with_mask false, gives the
// plain decimal. Decimals round half away from zero and use the locale's
// decimal separator; a negative reference keeps its sign ("-08:30").
//
// PegarFolhaHoraDia(sheet kind, salary kind), the employee's hours-to-days
// sheet (FUNCCONTR.FOLHAHORADIA) and salary kind (TIPOSALARIO):
//   1  the sheet asks for days (1) and the salary is hourly (2): references
//      in hours are shown converted to days;
//   2  the sheet asks for days but the salary is of another kind (monthly,
//      daily, ...): its references already are in the unit of the salary
//      and keep the event's mask;
//   0  the sheet keeps hours (any other sheet kind).
//
// Hours to days (GetReferEventMask): for an event whose mask is hours (1),
// the reference in hours (hundredths, or hours.minutes when the hours_cent
// argument is "N") divided by the employee's daily hours, HORASMES / 30 of
// FUNCCONTR (220 monthly hours, the 44-hour week, when the contract has
// none), as two decimals: 15 h with 220 monthly hours -> "2,05". Any other
// event, or a conversion kind other than "1", keeps the event's own mask
// (GetReferEventEx). The other arguments (period end, procedure, cash-break
// kind, structure code, second reference, owner and the flags) are those of
// the host's signature; the standard rule does not need them.
//
// Caches: a TzylOMascEvento reads the masks of all events once and keeps
// them (EventMaskCache); a TnHorasParaDia keeps the masks and the daily
// hours of the contracts it was created for (DailyHoursCache, its companies
// and contracts interval texts). Each cache is the object's own, lives as
// long as it does and is read afresh once the default connection changed
// (platform/sql/connection_generation.h). Without an object (the free
// functions, the PayrollRules base class) every call reads the database.
// The caches serve the standard rules only: rules a test installed
// (SetPayrollRules) answer every call of the objects themselves.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "nrw/datetime.h"

namespace nrw::payroll {

enum ReferenceMask {
  kMaskHours = 1,
  kMaskDays = 2,
  kMaskPercentage = 3,
  kMaskDecimal = 4,
};

inline constexpr double kHorasMesPadrao = 220.0;

// The texts the caches and lookups run (the host's check of a database runs
// the same ones): every event's mask; one contract's monthly hours; the
// monthly hours of contracts, the converter's filter appended.
inline constexpr const char* kEventMasksSql =
    "SELECT CODIGOEVENTO, MASCARAREFER, HORACENT FROM EVENTO";
inline constexpr const char* kContractHoursSql =
    "SELECT HORASMES FROM FUNCCONTR"
    " WHERE CODIGOEMPRESA = :CodigoEmpresa AND CODIGOFUNCCONTR = :CodigoFuncContr";
inline constexpr const char* kContractsHoursSql =
    "SELECT CODIGOEMPRESA, CODIGOFUNCCONTR, HORASMES FROM FUNCCONTR WHERE 1 = 1";

struct EventMask {
  int mask = kMaskDecimal;
  bool centesimal = true;  // HORACENT 'S' (or empty)
};

// Two decimals, half away from zero, the locale's decimal separator.
std::string FormatDecimal2(double value);
// "hh:mm" of an hours value, hundredths of an hour or hours.minutes.
std::string FormatHours(double hours, bool centesimal);
// Hundredths of an hour of an hours value written hours.minutes.
double SexagesimalToCentesimal(double hours);
// The reference in a mask.
std::string FormatReference(const EventMask& mask, double reference);

int FolhaHoraDiaRule(int sheet_kind, int salary_kind);

// The event's mask, read from the database.
EventMask LookupEventMask(int event);
// The employee's daily hours (HORASMES / 30), read from the database.
double LookupDailyHours(int company, int contract);

// The masks of all events, read on first use and again once the default
// connection changed.
class EventMaskCache {
 public:
  EventMask Get(int event);

 private:
  uint64_t generation_ = 0;
  bool loaded_ = false;
  std::unordered_map<int, EventMask> events_;
};

// The daily hours of the contracts of a converter: those its interval texts
// select are read together on first use, any other contract when it is
// asked for; all again once the default connection changed. Interval texts
// that do not parse raise a ConvertError naming the text on first use.
class DailyHoursCache {
 public:
  DailyHoursCache(std::string companies, std::string contracts);
  double Get(int company, int contract);

 private:
  void Load(uint64_t generation);

  std::string companies_, contracts_;
  uint64_t generation_ = 0;
  bool loaded_ = false;
  std::unordered_map<int64_t, double> daily_hours_;
};

// The reference texts of the standard rules. masks and hours are the caches
// of the object asking; nullptr reads the database for this call.
std::string ReferenceInMask(EventMaskCache* masks, int event, double reference,
                            bool with_mask);
std::string ReferenceInDays(EventMaskCache* masks, DailyHoursCache* hours, int company,
                            int contract, int event, double reference,
                            const std::string& kind, const std::string& hours_cent);

}  // namespace nrw::payroll

// The standard payroll rules (the PayrollRules base class), the installed
// rules, the free functions and the two reference objects of nrw/payroll.h.
// The rules themselves are documented in absences.h, entitlement.h and
// reference_masks.h.
//
// The two objects keep their own caches (reference_masks.h) and answer
// through them while the standard rules are installed; rules a test
// installed answer each of their calls instead.
#include "nrw/payroll.h"

#include <atomic>
#include <cmath>
#include <utility>

#include "platform/payroll/absences.h"
#include "platform/payroll/entitlement.h"
#include "platform/payroll/reference_masks.h"

namespace nrw {
namespace {

// The holder is a local static, so it exists from its first use, whatever the order in which other
// globals are built. A null pointer is the normal state and means that the standard rules apply.
// Access takes no lock here.
std::unique_ptr<PayrollRules>& InstalledRules() {
  static std::unique_ptr<PayrollRules> rules;
  return rules;
}

bool StandardRulesInstalled() { return InstalledRules() == nullptr; }

// Counts of the live objects of the two classes below, changed by their constructors and
// destructors and read by LiveCount. They are atomic, so objects may come and go on different
// threads without losing a count.
std::atomic<int> g_mask_objects{0};
std::atomic<int> g_hours_objects{0};

}  // namespace

PayrollRules::~PayrollRules() = default;

void PayrollRules::DiasAfastamento(int company, int contract, TDateTime start,
                                   TDateTime end, bool flag, TDateTime date, int& o1,
                                   int& o2, int& o3, int& o4, int& o5) {
  // The cut-off can only shorten the range; a date on or after end leaves it as it was. If it
  // falls before start, the range becomes inverted and the test below catches it.
  if (flag && date < end) end = date;
  payroll::AbsenceDays days;
  // Compares whole days, as the counting does, so a start at 18:00 and an end at 08:00 of the same
  // day still make a range of one day. An inverted range skips the query and leaves every count at
  // zero.
  if (std::floor(end.value) >= std::floor(start.value)) {
    days = payroll::CountAbsenceDays(payroll::LoadAbsences(company, contract, start, end),
                                     start, end);
  }
  // All five outputs are assigned on every normal return, so callers need not clear them first. If
  // the load throws, none of them has been touched.
  o1 = days.leave;
  o2 = days.twelfths;
  o3 = days.sick;
  o4 = days.accident;
  o5 = days.absences;
}

void PayrollRules::DiasDirFerias(int /*company*/, int /*contract*/, int absences,
                                 TDateTime /*start*/, double& r1, int& r2, int& r3) {
  // The first two results are constants; only r3 depends on the absences. With 10 absences r3 is
  // 24, and 12 twelfths then give 12 x 24 x 2.5 / 30 = 24 days.
  r1 = payroll::kDiasPorAvo;
  r2 = payroll::kDireitoIntegral;
  r3 = payroll::DiasDireitoArt130(absences);
}

int PayrollRules::CalcularAvosFerias(TDateTime start, TDateTime end, int contr_per_aquis,
                                     int dias_avo_ferias, int /*company*/,
                                     int /*contract*/, bool proportional,
                                     int /*absences*/, int leave_days, bool limit12,
                                     int /*reserved*/) {
  return payroll::CountTwelfths(start, end, contr_per_aquis, dias_avo_ferias,
                                proportional, leave_days, limit12);
}

int PayrollRules::PegarFolhaHoraDia(int sheet_kind, int salary_kind) {
  return payroll::FolhaHoraDiaRule(sheet_kind, salary_kind);
}

std::string PayrollRules::GetReferEventEx(int /*company*/, int /*contract*/, int event,
                                          double reference, bool with_mask) {
  // The null cache makes this a single-event lookup on every masked call, because the base rules
  // keep no state between calls. TzylOMascEvento passes its own cache to the same function
  // instead.
  return payroll::ReferenceInMask(nullptr, event, reference, with_mask);
}

std::string PayrollRules::GetReferEventMask(
    const std::string& /*companies*/, const std::string& /*contracts*/, TDateTime /*date*/,
    int company, int contract, int event, TDateTime /*period_end*/, int /*procedure*/,
    int /*cash_break_kind*/, double reference, const std::string& /*structure*/,
    const std::string& /*reference_1*/, const std::string& kind,
    const std::string& hours_cent, TObject* /*owner*/, bool /*b1*/, bool /*b2*/,
    bool /*b3*/, double /*d1*/, double /*d2*/, bool /*b4*/) {
  // Both caches are null, so the mask and, where a conversion needs them, the contract's hours are
  // queried afresh. The company and contract lists play no part here: they only set what a
  // DailyHoursCache preloads.
  return payroll::ReferenceInDays(nullptr, nullptr, company, contract, event, reference, kind,
                                  hours_cent);
}

// Returns the installed rules, or one shared standard object that lives until the program ends. A
// reference to installed rules is valid only until the next SetPayrollRules, so fetch it for each
// call rather than keeping it.
PayrollRules& GetPayrollRules() {
  static PayrollRules standard;
  auto& installed = InstalledRules();
  return installed ? *installed : standard;
}

void SetPayrollRules(std::unique_ptr<PayrollRules> rules) {
  // The previous rules are destroyed by this assignment. Passing null brings back the standard
  // rules and, with them, the cached path of the two reference objects.
  InstalledRules() = std::move(rules);
}

void DiasAfastamento(int company, int contract, TDateTime start, TDateTime end, bool flag,
                     TDateTime date, int& o1, int& o2, int& o3, int& o4, int& o5) {
  // Like the other free functions here, this asks for the current rules on each call, so a
  // replacement takes effect from the next call on.
  GetPayrollRules().DiasAfastamento(company, contract, start, end, flag, date, o1, o2, o3,
                                    o4, o5);
}

void DiasDirFerias(int company, int contract, int absences, TDateTime start, double& r1,
                   int& r2, int& r3) {
  GetPayrollRules().DiasDirFerias(company, contract, absences, start, r1, r2, r3);
}

int CalcularAvosFerias(TDateTime start, TDateTime end, int contr_per_aquis,
                       int dias_avo_ferias, int company, int contract, bool proportional,
                       int absences, int leave_days, bool limit12, int reserved) {
  return GetPayrollRules().CalcularAvosFerias(start, end, contr_per_aquis, dias_avo_ferias,
                                              company, contract, proportional, absences,
                                              leave_days, limit12, reserved);
}

int PegarFolhaHoraDia(int sheet_kind, int salary_kind) {
  return GetPayrollRules().PegarFolhaHoraDia(sheet_kind, salary_kind);
}

// ------------------------------------------------------------ TzylOMascEvento

struct TzylOMascEvento::Cache {
  payroll::EventMaskCache masks;
};

// The count rises only after the cache has been created. If that allocation throws, the destructor
// does not run, and the count stays balanced.
TzylOMascEvento::TzylOMascEvento() : cache_(std::make_unique<Cache>()) { ++g_mask_objects; }
TzylOMascEvento::~TzylOMascEvento() { --g_mask_objects; }

std::string TzylOMascEvento::GetReferEventEx(int company, int contract, int event,
                                             double reference, bool with_mask) {
  // Tested on every call rather than at construction, so an existing object follows a change of
  // rules at once. Its cache is left alone meanwhile and is used again when the standard rules
  // return.
  if (!StandardRulesInstalled()) {
    return GetPayrollRules().GetReferEventEx(company, contract, event, reference, with_mask);
  }
  return payroll::ReferenceInMask(&cache_->masks, event, reference, with_mask);
}

int TzylOMascEvento::LiveCount() { return g_mask_objects; }

// ------------------------------------------------------------- TnHorasParaDia

struct TnHorasParaDia::Cache {
  // The lists are only stored at this point. They are turned into a filter at the first lookup of
  // daily hours, so a malformed list raises its error there and not when the object is built.
  Cache(const std::string& companies, const std::string& contracts)
      : hours(companies, contracts) {}
  payroll::EventMaskCache masks;
  payroll::DailyHoursCache hours;
};

TnHorasParaDia::TnHorasParaDia(const std::string& companies, const std::string& contracts,
                               TDateTime date)
    : companies_(companies),
      contracts_(contracts),
      date_(date),
      cache_(std::make_unique<Cache>(companies, contracts)) {
  ++g_hours_objects;
}

TnHorasParaDia::~TnHorasParaDia() { --g_hours_objects; }

std::string TnHorasParaDia::GetReferEventMask(
    int company, int contract, int event, TDateTime period_end, int procedure,
    int cash_break_kind, double reference, const std::string& structure,
    const std::string& reference_1, const std::string& kind, const std::string& hours_cent,
    TObject* owner, bool b1, bool b2, bool b3, double d1, double d2, bool b4) {
  if (!StandardRulesInstalled()) {
    // Installed rules have no access to this object's state, so the lists and the date given at
    // construction are put in front of the call's own arguments.
    return GetPayrollRules().GetReferEventMask(
        companies_, contracts_, date_, company, contract, event, period_end, procedure,
        cash_break_kind, reference, structure, reference_1, kind, hours_cent, owner, b1, b2,
        b3, d1, d2, b4);
  }
  // The hours cache is consulted only when a reference in hours has to become days; for other
  // references the contracts are never loaded.
  return payroll::ReferenceInDays(&cache_->masks, &cache_->hours, company, contract, event,
                                  reference, kind, hours_cent);
}

int TnHorasParaDia::LiveCount() { return g_hours_objects; }

}  // namespace nrw

/*
 * Turns the numeric reference of a payroll event into text, either in the event's own mask or, for
 * hours, as a number of days. ReferenceInMask and ReferenceInDays are the entry points: they find
 * the mask, convert if needed and hand the number to the formatters. Given a cache they read
 * through it; given null they run a single-row query. Both caches load in bulk at first use and
 * reload when the generation of the default connection changes.
 */
#include "platform/payroll/reference_masks.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

#include "nrw/exception.h"
#include "nrw/format_settings.h"
#include "nrw/messages.h"
#include "platform/payroll/owned_query.h"
#include "platform/sql/connection_generation.h"
#include "platform/sql/database.h"

namespace nrw::payroll {
namespace {

// Half away from zero at `scale` units, tolerant of the binary error of
// values such as 1.005.
long long RoundScaled(double value, double scale) {
  double scaled = value * scale;
  // In binary, 1.005 x 100 comes out just below 100.5 and would round to 100; the small nudge away
  // from zero makes it 101. copysign keeps negative values symmetric.
  return static_cast<long long>(std::llround(scaled + std::copysign(1e-7, scaled)));
}

// Only N, in either case and with blanks around it, means hours.minutes. Any other text, blank
// included, is taken as centesimal.
bool IsSexagesimalFlag(const std::string& text) {
  std::string t = Trim(text);
  return t == "N" || t == "n";
}

int64_t ContractKey(int company, int contract) {
  // The contract passes through uint32_t so that a negative number is not sign-extended over the
  // company in the upper half.
  return (static_cast<int64_t>(company) << 32) | static_cast<uint32_t>(contract);
}

EventMask MaskOfRow(TField& mask, TField& cent) {
  EventMask m;
  m.mask = mask.IsNull() ? kMaskDecimal : mask.AsInteger();
  m.centesimal = !IsSexagesimalFlag(cent.AsString());
  return m;
}

double DailyHoursOf(TField& horas_mes) {
  double monthly = horas_mes.IsNull() ? 0.0 : horas_mes.AsFloat();
  // Written as a negation so that NaN falls back to the standard hours along with null, zero and
  // negative values. This keeps such values out of the divisor in ReferenceInDays.
  if (!(monthly > 0.0)) monthly = kHorasMesPadrao;
  return monthly / 30.0;
}

}  // namespace

namespace {

// The decimal digits of a, at least width of them (zeros in front).
void AppendDigits(std::string& out, unsigned long long a, size_t width) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, a).ptr;
  const size_t n = static_cast<size_t>(end - digits);
  if (n < width) out.append(width - n, '0');
  out.append(digits, n);
}

}  // namespace

std::string FormatDecimal2(double value) {
  // The sign is taken after rounding, so -0.001 prints as zero without a minus.
  long long cents = RoundScaled(value, 100.0);
  bool negative = cents < 0;
  // Negates in unsigned arithmetic, since the lowest signed value has no positive counterpart.
  unsigned long long a = negative ? -static_cast<unsigned long long>(cents)
                                  : static_cast<unsigned long long>(cents);
  std::string out;
  if (negative) out += '-';
  AppendDigits(out, a / 100, 1);
  out += GetFormatSettings().decimal_separator;
  AppendDigits(out, a % 100, 2);
  return out;
}

double SexagesimalToCentesimal(double hours) {
  // hours.minutes: the whole part is hours, the two decimals minutes.
  long long hundredths = RoundScaled(std::fabs(hours), 100.0);
  // 7.30 becomes 730 hundredths, then 7 + 30/60 = 7.5 hours. Minutes of 60 or more carry over:
  // 1.75 gives 2.25.
  double value = static_cast<double>(hundredths / 100) + static_cast<double>(hundredths % 100) / 60.0;
  return hours < 0 ? -value : value;
}

std::string FormatHours(double hours, bool centesimal) {
  double cent = centesimal ? hours : SexagesimalToCentesimal(hours);
  // Rounding the total in minutes lets a carry reach the hours: 1.999 centesimal hours are 119.94
  // minutes, printed as 02:00 and not 01:60.
  long long minutes = RoundScaled(cent, 60.0);
  bool negative = minutes < 0;
  unsigned long long a = negative ? -static_cast<unsigned long long>(minutes)
                                  : static_cast<unsigned long long>(minutes);
  std::string out;
  if (negative) out += '-';
  AppendDigits(out, a / 60, 2);
  out += ':';
  AppendDigits(out, a % 60, 2);
  return out;
}

std::string FormatReference(const EventMask& mask, double reference) {
  switch (mask.mask) {
    case kMaskHours:
      return FormatHours(reference, mask.centesimal);
    case kMaskDays:
      return FormatDecimal2(reference);
    case kMaskPercentage:
      return FormatDecimal2(reference) + "%";
    default:
      return FormatDecimal2(reference);
  }
}

int FolhaHoraDiaRule(int sheet_kind, int salary_kind) {
  if (sheet_kind != 1) return 0;
  return salary_kind == 2 ? 1 : 2;
}

EventMask LookupEventMask(int event) {
  OwnedQuery q("SELECT MASCARAREFER, HORACENT FROM EVENTO WHERE CODIGOEVENTO = :CodigoEvento",
               {event}, "EVENTO mask");
  if (q->IsEmpty()) return EventMask{};
  return MaskOfRow(q->FieldByName("MASCARAREFER"), q->FieldByName("HORACENT"));
}

double LookupDailyHours(int company, int contract) {
  OwnedQuery q(kContractHoursSql, {company, contract}, "FUNCCONTR hours");
  if (q->IsEmpty()) return kHorasMesPadrao / 30.0;
  return DailyHoursOf(q->FieldByName("HORASMES"));
}

// ------------------------------------------------------------ EventMaskCache

EventMask EventMaskCache::Get(int event) {
  // Read before the query, so if the connection changes during the load, the older number is
  // stored and the next call loads again.
  const uint64_t generation = DefaultConnectionGeneration();
  if (!loaded_ || generation_ != generation) {
    // Cleared first so that a load that throws halfway is retried by the next call instead of
    // serving a partial map.
    loaded_ = false;
    events_.clear();
    OwnedQuery q(kEventMasksSql, {}, "EVENTO masks");
    TField& code = q->FieldByName("CODIGOEVENTO");
    TField& mask = q->FieldByName("MASCARAREFER");
    TField& cent = q->FieldByName("HORACENT");
    for (q->First(); !q->Eof(); q->Next()) events_[code.AsInteger()] = MaskOfRow(mask, cent);
    generation_ = generation;
    loaded_ = true;
  }
  const auto it = events_.find(event);
  // An event missing from the map gets the default mask without a query of its own, so one added
  // after the load is not seen until the generation changes.
  return it == events_.end() ? EventMask{} : it->second;
}

// ----------------------------------------------------------- DailyHoursCache

DailyHoursCache::DailyHoursCache(std::string companies, std::string contracts)
    : companies_(std::move(companies)), contracts_(std::move(contracts)) {}

void DailyHoursCache::Load(uint64_t generation) {
  loaded_ = false;
  daily_hours_.clear();
  const TnpqTypeInclusionExVs include{TnpqTypeInclusionExV::tieInclude};
  std::string filter;
  for (const auto& [column, text, what] :
       {std::tuple{"CODIGOEMPRESA", &companies_, N_("Hours-to-days converter, companies: %1")},
        std::tuple{"CODIGOFUNCCONTR", &contracts_, N_("Hours-to-days converter, contracts: %1")}}) {
    try {
      // Each list adds its condition to the end of the base query, which must therefore be able to
      // take more conditions there. A bad list is reported under the name of the list it came
      // from.
      filter += FilterInterval({column}, *text, include, true, 0);
    } catch (const ConvertError& e) {
      throw ConvertError(nrw::Tr(what, e.what()));
    }
  }
  OwnedQuery q(kContractsHoursSql + filter, {}, "FUNCCONTR hours");
  TField& emp = q->FieldByName("CODIGOEMPRESA");
  TField& func = q->FieldByName("CODIGOFUNCCONTR");
  TField& horas = q->FieldByName("HORASMES");
  for (q->First(); !q->Eof(); q->Next()) {
    daily_hours_[ContractKey(emp.AsInteger(), func.AsInteger())] = DailyHoursOf(horas);
  }
  generation_ = generation;
  loaded_ = true;
}

double DailyHoursCache::Get(int company, int contract) {
  const uint64_t generation = DefaultConnectionGeneration();
  if (!loaded_ || generation_ != generation) Load(generation);
  const int64_t key = ContractKey(company, contract);
  const auto it = daily_hours_.find(key);
  if (it != daily_hours_.end()) return it->second;
  // Contracts outside the preloaded lists are fetched one by one and remembered. That includes the
  // standard hours given for a contract with no row, so it costs one query per generation.
  const double daily = LookupDailyHours(company, contract);
  daily_hours_[key] = daily;
  return daily;
}

// ------------------------------------------------------- the reference texts

std::string ReferenceInMask(EventMaskCache* masks, int event, double reference,
                            bool with_mask) {
  // Without the mask no event is looked up, so this path needs no database.
  if (!with_mask) return FormatDecimal2(reference);
  return FormatReference(masks ? masks->Get(event) : LookupEventMask(event), reference);
}

std::string ReferenceInDays(EventMaskCache* masks, DailyHoursCache* hours, int company,
                            int contract, int event, double reference,
                            const std::string& kind, const std::string& hours_cent) {
  const EventMask mask = masks ? masks->Get(event) : LookupEventMask(event);
  if (mask.mask != kMaskHours || Trim(kind) != "1") return FormatReference(mask, reference);
  // The hours_cent argument decides here, not the event's own flag. With N and 220 monthly hours,
  // 14.40 is 14.667 hours; divided by 7.333 a day, that gives 2 days.
  const double in_hours =
      IsSexagesimalFlag(hours_cent) ? SexagesimalToCentesimal(reference) : reference;
  const double daily = hours ? hours->Get(company, contract) : LookupDailyHours(company, contract);
  return FormatDecimal2(in_hours / daily);
}

}  // namespace nrw::payroll

#include "platform/payroll/reference_masks.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "nrw/exception.h"
#include "nrw/format_settings.h"
#include "platform/payroll/owned_query.h"
#include "platform/sql/connection_generation.h"
#include "platform/sql/database.h"

namespace nrw::payroll {
namespace {

// Half away from zero at `scale` units, tolerant of the binary error of
// values such as 1.005.
long long RoundScaled(double value, double scale) {
  double scaled = value * scale;
  return static_cast<long long>(std::llround(scaled + std::copysign(1e-7, scaled)));
}

bool IsSexagesimalFlag(const std::string& text) {
  std::string t = Trim(text);
  return t == "N" || t == "n";
}

// The caches belong to the connection generation they were read in
// (platform/sql/connection_generation.h): a connection that replaced the
// one they came from, even at the same address, is read afresh.
struct MaskCache {
  uint64_t generation = 0;
  bool loaded = false;
  std::unordered_map<int, EventMask> events;
};

struct HoursCache {
  uint64_t generation = 0;
  std::string companies, contracts;
  bool loaded = false;
  std::unordered_map<int64_t, double> daily_hours;
};

int g_mask_objects = 0;
int g_hours_objects = 0;

MaskCache& Masks() {
  static MaskCache cache;
  return cache;
}

HoursCache& Hours() {
  static HoursCache cache;
  return cache;
}

int64_t ContractKey(int company, int contract) {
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
  if (!(monthly > 0.0)) monthly = kHorasMesPadrao;
  return monthly / 30.0;
}

double QueryDailyHours(int company, int contract) {
  OwnedQuery q(
      "SELECT HORASMES FROM FUNCCONTR"
      " WHERE CODIGOEMPRESA = :CodigoEmpresa AND CODIGOFUNCCONTR = :CodigoFuncContr",
      {company, contract}, "FUNCCONTR hours");
  if (q->IsEmpty()) return kHorasMesPadrao / 30.0;
  return DailyHoursOf(q->FieldByName("HORASMES"));
}

}  // namespace

std::string FormatDecimal2(double value) {
  long long cents = RoundScaled(value, 100.0);
  bool negative = cents < 0;
  unsigned long long a = negative ? -static_cast<unsigned long long>(cents)
                                  : static_cast<unsigned long long>(cents);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu%c%02llu", negative ? "-" : "", a / 100,
                GetFormatSettings().decimal_separator, a % 100);
  return buf;
}

double SexagesimalToCentesimal(double hours) {
  // hours.minutes: the whole part is hours, the two decimals minutes.
  long long hundredths = RoundScaled(std::fabs(hours), 100.0);
  double value = static_cast<double>(hundredths / 100) + static_cast<double>(hundredths % 100) / 60.0;
  return hours < 0 ? -value : value;
}

std::string FormatHours(double hours, bool centesimal) {
  double cent = centesimal ? hours : SexagesimalToCentesimal(hours);
  long long minutes = RoundScaled(cent, 60.0);
  bool negative = minutes < 0;
  unsigned long long a = negative ? -static_cast<unsigned long long>(minutes)
                                  : static_cast<unsigned long long>(minutes);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%02llu:%02llu", negative ? "-" : "", a / 60, a % 60);
  return buf;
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
  if (g_mask_objects == 0) {
    OwnedQuery q(
        "SELECT MASCARAREFER, HORACENT FROM EVENTO WHERE CODIGOEVENTO = :CodigoEvento",
        {event}, "EVENTO mask");
    if (q->IsEmpty()) return EventMask{};
    return MaskOfRow(q->FieldByName("MASCARAREFER"), q->FieldByName("HORACENT"));
  }
  MaskCache& cache = Masks();
  const uint64_t generation = DefaultConnectionGeneration();
  if (!cache.loaded || cache.generation != generation) {
    cache.events.clear();
    OwnedQuery q("SELECT CODIGOEVENTO, MASCARAREFER, HORACENT FROM EVENTO", {},
                 "EVENTO masks");
    TField& code = q->FieldByName("CODIGOEVENTO");
    TField& mask = q->FieldByName("MASCARAREFER");
    TField& cent = q->FieldByName("HORACENT");
    for (q->First(); !q->Eof(); q->Next()) {
      cache.events[code.AsInteger()] = MaskOfRow(mask, cent);
    }
    cache.generation = generation;
    cache.loaded = true;
  }
  auto it = cache.events.find(event);
  return it == cache.events.end() ? EventMask{} : it->second;
}

double LookupDailyHours(const std::string& companies, const std::string& contracts,
                        int company, int contract) {
  if (g_hours_objects == 0) return QueryDailyHours(company, contract);
  HoursCache& cache = Hours();
  const uint64_t generation = DefaultConnectionGeneration();
  if (!cache.loaded || cache.generation != generation || cache.companies != companies ||
      cache.contracts != contracts) {
    cache.daily_hours.clear();
    cache.generation = generation;
    cache.companies = companies;
    cache.contracts = contracts;
    cache.loaded = true;
    std::string filter;
    try {
      const TnpqTypeInclusionExVs include{TnpqTypeInclusionExV::tieInclude};
      filter = FilterInterval({"CODIGOEMPRESA"}, companies, include, true, 0) +
               FilterInterval({"CODIGOFUNCCONTR"}, contracts, include, true, 0);
    } catch (const ConvertError&) {
      filter = " and 1 = 0";  // texts that do not parse: look contracts up one by one
    }
    OwnedQuery q("SELECT CODIGOEMPRESA, CODIGOFUNCCONTR, HORASMES FROM FUNCCONTR WHERE 1 = 1" +
                     filter,
                 {}, "FUNCCONTR hours");
    TField& emp = q->FieldByName("CODIGOEMPRESA");
    TField& func = q->FieldByName("CODIGOFUNCCONTR");
    TField& horas = q->FieldByName("HORASMES");
    for (q->First(); !q->Eof(); q->Next()) {
      cache.daily_hours[ContractKey(emp.AsInteger(), func.AsInteger())] = DailyHoursOf(horas);
    }
  }
  const int64_t key = ContractKey(company, contract);
  auto it = cache.daily_hours.find(key);
  if (it != cache.daily_hours.end()) return it->second;
  double daily = QueryDailyHours(company, contract);
  cache.daily_hours[key] = daily;
  return daily;
}

void MaskObjectCreated() { ++g_mask_objects; }
void MaskObjectFreed() {
  if (--g_mask_objects == 0) Masks() = MaskCache{};
}
void HoursObjectCreated() { ++g_hours_objects; }
void HoursObjectFreed() {
  if (--g_hours_objects == 0) Hours() = HoursCache{};
}
int MaskObjectCount() { return g_mask_objects; }
int HoursObjectCount() { return g_hours_objects; }

}  // namespace nrw::payroll

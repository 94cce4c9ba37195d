#include "platform/payroll/absences.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/payroll/owned_query.h"

namespace nrw::payroll {
namespace {

long DayNumber(TDateTime d) { return static_cast<long>(std::floor(d.value)); }

// Days covered by the union of the inclusive intervals.
int UnionDays(std::vector<std::pair<long, long>> spans) {
  std::sort(spans.begin(), spans.end());
  long total = 0;
  long cur_start = 0, cur_end = -1;
  bool open = false;
  for (const auto& [a, b] : spans) {
    if (open && a <= cur_end + 1) {
      cur_end = std::max(cur_end, b);
      continue;
    }
    if (open) total += cur_end - cur_start + 1;
    cur_start = a;
    cur_end = b;
    open = true;
  }
  if (open) total += cur_end - cur_start + 1;
  return static_cast<int>(total);
}

}  // namespace

AbsenceDays CountAbsenceDays(const std::vector<AbsenceRecord>& records,
                             TDateTime start, TDateTime end) {
  const long first = DayNumber(start);
  const long last = DayNumber(end);
  std::vector<std::pair<long, long>> leave, twelfths, sick, accident, absences;
  for (const AbsenceRecord& r : records) {
    long a = std::max(first, DayNumber(r.start));
    long b = std::min(last, r.end ? DayNumber(*r.end) : last);
    if (a > b) continue;
    if (r.kind != kFaltaInjustificada) leave.emplace_back(a, b);
    if (r.effect == kReduzAvos) twelfths.emplace_back(a, b);
    if (r.kind == kAuxilioDoenca) sick.emplace_back(a, b);
    if (r.kind == kAcidenteTrabalho) accident.emplace_back(a, b);
    if (r.effect == kContaFalta) absences.emplace_back(a, b);
  }
  AbsenceDays out;
  out.leave = UnionDays(std::move(leave));
  out.twelfths = UnionDays(std::move(twelfths));
  out.sick = UnionDays(std::move(sick));
  out.accident = UnionDays(std::move(accident));
  out.absences = UnionDays(std::move(absences));
  return out;
}

std::vector<AbsenceRecord> LoadAbsences(int company, int contract,
                                        TDateTime start, TDateTime end) {
  static const char* const kSql =
      "SELECT DATAINICIO, DATAFIM, TIPOAFAST, CONTAFERIAS"
      "  FROM AFASTAMENTO"
      " WHERE CODIGOEMPRESA = :CodigoEmpresa"
      "   AND CODIGOFUNCCONTR = :CodigoFuncContr"
      "   AND DATAINICIO <= :Fim"
      "   AND (DATAFIM IS NULL OR DATAFIM >= :Inicio)"
      " ORDER BY DATAINICIO";
  OwnedQuery q(kSql, {company, contract, DateOf(end), DateOf(start)},
               "AFASTAMENTO");
  std::vector<AbsenceRecord> records;
  TField& f_start = q->FieldByName("DATAINICIO");
  TField& f_end = q->FieldByName("DATAFIM");
  TField& f_kind = q->FieldByName("TIPOAFAST");
  TField& f_effect = q->FieldByName("CONTAFERIAS");
  for (q->First(); !q->Eof(); q->Next()) {
    AbsenceRecord r;
    r.start = f_start.AsDateTime();
    if (!f_end.IsNull()) r.end = f_end.AsDateTime();
    r.kind = f_kind.AsInteger();
    r.effect = f_effect.AsInteger();
    records.push_back(r);
  }
  return records;
}

}  // namespace nrw::payroll

#include "platform/payroll/absences.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/data/mem_data_set.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "platform/sql/session.h"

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

constexpr const char* kAbsenceLabel = "AFASTAMENTO";

// The absence query, prepared once per default connection of the print's
// session and run again for every contract (the report asks twice per
// receipt). Its result is
// reloaded in place while its columns keep the types the table declares
// (DATE, DATE, INTEGER, INTEGER): then a fresh run would type them the same
// way. Otherwise, or when a reload fails, the result is read afresh, as a
// data set of the data services would be. Messages name the statement
// "AFASTAMENTO", as the data services do.
struct AbsenceStatement {
  std::mutex mutex;
  // Kept by the session, which drops it with its connection: a statement
  // here is always one of the session's connection.
  std::unique_ptr<Statement> statement;
  std::unique_ptr<MemDataSet> data;

  MemDataSet& Run(const VariantArray& values) {
    if (!statement) {
      data.reset();
      Connection* connection = DefaultConnection();
      if (connection == nullptr)
        throw DatabaseError(nrw::Tr("Statement '%1': no database is open", kAbsenceLabel));
      std::unique_ptr<Statement> prepared = connection->Prepare(kAbsenceSql, kAbsenceLabel);
      if (!prepared->IsReadOnly())
        throw DatabaseError(
            nrw::Tr("Statement '%1' changes the database but was run read-only", kAbsenceLabel));
      statement = std::move(prepared);
    }
    statement->Bind(values);
    if (data && HasDeclaredTypes(*data)) {
      try {
        statement->Reload(*data, -1);
        return *data;
      } catch (const Exception&) {
        data.reset();
      }
    }
    data = statement->Execute(-1);
    data->First();
    return *data;
  }

  static bool HasDeclaredTypes(const MemDataSet& ds) {
    static constexpr FieldType kDeclared[] = {FieldType::DateTime, FieldType::DateTime,
                                              FieldType::Integer, FieldType::Integer};
    const std::vector<ColumnDef>& columns = ds.Columns();
    if (columns.size() != std::size(kDeclared)) return false;
    for (size_t i = 0; i < columns.size(); ++i)
      if (columns[i].type != kDeclared[i]) return false;
    return true;
  }
};

// The session's kept statement: it goes with the connection it was
// prepared on.
AbsenceStatement& AbsenceQuery() { return CurrentSqlSession().Kept<AbsenceStatement>(); }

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
  AbsenceStatement& query = AbsenceQuery();
  std::lock_guard lock(query.mutex);
  MemDataSet& q = query.Run({company, contract, DateOf(end), DateOf(start)});
  std::vector<AbsenceRecord> records;
  TField& f_start = q.FieldByName("DATAINICIO");
  TField& f_end = q.FieldByName("DATAFIM");
  TField& f_kind = q.FieldByName("TIPOAFAST");
  TField& f_effect = q.FieldByName("CONTAFERIAS");
  for (q.First(); !q.Eof(); q.Next()) {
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

#include "app/receipt/lookup_prefetch.h"

#include <algorithm>
#include <cmath>

#include "nrw/exception.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"

namespace nrw {
namespace {

// Receipts run ahead at a time. Each statement keeps the results of many
// more runs than two windows make (pg_connection.cpp), so a window's results
// are still kept when the report reaches them.
constexpr size_t kWindow = 128;

constexpr int kEventoSalarioBase = 5002;  // the base salary's event (report/entitlement.cpp)

Variant Int(int64_t v) { return Variant(static_cast<int>(v)); }

}  // namespace

LookupPrefetch::LookupPrefetch(Connection& connection, const QueriesFolder& folder,
                               const PrintOptionValues& options, WindowDataSet& main) {
  if (DialectOf(connection) != Dialect::kPostgresql || !connection.IsReadOnly()) return;
  const Dialect dialect = DialectOf(connection);

  // Each lookup as the report binds it for a receipt.
  using Values = void (*)(const Receipt&, std::vector<VariantArray>&);
  const std::vector<std::pair<const char*, Values>> wanted = {
      {"Convencao01",
       [](const Receipt& r, std::vector<VariantArray>& out) {
         out.push_back({r.union_code, Variant(r.vacation_start)});
       }},
      {"TipoContrato03",
       [](const Receipt& r, std::vector<VariantArray>& out) {
         out.push_back({Int(r.contract_type)});
       }},
      {"FeriasEvento05",
       [](const Receipt& r, std::vector<VariantArray>& out) {
         out.push_back({Int(r.company), Int(r.contract), Variant(r.start),
                        Variant(r.vacation_start), Variant(kEventoSalarioBase)});
       }},
      {"FuncSalario03",
       [](const Receipt& r, std::vector<VariantArray>& out) {
         out.push_back({Int(r.company), Int(r.contract), Variant(r.vacation_end)});
       }},
      {"days already paid",
       [](const Receipt& r, std::vector<VariantArray>& out) {
         out.push_back(
             {Int(r.company), Int(r.contract), Variant(r.start), Variant(r.vacation_start)});
       }},
      // Up to the end of the accrual period, then up to the end of the
      // vacation but not past the period's end (PayrollRules::DiasAfastamento).
      {"AFASTAMENTO",
       [](const Receipt& r, std::vector<VariantArray>& out) {
         for (TDateTime end : {r.end, r.vacation_end < r.end ? r.vacation_end : r.end}) {
           if (std::floor(end.value) >= std::floor(r.start.value))
             out.push_back({Int(r.company), Int(r.contract), Variant(DateOf(end)),
                            Variant(DateOf(r.start))});
         }
       }},
  };
  for (const auto& [name, values] : wanted) {
    const ReportStatement* s = FindReportStatement(name);
    if (s == nullptr) continue;
    const PrintCondition& runs = s->runs;
    if (!runs.Always() && !runs.holds(options.Value(runs.option))) continue;
    std::string text = s->fixed_text;
    if (s->origin != QueryOrigin::kFixed) {
      const auto located = folder.Text(*s, dialect);
      if (!located) continue;
      text = located->text;
    }
    try {
      lookups_.push_back({connection.Prepare(text, s->name), values});
    } catch (const Exception&) {
      // The report's own run reports it.
    }
  }
  if (lookups_.empty()) return;

  for (const char* name : {"Grupo", "CodigoEmpresa", "CodigoFuncContr", "CodigoTipoContr",
                           "CodigoSind", "DataInicial", "DataFinal", "DataInicialFerias",
                           "DataFinalFerias"}) {
    TField* f = main.FindField(name);
    if (f == nullptr) {
      lookups_.clear();
      return;
    }
    columns_.push_back(f->Index());
  }
  main_ = &main;
  At(1);
}

LookupPrefetch::~LookupPrefetch() = default;

std::vector<LookupPrefetch::Receipt> LookupPrefetch::ReadAhead() {
  std::vector<Receipt> found;
  try {
    for (int row = std::max(read_ + 1, main_->FirstHeld());; ++row) {
      TDataSet* at = main_->HeldRow(row);
      if (at == nullptr) break;
      std::string key = at->Fields(columns_[0]).AsString();
      if (row > 1 && row == read_ + 1 && key == group_) {
        read_ = row;
        continue;
      }
      if (found.size() == kWindow) break;  // the next window starts here
      auto field = [&](size_t i) -> TField& { return at->Fields(columns_[i]); };
      found.push_back({row, field(1).AsInteger(), field(2).AsInteger(), field(3).AsInteger(),
                       field(4).AsVariant(), field(5).AsDateTime(), field(6).AsDateTime(),
                       field(7).AsDateTime(), field(8).AsDateTime()});
      read_ = row;
      group_ = std::move(key);
    }
  } catch (const Exception&) {
    // A value that does not read stops the report at that row: nothing more
    // is run ahead.
    lookups_.clear();
    found.clear();
  }
  return found;
}

void LookupPrefetch::At(int recno) {
  if (lookups_.empty() || recno < trigger_row_) return;
  const std::vector<Receipt> receipts = ReadAhead();
  if (receipts.empty()) {
    // Nothing held ahead now: look again a little further on.
    trigger_row_ = recno + 1;
    return;
  }
  Run(receipts);
  trigger_row_ = receipts[receipts.size() / 2].first_row;
}

void LookupPrefetch::Run(const std::vector<Receipt>& receipts) {
  for (Lookup& lookup : lookups_) {
    std::vector<VariantArray> sets;
    for (const Receipt& r : receipts) lookup.values(r, sets);
    lookup.statement->Prefetch(sets);
  }
}

}  // namespace nrw

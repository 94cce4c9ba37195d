#include "app/receipt/lookup_prefetch.h"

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
                               const PrintOptionValues& options, TDataSet& main) {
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

  TField* group = main.FindField("Grupo");
  TField* company = main.FindField("CodigoEmpresa");
  TField* contract = main.FindField("CodigoFuncContr");
  TField* contract_type = main.FindField("CodigoTipoContr");
  TField* union_code = main.FindField("CodigoSind");
  TField* start = main.FindField("DataInicial");
  TField* end = main.FindField("DataFinal");
  TField* vacation_start = main.FindField("DataInicialFerias");
  TField* vacation_end = main.FindField("DataFinalFerias");
  for (TField* f : {group, company, contract, contract_type, union_code, start, end,
                    vacation_start, vacation_end}) {
    if (f == nullptr) {
      lookups_.clear();
      return;
    }
  }
  try {
    std::string last;
    int row = 0;
    for (main.First(); !main.Eof(); main.Next()) {
      ++row;
      std::string key = group->AsString();
      if (row > 1 && key == last) continue;
      last = std::move(key);
      receipts_.push_back({row, company->AsInteger(), contract->AsInteger(),
                           contract_type->AsInteger(), union_code->AsVariant(),
                           start->AsDateTime(), end->AsDateTime(), vacation_start->AsDateTime(),
                           vacation_end->AsDateTime()});
    }
  } catch (const Exception&) {
    // A value that does not read stops the report at that row: nothing is
    // run ahead.
    receipts_.clear();
  }
  main.First();
  At(1);
}

LookupPrefetch::~LookupPrefetch() = default;

void LookupPrefetch::At(int recno) {
  if (next_ >= receipts_.size() || recno < trigger_row_) return;
  const size_t from = next_;
  const size_t to = std::min(receipts_.size(), from + kWindow);
  Run(from, to);
  next_ = to;
  trigger_row_ = receipts_[from + (to - from) / 2].first_row;
}

void LookupPrefetch::Run(size_t from, size_t to) {
  for (Lookup& lookup : lookups_) {
    std::vector<VariantArray> sets;
    for (size_t i = from; i < to; ++i) lookup.values(receipts_[i], sets);
    lookup.statement->Prefetch(sets);
  }
}

}  // namespace nrw

/*
 * Passes on the event lines of a wrapped row source without the rounded amount column, and adds
 * four computed totals rows after the last line of a receipt. A receipt is a run of adjacent rows
 * with the same Grupo, so the source has to give a receipt's rows together. Start finds the
 * columns and must run before Fetch, which drives the other methods. Between calls of Fetch the
 * members hold the place in the batch, the open receipt and the totals still owed, so a chunk may
 * end anywhere, even between two totals.
 */
#include "app/receipt/receipt_totals.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/names.h"
#include "platform/data/column_store.h"

namespace nrw {
namespace {

constexpr size_t kReadRows = 256;  // rows read from the source at a time

// The position in kTotals is the `which` of AppendTotal: 0 is the net, and n above 0 takes
// cents_[n - 1], so the order here and that of cents_ go together.
struct TotalRow {
  int code;
  const char* text;
};
// In event code order, as they follow the receipt's lines.
constexpr TotalRow kTotals[kReceiptTotalRows] = {
    {5020, "Líquido a Receber"},
    {5021, "Total Proventos"},
    {5022, "Total Proventos Isentos"},
    {5023, "Total Descontos"},
};

int Find(const std::vector<ColumnDef>& columns, const char* name) {
  for (size_t i = 0; i < columns.size(); ++i)
    if (names::SameName(columns[i].name, name)) return static_cast<int>(i);
  return -1;
}

int Need(const std::vector<ColumnDef>& columns, const char* name) {
  const int at = Find(columns, name);
  if (at < 0)
    throw DatabaseError(Tr("Main query: it gives the column %1, so its receipts' totals are made "
                           "as it is read, but it lacks the column %2 they need",
                           kRoundedAmountColumn, name));
  return at;
}

}  // namespace

bool MakesTotalsWhileRead(const Statement& statement) {
  for (const DescribedColumn& c : statement.ResultColumns())
    if (names::SameName(c.name, kRoundedAmountColumn)) return true;
  return false;
}

ReceiptTotalsRows::ReceiptTotalsRows(std::unique_ptr<RowSource> source)
    : source_(std::move(source)) {}

ReceiptTotalsRows::~ReceiptTotalsRows() = default;

std::vector<ColumnDef> ReceiptTotalsRows::Start() {
  const std::vector<ColumnDef> all = source_->Start();
  rounded_ = Need(all, kRoundedAmountColumn);
  grupo_ = Need(all, "Grupo");
  codigo_ = Need(all, "CodigoEvento");
  tipo_ = Need(all, "TipoEvento");
  // AddLine reads a Float column with Real and one of another type with Int, so a type that fits
  // neither has to be refused here.
  auto kind = [&](int column, std::initializer_list<FieldType> kinds, const char* what) {
    if (std::find(kinds.begin(), kinds.end(), all[static_cast<size_t>(column)].type) == kinds.end())
      throw DatabaseError(Tr("Main query: its column %1 must be %2 for its receipts' totals",
                             all[static_cast<size_t>(column)].name, Tr(what)));
  };
  kind(rounded_, {FieldType::Float, FieldType::Integer}, N_("a number"));
  kind(tipo_, {FieldType::Float, FieldType::Integer}, N_("a number"));
  kind(grupo_, {FieldType::Text}, "a text");
  // With the rounded amount at column 2 of 4, to_source_ becomes {0, 1, 3}: column 2 given out is
  // column 3 of the source. Hence the out_ indexes are looked up anew in columns_.
  columns_.clear();
  to_source_.clear();
  for (size_t i = 0; i < all.size(); ++i) {
    if (static_cast<int>(i) == rounded_) continue;
    to_source_.push_back(static_cast<int>(i));
    columns_.push_back(all[i]);
  }
  identity_.resize(columns_.size());
  for (size_t i = 0; i < identity_.size(); ++i) identity_[i] = static_cast<int>(i);
  out_codigo_ = Need(columns_, "CodigoEvento");
  out_descr_ = Need(columns_, "DescrEvento");
  out_tipo_ = Need(columns_, "TipoEvento");
  out_estrut_ = Need(columns_, "CodigoEstrut");
  out_proced_ = Need(columns_, "CodigoProced");
  out_quebra_ = Need(columns_, "TipoQuebraCaixa");
  out_refer_ = Need(columns_, "ReferEvento");
  out_refer1_ = Need(columns_, "ReferEvento_1");
  out_hora_ = Need(columns_, "HoraCent");
  out_valor_ = Need(columns_, "ValorEvento");

  bool same = in_ && in_->Columns().size() == all.size();
  for (size_t i = 0; same && i < all.size(); ++i)
    same = in_->Columns()[i].name == all[i].name && in_->Columns()[i].type == all[i].type;
  if (!same) in_ = std::make_unique<MemDataSet>(all);
  receipt_ = std::make_unique<MemDataSet>(columns_);
  in_rows_ = in_at_ = 0;
  source_ended_ = false;
  open_ = false;
  pending_ = 0;
  receipt_kept_ = false;
  group_.clear();
  return columns_;
}

void ReceiptTotalsRows::BeginReceipt(size_t row) {
  const data::ColumnStore& s = in_->Store();
  group_.assign(s.Text(grupo_, static_cast<uint32_t>(row)));
  receipt_at_ = row;
  receipt_kept_ = false;
  cents_[0] = cents_[1] = cents_[2] = 0;
  open_ = true;
}

// Must run before the source refills in_. A receipt may span several batches; after the first,
// receipt_at_ no longer points at its row, so a row already kept is not copied again.
void ReceiptTotalsRows::KeepReceipt() {
  if (receipt_kept_ || (!open_ && pending_ == 0)) return;
  receipt_->BeginLoad(1);
  receipt_->AppendRows(*in_, to_source_, receipt_at_, 1);
  receipt_->EndLoad();
  receipt_kept_ = true;
}

void ReceiptTotalsRows::AddLine(size_t row) {
  const data::ColumnStore& s = in_->Store();
  const uint32_t r = static_cast<uint32_t>(row);
  if (s.IsNull(rounded_, r) || s.IsNull(tipo_, r)) return;
  const double real_tipo = s.Type(tipo_) == FieldType::Float ? s.Real(tipo_, r) : 0.0;
  // A type with a fraction becomes -1 and enters no total: 2.0 counts as 2, but 2.5 is not cut
  // down to it.
  const int64_t tipo = s.Type(tipo_) == FieldType::Float
                           ? (std::trunc(real_tipo) == real_tipo ? static_cast<int64_t>(real_tipo) : -1)
                           : s.Int(tipo_, r);
  int slot;
  if (tipo == 1 || tipo == 2) slot = 0;
  else if (tipo == 5) slot = 1;
  else if (tipo == 3 || tipo == 6) slot = 2;
  else return;
  // The database rounded it to the cent: the nearest whole number of cents
  // is exact.
  const double amount = s.Type(rounded_) == FieldType::Float ? s.Real(rounded_, r)
                                                               : static_cast<double>(s.Int(rounded_, r));
  // Rounded, not truncated: 0.29 * 100.0 is slightly below 29 in binary, and a plain cast would
  // give 28 cents.
  cents_[slot] += std::llround(amount * 100.0);
}

void ReceiptTotalsRows::AppendTotal(MemDataSet& chunk, int which, bool after_total) {
  if (after_total)
    chunk.LoadStore().AppendCopyOfLast();
  else if (receipt_kept_)
    chunk.AppendRows(*receipt_, identity_, 0, 1);
  else
    chunk.AppendRows(*in_, to_source_, receipt_at_, 1);
  // With cents_ {300000, 50000, 80050} the net is 269950 cents, given out as 2699.5.
  const int64_t cents = which == 0 ? cents_[0] + cents_[1] - cents_[2] : cents_[which - 1];
  chunk.SetInteger(out_codigo_, kTotals[which].code);
  chunk.SetText(out_descr_, kTotals[which].text);
  chunk.SetInteger(out_tipo_, 0);
  chunk.SetText(out_estrut_, "");
  chunk.SetInteger(out_proced_, 0);
  chunk.SetInteger(out_quebra_, 0);
  chunk.SetFloat(out_refer_, 0.0);
  chunk.SetNull(out_refer1_);
  chunk.SetNull(out_hora_);
  chunk.SetFloat(out_valor_, static_cast<double>(cents) / 100.0);
}

// Returns fewer than max_rows rows only once the source has ended and the totals owed are out.
size_t ReceiptTotalsRows::Fetch(MemDataSet& chunk, size_t max_rows) {
  chunk.BeginLoad(std::min(max_rows, kReadRows));
  size_t out = 0;
  bool last_is_total = false;  // the chunk's last row is a total of this read
  try {
    while (out < max_rows) {
      // Totals go before anything else is read, while the receipt's first row can still be copied.
      // pending_ counts 4 to 1, so `which` runs 0 to 3.
      if (pending_ > 0) {
        AppendTotal(chunk, kReceiptTotalRows - pending_, last_is_total);
        last_is_total = true;
        --pending_;
        ++out;
        continue;
      }
      last_is_total = false;
      if (in_at_ == in_rows_) {
        if (source_ended_) break;
        KeepReceipt();  // its first row leaves in_
        in_rows_ = source_->Fetch(*in_, kReadRows);
        in_at_ = 0;
        if (in_rows_ == 0) {
          source_ended_ = true;
          // No row of another Grupo follows the last receipt, so the end of the source closes it.
          if (open_) {
            open_ = false;
            pending_ = kReceiptTotalRows;
          }
        }
        continue;
      }
      const data::ColumnStore& s = in_->Store();
      const std::string_view group = s.Text(grupo_, static_cast<uint32_t>(in_at_));
      // in_at_ stays where it is: this row opens the next receipt once the totals are out.
      if (open_ && group != group_) {
        open_ = false;
        pending_ = kReceiptTotalRows;  // the receipt before ends here
        continue;
      }
      if (!open_) BeginReceipt(in_at_);
      // The receipt's lines in what was read, copied a run at a time.
      size_t run = in_at_;
      while (in_at_ < in_rows_ && out < max_rows &&
             s.Text(grupo_, static_cast<uint32_t>(in_at_)) == group_) {
        // The lines gathered so far are copied first, then the run restarts behind this row: with
        // run 5 and a null at 7, rows 5 and 6 are copied and run becomes 8. The row does not count
        // in `out`, but its receipt is open and gets its totals.
        if (s.IsNull(codigo_, static_cast<uint32_t>(in_at_))) {
          chunk.AppendRows(*in_, to_source_, run, in_at_ - run);
          run = ++in_at_;  // no line: the receipt has its totals only
          continue;
        }
        AddLine(in_at_);
        ++in_at_;
        ++out;
      }
      chunk.AppendRows(*in_, to_source_, run, in_at_ - run);
    }
  } catch (...) {
    // Starts a fresh load and ends it at once, so that the caller is not left with a half-filled
    // chunk whose load is still open.
    chunk.BeginLoad();
    chunk.EndLoad();
    throw;
  }
  chunk.EndLoad();
  return out;
}

}  // namespace nrw

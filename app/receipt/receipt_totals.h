// The totals rows of the receipts, made while the main query's event rows
// are read instead of by a second pass of the query.
//
// A main query text that gives the column "ValorArredondado" (each line's
// ValorEvento rounded to the cent by the database, as it enters the totals)
// gives the event lines only: one row per line, and for a receipt without
// lines one row whose CodigoEvento is null. ReceiptTotalsRows reads such a
// result and yields what the main query yields for the report: each
// receipt's lines, then its four totals rows (5020 net, 5021 earnings of
// event types 1 and 2, 5022 earnings of type 5, 5023 deductions of types 3
// and 6), with the columns of the receipt's rows and the event columns of a
// total (TipoEvento 0, CodigoEstrut "", CodigoProced 0, TipoQuebraCaixa 0,
// ReferEvento 0, ReferEvento_1 and HoraCent null). Rows with a null
// CodigoEvento are left out. "ValorArredondado" itself is not among the
// columns it yields. Each total is the sum of its lines' rounded amounts in
// whole cents (a null amount adds nothing), as a float of those cents; the
// net is the earnings less the deductions, in cents too. A text without
// that column keeps its totals rows in SQL: its rows are read as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/window_data_set.h"
#include "platform/sql/connection.h"

namespace nrw {

// The column of a main query whose totals are made while it is read.
inline constexpr const char* kRoundedAmountColumn = "ValorArredondado";
// The totals rows each receipt gets.
inline constexpr int kReceiptTotalRows = 4;

// True when the statement's result has kRoundedAmountColumn.
bool MakesTotalsWhileRead(const Statement& statement);

class ReceiptTotalsRows final : public RowSource {
 public:
  // source: the main query's event rows, with kRoundedAmountColumn. Start
  // raises DatabaseError when a column the totals need is not among them.
  explicit ReceiptTotalsRows(std::unique_ptr<RowSource> source);
  ~ReceiptTotalsRows() override;

  std::vector<ColumnDef> Start() override;
  size_t Fetch(MemDataSet& chunk, size_t max_rows) override;

 private:
  void BeginReceipt(size_t row);
  // Copies the current receipt's first row out of in_ before in_ is read
  // anew (its totals rows are copies of it).
  void KeepReceipt();
  void AddLine(size_t row);
  // after_total: the chunk's last row is the receipt's total before this
  // one (the totals differ only in the columns a total sets).
  void AppendTotal(MemDataSet& chunk, int which, bool after_total);

  std::unique_ptr<RowSource> source_;
  std::vector<ColumnDef> columns_;     // the source's, without the rounded amount
  std::vector<int> to_source_;          // column of columns_ -> column of the source
  std::vector<int> identity_;           // column of columns_ -> itself
  std::unique_ptr<MemDataSet> in_;      // rows read from the source
  size_t in_rows_ = 0, in_at_ = 0;
  bool source_ended_ = false;
  size_t receipt_at_ = 0;                // the current receipt's first row in in_,
  bool receipt_kept_ = false;            // or, once in_ moved on, in receipt_
  std::unique_ptr<MemDataSet> receipt_;  // the current receipt's first row, kept
  std::string group_;                   // its "Grupo"
  bool open_ = false;                   // a receipt whose totals are still to come
  int pending_ = 0;                     // totals rows of the ended receipt not yet given
  int64_t cents_[3] = {0, 0, 0};        // 5021, 5022, 5023
  // Columns of the source.
  int grupo_ = -1, codigo_ = -1, tipo_ = -1, rounded_ = -1;
  // Columns of columns_ a total row sets.
  int out_codigo_ = -1, out_descr_ = -1, out_tipo_ = -1, out_estrut_ = -1, out_proced_ = -1,
      out_quebra_ = -1, out_refer_ = -1, out_refer1_ = -1, out_hora_ = -1, out_valor_ = -1;
};

}  // namespace nrw

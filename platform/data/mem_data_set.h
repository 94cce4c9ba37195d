// MemDataSet: a materialised data set with typed columns, and its client
// data set view (index on columns, key ranges).
//
// Rows are stored column by column (integers, floats, dates as doubles,
// texts in one arena; a null bit per cell), not as a map per row. A loader
// fills it with BeginLoad / AppendRow / Set* / EndLoad; reloading (a statement
// run again) keeps the columns and the index and leaves it on its first row.
#pragma once

#include "nrw/export.h"
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nrw/data_set.h"

namespace nrw {

namespace data {
class ColumnStore;
}

struct ColumnDef {
  std::string name;
  FieldType type = FieldType::Text;
};

class NRW_EXPORT MemDataSet : public TDataSet, public TnClientDataSet {
 public:
  explicit MemDataSet(std::vector<ColumnDef> columns);
  ~MemDataSet() override;
  MemDataSet(const MemDataSet&) = delete;
  MemDataSet& operator=(const MemDataSet&) = delete;

  // Loading. BeginLoad drops the rows (columns, index and index names kept).
  void BeginLoad(size_t expected_rows = 0);
  void AppendRow();  // a new row of nulls; the Set* calls fill it
  void SetNull(int column);
  void SetInteger(int column, int64_t value);
  void SetFloat(int column, double value);
  void SetDateTime(int column, TDateTime value);
  void SetText(int column, std::string_view value);
  void SetBoolean(int column, bool value);
  // Sets from a variant, converting to the column's type (ConvertError
  // naming the column when it does not convert).
  void SetValue(int column, const Variant& value);
  // Appends rows [first, first + count) of from (by load position), column
  // c of them from column columns[c] of from, nulls where that is -1 or c is
  // past its end. REQUIRES: inside BeginLoad/EndLoad; a mapped column has
  // the type of this one (DatabaseError naming it otherwise).
  void AppendRows(const MemDataSet& from, const std::vector<int>& columns, size_t first,
                  size_t count);
  // Rebuilds the index over the new rows and moves to the first record.
  void EndLoad();

  const std::vector<ColumnDef>& Columns() const { return columns_; }

  // TDataSet
  void First() override;
  void Next() override;
  void Prior() override;
  bool Eof() const override;
  bool Bof() const override;
  bool IsEmpty() const override;
  int RecordCount() const override;
  int RecNo() const override;
  void SetRecNo(int recno) override;
  int FieldCount() const override;
  TField& Fields(int index) override;
  TField& FieldByName(const std::string& name) override;
  TField* FindField(const std::string& name) override;

  // TnClientDataSet
  void SetIndexFieldNames(const std::string& names) override;
  std::string GetIndexFieldNames() const override;
  void SetRange(const VariantArray& start, const VariantArray& end) override;
  void CancelRange() override;

  // The rows as bytes, appended to out, for RestoreRows by a data set of
  // the same columns in the same process or machine.
  void DumpRows(std::string& out) const;
  // Loads the rows of bytes made by DumpRows (as BeginLoad ... EndLoad
  // would); false, leaving no rows, when bytes are not such a dump.
  bool RestoreRows(std::string_view bytes);

  // The rows as stored, by load position (no index, no range).
  const data::ColumnStore& Store() const;
  // The store being loaded, for a loader that writes the cells of the rows
  // it appends straight into it (through the store's setters, which check
  // neither the row nor the column). REQUIRES: inside BeginLoad/EndLoad
  // (DatabaseError otherwise).
  data::ColumnStore& LoadStore();

 private:
  struct Impl;
  std::vector<ColumnDef> columns_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nrw

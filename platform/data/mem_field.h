// MemField: one column of a MemDataSet seen as a TField.
//
// It reads the data set's current row (CurrentRow, kept up to date by the
// data set on every move) from the ColumnStore each time it is asked, and
// converts the cell as data_set.h describes: null reads as 0 / 0.0 / the
// zero date / ""; a float read as an integer rounds half to even and is
// range-checked; a text read as a number or a date is parsed with the run's
// locale. A failed conversion raises ConvertError "Field 'X': ...". Reading
// without a current record (empty data set or range) raises DatabaseError.
//
// The data set owns its fields, the store and the current-row pointer; a
// field lives as long as its data set.
#pragma once

#include <cstdint>
#include <string>

#include "nrw/data_set.h"
#include "platform/data/column_store.h"

namespace nrw::data {

// The row a data set's fields read: valid is false when there is none.
struct CurrentRow {
  bool valid = false;
  uint32_t row = 0;
};

class MemField final : public TField {
 public:
  MemField(const ColumnStore& store, const CurrentRow& current, TDataSet& owner,
           int index);

  const std::string& FieldName() const override;
  FieldType DataType() const override;
  int Index() const override { return index_; }
  TDataSet& DataSet() const override { return owner_; }

  bool IsNull() const override;
  int AsInteger() const override;
  int64_t AsLargeInt() const override;
  double AsFloat() const override;
  TDateTime AsDateTime() const override;
  std::string AsString() const override;
  Variant AsVariant() const override;

 private:
  // The current row, or DatabaseError.
  uint32_t Row() const {
    if (!current_.valid) NoRow();
    return current_.row;
  }
  [[noreturn]] void NoRow() const;
  [[noreturn]] void Fail(const std::string& what) const;

  const ColumnStore& store_;
  const CurrentRow& current_;
  TDataSet& owner_;
  int index_;
};

// Round half to even, the platform's rule for reading a float as an integer.
double RoundHalfEven(double value);

}  // namespace nrw::data

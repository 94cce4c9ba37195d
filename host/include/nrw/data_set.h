// Data set and field interfaces of the host platform.
//
// A data set is a cursor over materialised rows: First/Next/Prior, Eof/Bof,
// RecordCount, RecNo (1-based, read and set), IsEmpty, columns by name and by
// position. Column names match without regard to ASCII case. A TField reads
// the data set's *current* row every time it is asked, so a reference taken
// once (Fields(ix)) stays valid for the data set's life.
//
// Within a key range (TnClientDataSet::SetRange) navigation, Eof, RecordCount
// and RecNo are those of the range: its first record is number 1.
#pragma once

#include <cstdint>
#include <string>

#include "nrw/datetime.h"
#include "nrw/export.h"
#include "nrw/variant.h"

namespace nrw {

class TDataSet;

enum class FieldType { Integer, Float, DateTime, Text, Boolean };

class NRW_EXPORT TField {
 public:
  virtual ~TField();
  virtual const std::string& FieldName() const = 0;
  virtual FieldType DataType() const = 0;
  virtual int Index() const = 0;  // position in the data set
  virtual TDataSet& DataSet() const = 0;

  // Value of the current row. A null value reads as 0, 0.0, the zero date or
  // empty text. A value that cannot be read in the requested form raises
  // ConvertError naming the field. REQUIRES: the data set is not empty and
  // not past its end (raises DatabaseError otherwise).
  virtual bool IsNull() const = 0;
  virtual int AsInteger() const = 0;
  virtual int64_t AsLargeInt() const = 0;
  virtual double AsFloat() const = 0;
  virtual TDateTime AsDateTime() const = 0;
  // The field's own text: integers plain, floats as FloatToStr, dates as
  // DateToStr (the locale's short date; DateTimeToStr when there is a time).
  virtual std::string AsString() const = 0;
  virtual Variant AsVariant() const = 0;
};

class NRW_EXPORT TDataSet {
 public:
  virtual ~TDataSet();

  virtual void First() = 0;
  virtual void Next() = 0;   // past the last row sets Eof, stays on the last
  virtual void Prior() = 0;  // before the first row sets Bof, stays on first
  virtual bool Eof() const = 0;
  virtual bool Bof() const = 0;
  virtual bool IsEmpty() const = 0;
  virtual int RecordCount() const = 0;
  virtual int RecNo() const = 0;         // 1-based; 0 when empty
  virtual void SetRecNo(int recno) = 0;  // out of range raises DatabaseError

  virtual int FieldCount() const = 0;
  // REQUIRES: 0 <= index < FieldCount() (raises DatabaseError otherwise).
  virtual TField& Fields(int index) = 0;
  // Raises DatabaseError "Field 'X' not found" when there is no such column.
  virtual TField& FieldByName(const std::string& name) = 0;
  // nullptr when there is no such column.
  virtual TField* FindField(const std::string& name) = 0;
};

// The client data set view: an index over columns and key ranges.
class NRW_EXPORT TnClientDataSet {
 public:
  virtual ~TnClientDataSet();
  // Columns joined by ";" (case-insensitive names). Empty text: natural order.
  // Setting an index cancels a range and moves to the first record.
  virtual void SetIndexFieldNames(const std::string& names) = 0;
  virtual std::string GetIndexFieldNames() const = 0;
  // Restricts the records to those whose index key lies between start and
  // end (inclusive), comparing the first start.size() index columns. Key
  // values are converted to the column's type first (a date given as its
  // short-date text matches the date). Moves to the first record of the range.
  // Raises DatabaseError when there is no index or more keys than columns.
  virtual void SetRange(const VariantArray& start, const VariantArray& end) = 0;
  // Back to the whole data set, on its first record.
  virtual void CancelRange() = 0;
};

}  // namespace nrw

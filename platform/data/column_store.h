// ColumnStore: the typed, column-wise row storage behind MemDataSet.
//
// Each column keeps one vector of its own type (int64 for integers and
// booleans, double for floats and dates) and a null bit per cell; texts of
// all columns live in one arena, addressed by offset and length. A text cell
// holds the number of its run: consecutive rows with the same text in a
// column share one run and one copy of the bytes (a query result repeats its
// outer rows' texts on every inner row: the employee's name on each line of a
// receipt). A row is appended whole (every cell null) and then filled cell by
// cell.
//
// Ordering, used by indexes and key ranges: nulls first, numbers by value,
// texts bytewise, date-times at millisecond resolution (rounded), so a key
// within half a millisecond of a stored date-time matches it.
//
// The store owns its cells; callers address rows by their load position.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/mem_data_set.h"

namespace nrw::data {

// A key value already converted to one column's type (see MakeKey).
struct ColumnKey {
  bool null = false;
  int64_t integer = 0;     // Integer, Boolean; DateTime as milliseconds
  double real = 0.0;       // Float; an Integer column keyed by a fraction
  bool fractional = false; // Integer column keyed by a non-integral number
  std::string text;        // Text
};

class ColumnStore {
 public:
  explicit ColumnStore(const std::vector<ColumnDef>& columns);

  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  uint32_t RowCount() const { return rows_; }
  FieldType Type(int column) const { return columns_[column].type; }
  const std::string& Name(int column) const { return columns_[column].name; }

  // Drops every row; the columns stay.
  void Clear(size_t expected_rows);
  // Appends a row of nulls; the setters below fill the last row.
  void AppendRow();
  // REQUIRES: RowCount() > 0 and the setter matches the column's storage
  // (SetInt: Integer/Boolean; SetReal: Float/DateTime; SetText: Text).
  void SetNull(int column);
  void SetInt(int column, int64_t value) {
    Column& c = columns_[column];
    c.ints[rows_ - 1] = value;
    c.nulls[rows_ - 1] = 0;
  }
  void SetReal(int column, double value) {
    Column& c = columns_[column];
    c.reals[rows_ - 1] = value;
    c.nulls[rows_ - 1] = 0;
  }
  void SetText(int column, std::string_view value) {
    Column& c = columns_[column];
    const uint32_t row = rows_ - 1;
    // The row before with the same text: its run serves this row too.
    if (row > 0 && !value.empty()) {
      const uint32_t previous = c.run_of_row[row - 1];
      const TextRun& run = c.runs[previous];
      if (run.size == value.size() &&
          std::memcmp(arena_.data() + run.offset, value.data(), value.size()) == 0) {
        c.nulls[row] = 0;
        c.run_of_row[row] = previous;
        return;
      }
    }
    SetOtherText(column, value);
  }
  // Appends rows [first, first + count) of from, column by column: column c
  // of the new rows is column columns[c] of from, or nulls where that is -1
  // or c is past the end of columns. Equal texts of consecutive rows share a
  // run as SetText does. REQUIRES: the rows exist in from, and a mapped
  // column has the type of this one (DatabaseError naming it otherwise).
  void AppendRows(const ColumnStore& from, const std::vector<int>& columns, uint32_t first,
                  uint32_t count);
  // Appends a copy of the last row (its texts share that row's runs).
  // REQUIRES: RowCount() > 0. Inline, as the store is not exported.
  void AppendCopyOfLast() {
    const uint32_t last = rows_ - 1;
    for (Column& c : columns_) {
      c.nulls.push_back(c.nulls[last]);
      if (c.type == FieldType::Integer || c.type == FieldType::Boolean)
        c.ints.push_back(c.ints[last]);
      else if (c.type == FieldType::Float || c.type == FieldType::DateTime)
        c.reals.push_back(c.reals[last]);
      else
        c.run_of_row.push_back(c.run_of_row[last]);
    }
    ++rows_;
  }

  // Cell reads. REQUIRES: row < RowCount(), storage as for the setters.
  bool IsNull(int column, uint32_t row) const { return columns_[column].nulls[row] != 0; }
  int64_t Int(int column, uint32_t row) const { return columns_[column].ints[row]; }
  double Real(int column, uint32_t row) const { return columns_[column].reals[row]; }
  std::string_view Text(int column, uint32_t row) const {
    const Column& c = columns_[column];
    const TextRun& run = c.runs[c.run_of_row[row]];
    return std::string_view(arena_.data() + run.offset, run.size);
  }

  // The rows as bytes (appended to out), for Restore by a store of the
  // same columns on the same machine (a copy kept for a second read).
  void Dump(std::string& out) const;
  // Replaces the rows by those of bytes made by Dump; false, leaving no
  // rows, when bytes are not a dump of a store of these columns.
  bool Restore(std::string_view bytes);

  // -1, 0 or 1: row a against row b in one column.
  int Compare(int column, uint32_t a, uint32_t b) const;
  // A range key converted to the column's type; ConvertError naming the
  // column when the value does not convert.
  ColumnKey MakeKey(int column, const Variant& value) const;
  // -1, 0 or 1: the row's cell against a key made by MakeKey for the column.
  int CompareToKey(int column, uint32_t row, const ColumnKey& key) const;

 private:
  // SetText of a text other than the row before's.
  void SetOtherText(int column, std::string_view value);
  // AppendRows of one row (checked by AppendRows).
  void AppendRowOf(const ColumnStore& from, const std::vector<int>& columns, uint32_t row);
  // Bytes of a text in the arena.
  struct TextRun {
    uint64_t offset = 0;
    uint32_t size = 0;
  };
  struct Column {
    std::string name;
    FieldType type;
    std::vector<int64_t> ints;
    std::vector<double> reals;
    std::vector<uint32_t> run_of_row;  // Text: index in runs; runs[0] is ""
    std::vector<TextRun> runs;
    std::vector<uint8_t> nulls;  // 1: null (a byte a cell: cheap to append and copy)
  };
  std::vector<Column> columns_;
  std::string arena_;
  uint32_t rows_ = 0;
};

// Milliseconds of a date-time, rounded: the resolution at which dates order.
int64_t DateTimeMillis(double value);

}  // namespace nrw::data

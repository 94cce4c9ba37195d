#include "platform/data/column_store.h"

#include <cmath>
#include <limits>

#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::data {

namespace {

template <typename T>
int Sign(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool IsIntegerStorage(FieldType type) {
  return type == FieldType::Integer || type == FieldType::Boolean;
}

bool IsRealStorage(FieldType type) {
  return type == FieldType::Float || type == FieldType::DateTime;
}

// A double that holds an integral value representable as int64.
bool ToExactInt64(double value, int64_t& out) {
  if (!std::isfinite(value) || std::trunc(value) != value) return false;
  if (value < -9223372036854775808.0 || value >= 9223372036854775808.0) return false;
  out = static_cast<int64_t>(value);
  return true;
}

}  // namespace

int64_t DateTimeMillis(double value) {
  return std::llround(value * 86400000.0);
}

ColumnStore::ColumnStore(const std::vector<ColumnDef>& columns) {
  columns_.reserve(columns.size());
  for (const ColumnDef& def : columns) {
    Column column;
    column.name = def.name;
    column.type = def.type;
    if (!IsIntegerStorage(def.type) && !IsRealStorage(def.type)) column.runs.push_back(TextRun{});
    columns_.push_back(std::move(column));
  }
}

void ColumnStore::Clear(size_t expected_rows) {
  arena_.clear();
  rows_ = 0;
  for (Column& column : columns_) {
    column.ints.clear();
    column.reals.clear();
    column.run_of_row.clear();
    column.runs.clear();
    column.nulls.clear();
    column.nulls.reserve(expected_rows);
    if (IsIntegerStorage(column.type)) {
      column.ints.reserve(expected_rows);
    } else if (IsRealStorage(column.type)) {
      column.reals.reserve(expected_rows);
    } else {
      column.run_of_row.reserve(expected_rows);
      column.runs.push_back(TextRun{});
    }
  }
}

void ColumnStore::AppendRow() {
  for (Column& column : columns_) {
    column.nulls.push_back(true);
    if (IsIntegerStorage(column.type)) {
      column.ints.push_back(0);
    } else if (IsRealStorage(column.type)) {
      column.reals.push_back(0.0);
    } else {
      column.run_of_row.push_back(0);
    }
  }
  ++rows_;
}

void ColumnStore::SetNull(int column) {
  Column& c = columns_[column];
  const uint32_t row = rows_ - 1;
  c.nulls[row] = true;
  if (IsIntegerStorage(c.type)) {
    c.ints[row] = 0;
  } else if (IsRealStorage(c.type)) {
    c.reals[row] = 0.0;
  } else {
    c.run_of_row[row] = 0;
  }
}

void ColumnStore::SetInt(int column, int64_t value) {
  Column& c = columns_[column];
  c.ints[rows_ - 1] = value;
  c.nulls[rows_ - 1] = false;
}

void ColumnStore::SetReal(int column, double value) {
  Column& c = columns_[column];
  c.reals[rows_ - 1] = value;
  c.nulls[rows_ - 1] = false;
}

void ColumnStore::SetText(int column, std::string_view value) {
  Column& c = columns_[column];
  if (value.size() > std::numeric_limits<uint32_t>::max()) {
    throw DatabaseError(nrw::Tr("Column '%1': text value too long", c.name));
  }
  const uint32_t row = rows_ - 1;
  c.nulls[row] = false;
  if (value.empty()) {
    c.run_of_row[row] = 0;
    return;
  }
  // The row before with the same text: its run serves this row too.
  if (row > 0) {
    const uint32_t previous = c.run_of_row[row - 1];
    const TextRun& run = c.runs[previous];
    if (run.size == value.size() && std::string_view(arena_.data() + run.offset, run.size) == value) {
      c.run_of_row[row] = previous;
      return;
    }
  }
  if (c.runs.size() > std::numeric_limits<uint32_t>::max()) {
    throw DatabaseError(nrw::Tr("Column '%1': too many rows", c.name));
  }
  c.run_of_row[row] = static_cast<uint32_t>(c.runs.size());
  c.runs.push_back(TextRun{arena_.size(), static_cast<uint32_t>(value.size())});
  arena_.append(value);
}

int ColumnStore::Compare(int column, uint32_t a, uint32_t b) const {
  const Column& c = columns_[column];
  const bool null_a = c.nulls[a];
  const bool null_b = c.nulls[b];
  if (null_a || null_b) return Sign(!null_a, !null_b);
  switch (c.type) {
    case FieldType::Integer:
    case FieldType::Boolean:
      return Sign(c.ints[a], c.ints[b]);
    case FieldType::Float:
      return Sign(c.reals[a], c.reals[b]);
    case FieldType::DateTime:
      return Sign(DateTimeMillis(c.reals[a]), DateTimeMillis(c.reals[b]));
    case FieldType::Text: {
      const int r = Text(column, a).compare(Text(column, b));
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
  }
  return 0;
}

ColumnKey ColumnStore::MakeKey(int column, const Variant& value) const {
  const Column& c = columns_[column];
  ColumnKey key;
  if (value.IsNull()) {
    key.null = true;
    return key;
  }
  try {
    switch (c.type) {
      case FieldType::Integer: {
        if (value.Type() == VarType::Float || value.Type() == VarType::DateTime) {
          const double d = value.AsFloat();
          if (!ToExactInt64(d, key.integer)) {
            key.fractional = true;
            key.real = d;
          }
        } else if (value.Type() == VarType::Text) {
          key.integer = StrToInt64(value.AsString());
        } else {
          key.integer = value.AsInt64();
        }
        break;
      }
      case FieldType::Boolean:
        key.integer = value.AsBoolean() ? 1 : 0;
        break;
      case FieldType::Float:
        key.real = value.AsFloat();
        break;
      case FieldType::DateTime: {
        double d = 0.0;
        if (value.Type() == VarType::Text) {
          TDateTime parsed;
          if (!TryStrToDate(value.AsString(), parsed)) {
            throw ConvertError(nrw::Tr("'%1' is not a valid date", value.AsString()));
          }
          d = parsed.value;
        } else if (value.Type() == VarType::Boolean) {
          throw ConvertError(nrw::Tr("a boolean is not a date"));
        } else {
          d = value.AsDateTime().value;
        }
        key.integer = DateTimeMillis(d);
        break;
      }
      case FieldType::Text:
        key.text = value.AsString();
        break;
    }
  } catch (const ConvertError& e) {
    throw ConvertError(nrw::Tr("Range key for column '%1': %2", c.name, e.what()));
  }
  return key;
}

int ColumnStore::CompareToKey(int column, uint32_t row, const ColumnKey& key) const {
  const Column& c = columns_[column];
  const bool null_cell = c.nulls[row];
  if (null_cell || key.null) return Sign(!null_cell, !key.null);
  switch (c.type) {
    case FieldType::Integer:
      if (key.fractional) return Sign(static_cast<double>(c.ints[row]), key.real);
      return Sign(c.ints[row], key.integer);
    case FieldType::Boolean:
      return Sign(c.ints[row], key.integer);
    case FieldType::Float:
      return Sign(c.reals[row], key.real);
    case FieldType::DateTime:
      return Sign(DateTimeMillis(c.reals[row]), key.integer);
    case FieldType::Text: {
      const int r = Text(column, row).compare(key.text);
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
  }
  return 0;
}

}  // namespace nrw::data

// The kind a backend reads a result column as, and the field type of the
// data set it gives: one mapping for every backend (platform/sql/
// connection.h, "Result column types").
#pragma once

#include "nrw/data_set.h"

namespace nrw::sql {

// kUnknown: not known before the values are seen (a SQLite column without a
// declared type); a backend that always knows its columns' types never
// gives it.
enum class ColumnKind { kUnknown, kInteger, kFloat, kDate, kText };

inline ColumnKind KindOfField(FieldType type) {
  switch (type) {
    case FieldType::Integer:
    case FieldType::Boolean:
      return ColumnKind::kInteger;
    case FieldType::Float:
      return ColumnKind::kFloat;
    case FieldType::DateTime:
      return ColumnKind::kDate;
    case FieldType::Text:
      break;
  }
  return ColumnKind::kText;
}

// A column still of unknown kind reads as text.
inline FieldType FieldOfKind(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::kInteger:
      return FieldType::Integer;
    case ColumnKind::kFloat:
      return FieldType::Float;
    case ColumnKind::kDate:
      return FieldType::DateTime;
    case ColumnKind::kUnknown:
    case ColumnKind::kText:
      break;
  }
  return FieldType::Text;
}

}  // namespace nrw::sql

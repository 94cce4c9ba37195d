/*
 * Reads one column's cell in the data set's current row and converts it to the type asked for. A
 * field keeps no value of its own: each getter takes the row anew, so its result follows the
 * cursor. The typed getters answer a null cell with zero, an empty string or a default date, then
 * switch on the column's type. A conversion that fails ends in a ConvertError carrying the field's
 * name, while a missing record has its own DatabaseError.
 */
#include "platform/data/mem_field.h"

#include <cmath>
#include <limits>

#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::data {

namespace {

constexpr int64_t kMillisPerDay = 86400000;

// Decided on rounded milliseconds: a day fraction of 0.000000001 is under half a millisecond and
// counts as no time, while 0.5 leaves 43200000. The remainder is negative for dates below zero,
// hence the test against 0 rather than for a positive value.
bool HasTime(double value) { return DateTimeMillis(value) % kMillisPerDay != 0; }

}  // namespace

double RoundHalfEven(double value) {
  const double rounded = std::round(value);  // half away from zero
  // Only exact ties come here: 2.5 halves to 1.25, rounds to 1 and gives 2; 3.5 halves to 1.75,
  // rounds to 2 and gives 4. NaN and infinities fail the test and pass through for the caller to
  // check.
  if (std::fabs(value - std::trunc(value)) == 0.5) return 2.0 * std::round(value / 2.0);
  return rounded;
}

MemField::MemField(const ColumnStore& store, const CurrentRow& current, TDataSet& owner,
                   int index)
    : store_(store), current_(current), owner_(owner), index_(index) {}

const std::string& MemField::FieldName() const { return store_.Name(index_); }

FieldType MemField::DataType() const { return store_.Type(index_); }

void MemField::NoRow() const {
  throw DatabaseError(nrw::Tr("Field '%1': no current record (the data set or its range is empty)",
                              FieldName()));
}

// Always throws, so the getters need no return or break after calling it.
void MemField::Fail(const std::string& what) const {
  throw ConvertError(nrw::Tr("Field '%1': %2", FieldName(), what));
}

bool MemField::IsNull() const { return store_.IsNull(index_, Row()); }

int64_t MemField::AsLargeInt() const {
  const uint32_t row = Row();
  // Zero stands for null here; a caller that must tell it from a stored 0 asks IsNull.
  if (store_.IsNull(index_, row)) return 0;
  switch (DataType()) {
    case FieldType::Integer:
    case FieldType::Boolean:
      return store_.Int(index_, row);
    case FieldType::Float:
    case FieldType::DateTime: {
      const double value = store_.Real(index_, row);
      // A date reads as its day number; a float rounds half to even.
      const double whole =
          DataType() == FieldType::DateTime ? std::trunc(value) : RoundHalfEven(value);
      // The bounds are -2^63 and 2^63, both exact as doubles. The upper one is excluded because
      // the largest int64 is 2^63 - 1, and casting a value outside the range would be undefined.
      if (!std::isfinite(whole) || whole < -9223372036854775808.0 ||
          whole >= 9223372036854775808.0) {
        Fail(nrw::Tr("%1 is out of the integer range", FloatToStr(value)));
      }
      return static_cast<int64_t>(whole);
    }
    case FieldType::Text: {
      const std::string text(store_.Text(index_, row));
      // The parser's exception is replaced by one that names the field and quotes the text.
      try {
        return StrToInt64(text);
      } catch (const ConvertError&) {
        Fail(nrw::Tr("'%1' is not a valid integer", text));
      }
    }
  }
  // Reached only if the type matches none of the cases.
  return 0;
}

// Goes through AsLargeInt, so nulls, rounding and text follow the same rules; the range is checked
// before narrowing, so 3000000000 fails instead of wrapping.
int MemField::AsInteger() const {
  const int64_t value = AsLargeInt();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    Fail(nrw::Tr("%1 is out of the integer range", IntToStr(value)));
  }
  return static_cast<int>(value);
}

double MemField::AsFloat() const {
  const uint32_t row = Row();
  if (store_.IsNull(index_, row)) return 0.0;
  switch (DataType()) {
    case FieldType::Integer:
    case FieldType::Boolean:
      // Exact up to 2^53 in magnitude; larger integers may be rounded to the nearest double.
      return static_cast<double>(store_.Int(index_, row));
    case FieldType::Float:
    case FieldType::DateTime:
      return store_.Real(index_, row);
    case FieldType::Text: {
      const std::string text(store_.Text(index_, row));
      double value = 0.0;
      if (!TryStrToFloat(text, value)) Fail(nrw::Tr("'%1' is not a valid number", text));
      return value;
    }
  }
  return 0.0;
}

TDateTime MemField::AsDateTime() const {
  const uint32_t row = Row();
  if (store_.IsNull(index_, row)) return TDateTime();
  switch (DataType()) {
    case FieldType::Integer:
      // The integer is taken as a day number, the reverse of what AsLargeInt does with a date.
      return TDateTime(static_cast<double>(store_.Int(index_, row)));
    case FieldType::Boolean:
      Fail(nrw::Tr("a boolean value is not a date"));
    case FieldType::Float:
    case FieldType::DateTime:
      return TDateTime(store_.Real(index_, row));
    case FieldType::Text: {
      const std::string text(store_.Text(index_, row));
      TDateTime value;
      if (!TryStrToDate(text, value)) Fail(nrw::Tr("'%1' is not a valid date", text));
      return value;
    }
  }
  return TDateTime();
}

std::string MemField::AsString() const {
  const uint32_t row = Row();
  if (store_.IsNull(index_, row)) return std::string();
  switch (DataType()) {
    case FieldType::Integer:
      return IntToStr(store_.Int(index_, row));
    case FieldType::Boolean:
      return store_.Int(index_, row) != 0 ? "True" : "False";
    case FieldType::Float:
      return FloatToStr(store_.Real(index_, row));
    case FieldType::DateTime: {
      const TDateTime value(store_.Real(index_, row));
      // The time is written only when there is one, so a date at midnight reads as a plain date.
      return HasTime(value.value) ? DateTimeToStr(value) : DateToStr(value);
    }
    case FieldType::Text:
      return std::string(store_.Text(index_, row));
  }
  return std::string();
}

// Keeps the column's own type instead of converting. Booleans are stored as integers, so the
// comparison with 0 is what makes the variant a boolean one.
Variant MemField::AsVariant() const {
  const uint32_t row = Row();
  if (store_.IsNull(index_, row)) return Variant();
  switch (DataType()) {
    case FieldType::Integer:
      return Variant(store_.Int(index_, row));
    case FieldType::Boolean:
      return Variant(store_.Int(index_, row) != 0);
    case FieldType::Float:
      return Variant(store_.Real(index_, row));
    case FieldType::DateTime:
      return Variant(TDateTime(store_.Real(index_, row)));
    case FieldType::Text:
      return Variant(std::string(store_.Text(index_, row)));
  }
  return Variant();
}

}  // namespace nrw::data

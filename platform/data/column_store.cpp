/*
 * Holds a table by columns: whole numbers and booleans in one vector, reals and dates in another,
 * and texts as run numbers that lead to pieces of one byte arena shared by the columns. Rows are
 * added at the end, either by AppendRow, whose null cells are then filled in the last row, or as
 * copies from another store. The vectors a column uses keep one entry per row, nulls included.
 * Compare orders two cells; CompareToKey orders a cell against a key that MakeKey has converted to
 * the column's type beforehand. Dump and Restore carry the whole store as raw bytes.
 */
#include "platform/data/column_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::data {

namespace {

template <typename T>
int Sign(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// This and IsRealStorage decide which vector a column uses; a type in neither is stored as text
// runs. Code that touches cells must choose by the same tests, or the vector in use falls out of
// step with the rows.
bool IsIntegerStorage(FieldType type) {
  return type == FieldType::Integer || type == FieldType::Boolean;
}

bool IsRealStorage(FieldType type) {
  return type == FieldType::Float || type == FieldType::DateTime;
}

// A double that holds an integral value representable as int64.
bool ToExactInt64(double value, int64_t& out) {
  // Refuses NaN, the infinities and values with a fraction.
  if (!std::isfinite(value) || std::trunc(value) != value) return false;
  // 2^63 itself is refused: it is a double but one past the largest int64.
  if (value < -9223372036854775808.0 || value >= 9223372036854775808.0) return false;
  out = static_cast<int64_t>(value);
  return true;
}

}  // namespace

int64_t DateTimeMillis(double value) {
  // Rounds days to whole milliseconds, so 0.5 gives 43200000. Dates that differ only by the noise
  // of floating point arithmetic then count as equal.
  return std::llround(value * 86400000.0);
}

ColumnStore::ColumnStore(const std::vector<ColumnDef>& columns) {
  columns_.reserve(columns.size());
  for (const ColumnDef& def : columns) {
    Column column;
    column.name = def.name;
    column.type = def.type;
    // Run 0 of a text column is the empty text. Null and empty cells both point to it, so each row
    // has a valid run number.
    if (!IsIntegerStorage(def.type) && !IsRealStorage(def.type)) column.runs.push_back(TextRun{});
    columns_.push_back(std::move(column));
  }
}

void ColumnStore::Clear(size_t expected_rows) {
  // Drops the rows but keeps the column definitions. expected_rows only reserves room; more or
  // fewer rows may follow.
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
      // Run 0 went with the other runs and has to be back before a row refers to it.
      column.runs.push_back(TextRun{});
    }
  }
}

void ColumnStore::AppendRow() {
  for (Column& column : columns_) {
    // A new row starts as null in every column, with a placeholder value beside the flag so that
    // the row number indexes both vectors.
    column.nulls.push_back(1);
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
  // Works on the last row, so AppendRow must have come first; with no rows this subtraction would
  // wrap around.
  const uint32_t row = rows_ - 1;
  c.nulls[row] = 1;
  if (IsIntegerStorage(c.type)) {
    c.ints[row] = 0;
  } else if (IsRealStorage(c.type)) {
    c.reals[row] = 0.0;
  } else {
    // Only the reference is reset. A run set earlier for this cell stays in runs, and its bytes
    // stay in arena_, until Clear.
    c.run_of_row[row] = 0;
  }
}

void ColumnStore::SetOtherText(int column, std::string_view value) {
  Column& c = columns_[column];
  // A run keeps its size in 32 bits. The test comes before any change, so a refused text leaves
  // the cell as it was.
  if (value.size() > std::numeric_limits<uint32_t>::max()) {
    throw DatabaseError(nrw::Tr("Column '%1': text value too long", c.name));
  }
  const uint32_t row = rows_ - 1;
  c.nulls[row] = 0;
  if (value.empty()) {
    // An empty text is not null: it shares run 0 with null cells, and only the null flag tells
    // them apart.
    c.run_of_row[row] = 0;
    return;
  }
  // The current number of runs becomes the new run's number, which must fit the 32 bits of
  // run_of_row.
  if (c.runs.size() > std::numeric_limits<uint32_t>::max()) {
    throw DatabaseError(nrw::Tr("Column '%1': too many rows", c.name));
  }
  c.run_of_row[row] = static_cast<uint32_t>(c.runs.size());
  // The offset is the arena's size before the bytes are added, so the run must be recorded ahead
  // of the append.
  c.runs.push_back(TextRun{arena_.size(), static_cast<uint32_t>(value.size())});
  arena_.append(value);
}

void ColumnStore::AppendRows(const ColumnStore& from, const std::vector<int>& columns,
                             uint32_t first, uint32_t count) {
  if (count == 0) return;
  // Copying from itself would insert from vectors that grow meanwhile, which invalidates the
  // iterators being read.
  if (&from == this) throw DatabaseError(nrw::Tr("Rows cannot be copied into the store they come from"));
  // Written as a subtraction because first + count could wrap in 32 bits. Of 10 rows, first 8 and
  // count 3 fail, since 3 is more than 10 - 8.
  if (first > from.rows_ || count > from.rows_ - first) {
    throw DatabaseError(nrw::Tr("Rows %1 to %2 are not among the %3 rows to copy",
                                uint64_t{first} + 1, uint64_t{first} + count, from.rows_));
  }
  // columns[d] names the source column for column d of this store. A negative number, or a list
  // that ends early, means nulls. The types are all compared before the first row is added, so a
  // mismatch changes nothing.
  for (size_t d = 0; d < columns_.size() && d < columns.size(); ++d) {
    const int s = columns[d];
    if (s >= from.ColumnCount() ||
        (s >= 0 && from.columns_[static_cast<size_t>(s)].type != columns_[d].type)) {
      throw DatabaseError(nrw::Tr("Column '%1': rows of another column or type cannot be copied into it",
                                  columns_[d].name));
    }
  }
  if (count == 1) {
    AppendRowOf(from, columns, first);
    return;
  }
  // rows_ keeps its old value while the columns grow one after another, so the code below takes
  // the current row from the column's own vector.
  const uint32_t base = rows_;
  for (size_t d = 0; d < columns_.size(); ++d) {
    Column& to = columns_[d];
    const int s = d < columns.size() ? columns[d] : -1;
    if (s < 0) {
      to.nulls.insert(to.nulls.end(), count, uint8_t{1});
      if (IsIntegerStorage(to.type)) {
        to.ints.insert(to.ints.end(), count, 0);
      } else if (IsRealStorage(to.type)) {
        to.reals.insert(to.reals.end(), count, 0.0);
      } else {
        to.run_of_row.insert(to.run_of_row.end(), count, 0);
      }
      continue;
    }
    const Column& src = from.columns_[static_cast<size_t>(s)];
    if (count == 1) {  // a row at a time (a receipt's totals rows): no range insert
      to.nulls.push_back(src.nulls[first]);
    } else {
      to.nulls.insert(to.nulls.end(), src.nulls.begin() + first, src.nulls.begin() + first + count);
    }
    if (IsIntegerStorage(to.type)) {
      if (count == 1) {
        to.ints.push_back(src.ints[first]);
      } else {
        to.ints.insert(to.ints.end(), src.ints.begin() + first, src.ints.begin() + first + count);
      }
    } else if (IsRealStorage(to.type)) {
      if (count == 1) {
        to.reals.push_back(src.reals[first]);
      } else {
        to.reals.insert(to.reals.end(), src.reals.begin() + first,
                        src.reals.begin() + first + count);
      }
    } else {
      // Runs of from are mapped to runs of this store as they come.
      uint32_t last_src = 0, last_to = 0;
      bool have_last = false;
      for (uint32_t r = first; r < first + count; ++r) {
        const uint32_t run = src.run_of_row[r];
        // Run 0 means the empty text in both stores and needs no mapping. last_src is kept over
        // it, so source runs 5, 0, 5 still give the third row the run made for the first.
        if (run == 0) {
          to.run_of_row.push_back(0);
          continue;
        }
        // Rows in sequence that share a run in the source share one here as well, without
        // comparing or copying the text again.
        if (have_last && run == last_src) {
          to.run_of_row.push_back(last_to);
          continue;
        }
        const TextRun& text = src.runs[run];
        // The view points into the arena of from, which is another store, so it stays valid while
        // arena_ grows.
        const std::string_view value(from.arena_.data() + text.offset, text.size);
        const uint32_t row = static_cast<uint32_t>(to.run_of_row.size());
        uint32_t mapped;
        // Past the first row, a run of from other than the row before's is
        // another text than that row's (from shares runs as this store does).
        const TextRun* previous =
            row > 0 && (r == first || src.run_of_row[r - 1] == 0) ? &to.runs[to.run_of_row[row - 1]]
                                                                  : nullptr;
        // Joins the copied rows to the one already last here: if that row holds "A" and the first
        // copied text is "A", its run is used again and no bytes are added.
        if (previous != nullptr && previous->size == value.size() &&
            std::string_view(arena_.data() + previous->offset, previous->size) == value) {
          mapped = to.run_of_row[row - 1];
        } else {
          if (to.runs.size() > std::numeric_limits<uint32_t>::max()) {
            throw DatabaseError(nrw::Tr("Column '%1': too many rows", to.name));
          }
          mapped = static_cast<uint32_t>(to.runs.size());
          to.runs.push_back(TextRun{arena_.size(), text.size});
          arena_.append(value);
        }
        to.run_of_row.push_back(mapped);
        last_src = run;
        last_to = mapped;
        have_last = true;
      }
    }
  }
  // Set once, when every column has received its count of entries.
  rows_ = base + count;
}

void ColumnStore::AppendRowOf(const ColumnStore& from, const std::vector<int>& columns,
                              uint32_t row) {
  // Relies on the checks AppendRows has made of the row, the columns and their types. rows_ stays
  // unchanged up to the end, so until then it is the number of the row being added.
  const size_t mapped = std::min(columns_.size(), columns.size());
  for (size_t d = 0; d < columns_.size(); ++d) {
    Column& to = columns_[d];
    const int s = d < mapped ? columns[d] : -1;
    if (s < 0) {
      to.nulls.push_back(1);
      if (IsIntegerStorage(to.type)) to.ints.push_back(0);
      else if (IsRealStorage(to.type)) to.reals.push_back(0.0);
      else to.run_of_row.push_back(0);
      continue;
    }
    const Column& src = from.columns_[static_cast<size_t>(s)];
    to.nulls.push_back(src.nulls[row]);
    switch (to.type) {
      case FieldType::Integer:
      case FieldType::Boolean:
        to.ints.push_back(src.ints[row]);
        break;
      case FieldType::Float:
      case FieldType::DateTime:
        to.reals.push_back(src.reals[row]);
        break;
      case FieldType::Text: {
        const uint32_t run = src.run_of_row[row];
        // Run 0 is the empty text in either store, so it is carried over as it is.
        if (run == 0) {
          to.run_of_row.push_back(0);
          break;
        }
        const TextRun& text = src.runs[run];
        const char* bytes = from.arena_.data() + text.offset;
        // The row before with the same text: its run serves this row too.
        if (rows_ > 0) {
          const uint32_t previous = to.run_of_row[rows_ - 1];
          const TextRun& before = to.runs[previous];
          // The sizes are compared first, so memcmp reads no more bytes than both texts have.
          if (before.size == text.size &&
              std::memcmp(arena_.data() + before.offset, bytes, text.size) == 0) {
            to.run_of_row.push_back(previous);
            break;
          }
        }
        if (to.runs.size() > std::numeric_limits<uint32_t>::max()) {
          throw DatabaseError(nrw::Tr("Column '%1': too many rows", to.name));
        }
        to.run_of_row.push_back(static_cast<uint32_t>(to.runs.size()));
        to.runs.push_back(TextRun{arena_.size(), text.size});
        arena_.append(bytes, text.size);
        break;
      }
    }
  }
  // Raised last, because the text case above finds the row before at rows_ - 1.
  ++rows_;
}

namespace {

template <class T>
void PutRaw(std::string& out, const T& value) {
  // Writes the value as it lies in memory, so a dump depends on the byte order and type sizes of
  // the machine that wrote it.
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
void PutVector(std::string& out, const std::vector<T>& values) {
  // No length goes with the values; the reader has to know the count, as Restore does from the
  // number of rows.
  out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// Reads of a dump, failing (false) past its end.
struct DumpReader {
  std::string_view bytes;
  size_t at = 0;
  template <class T>
  bool Get(T& value) {
    // at never passes the end of bytes, so this subtraction cannot wrap.
    if (bytes.size() - at < sizeof value) return false;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    at += sizeof value;
    return true;
  }
  template <class T>
  bool GetVector(std::vector<T>& values, size_t count) {
    // Dividing the room left avoids the overflow that count * sizeof(T) could have. It also comes
    // before resize, so a damaged count cannot ask for a huge allocation.
    if (count > (bytes.size() - at) / sizeof(T)) return false;
    values.resize(count);
    std::memcpy(values.data(), bytes.data() + at, count * sizeof(T));
    at += count * sizeof(T);
    return true;
  }
};

// True when every byte is 0 or 1 (read a word at a time).
bool OnlyZeroOrOne(const std::vector<uint8_t>& bytes) {
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    // All bytes are merged into one word and judged once at the end, without a branch for each.
    high |= w;
  }
  for (; i < bytes.size(); ++i) high |= bytes[i];
  // The mask holds every bit of each byte but the lowest, so a single 2 anywhere (bit 0x02) makes
  // the result nonzero.
  return (high & 0xFEFEFEFEFEFEFEFEull) == 0;
}

// True when every value is below limit.
bool AllBelow(const std::vector<uint32_t>& values, uint32_t limit) {
  uint32_t most = 0;
  for (uint32_t v : values) most = std::max(most, v);
  // With no values there is nothing out of range, even for limit 0.
  return values.empty() || most < limit;
}

}  // namespace

void ColumnStore::Dump(std::string& out) const {
  // The order is: rows, number of columns, arena size, arena bytes, then for each column its type,
  // null flags and values. Restore reads exactly this sequence, so a change here needs the same
  // change there.
  PutRaw(out, rows_);
  PutRaw(out, static_cast<uint32_t>(columns_.size()));
  PutRaw(out, static_cast<uint64_t>(arena_.size()));
  out += arena_;
  for (const Column& c : columns_) {
    PutRaw(out, static_cast<uint8_t>(c.type));
    PutVector(out, c.nulls);
    if (IsIntegerStorage(c.type)) {
      PutVector(out, c.ints);
    } else if (IsRealStorage(c.type)) {
      PutVector(out, c.reals);
    } else {
      PutVector(out, c.run_of_row);
      // Texts also need the number of runs, since rows may share runs and it cannot be derived
      // from the row count.
      PutRaw(out, static_cast<uint32_t>(c.runs.size()));
      for (const TextRun& run : c.runs) {
        // Offset and size are written one by one, which keeps any padding of TextRun out of the
        // dump; Restore steps through them at the same 12 bytes a run.
        PutRaw(out, run.offset);
        PutRaw(out, run.size);
      }
    }
  }
}

bool ColumnStore::Restore(std::string_view bytes) {
  // The present rows are dropped before anything is read, so a failed Restore leaves an empty
  // store and not the old contents. The columns must already be defined with the types the dump
  // has.
  Clear(0);
  DumpReader in{bytes};
  uint32_t rows = 0, columns = 0;
  uint64_t arena = 0;
  // The order of the tests matters: each read moves on through the dump, and the arena size is
  // compared with what is left after the three numbers.
  bool ok = in.Get(rows) && in.Get(columns) && columns == columns_.size() && in.Get(arena) &&
            arena <= bytes.size() - in.at;
  if (ok) {
    arena_.assign(bytes.data() + in.at, static_cast<size_t>(arena));
    in.at += static_cast<size_t>(arena);
  }
  for (size_t i = 0; ok && i < columns_.size(); ++i) {
    Column& c = columns_[i];
    uint8_t type = 0;
    ok = in.Get(type) && type == static_cast<uint8_t>(c.type) && bytes.size() - in.at >= rows;
    if (!ok) break;
    ok = in.GetVector(c.nulls, rows) && OnlyZeroOrOne(c.nulls);
    if (!ok) break;
    if (IsIntegerStorage(c.type)) {
      ok = in.GetVector(c.ints, rows);
    } else if (IsRealStorage(c.type)) {
      ok = in.GetVector(c.reals, rows);
    } else {
      uint32_t runs = 0;
      // At least run 0 must be there, and the number of runs is held against the bytes left before
      // resize makes room for them.
      ok = in.GetVector(c.run_of_row, rows) && in.Get(runs) && runs > 0 &&
           runs <= (bytes.size() - in.at) / (sizeof(uint64_t) + sizeof(uint32_t));
      if (!ok) break;
      // Their room was checked above.
      c.runs.resize(runs);
      const char* p = bytes.data() + in.at;
      bool inside = true;
      for (TextRun& run : c.runs) {
        std::memcpy(&run.offset, p, sizeof run.offset);
        std::memcpy(&run.size, p + sizeof run.offset, sizeof run.size);
        p += sizeof run.offset + sizeof run.size;
        // Tests the offset first and then subtracts, so a huge offset or size cannot wrap and pass
        // as lying inside the arena.
        inside &= run.offset <= arena && run.size <= arena - run.offset;
      }
      in.at += static_cast<size_t>(p - (bytes.data() + in.at));
      // Each row's run number must lead to an existing run, as later readings of the cell index
      // runs with it unchecked.
      ok = inside && AllBelow(c.run_of_row, runs);
    }
  }
  // Bytes left over mean the dump does not match these columns, so it is refused as a whole.
  ok = ok && in.at == bytes.size();
  if (!ok) {
    // Columns read before the failure are already filled; clearing brings them back in line with
    // zero rows.
    Clear(0);
    return false;
  }
  // rows_ stays 0 until every column has passed its checks.
  rows_ = rows;
  return true;
}

int ColumnStore::Compare(int column, uint32_t a, uint32_t b) const {
  const Column& c = columns_[column];
  const bool null_a = c.nulls[a];
  const bool null_b = c.nulls[b];
  // Nulls sort before values: a null a gives Sign(false, true), which is -1. Two nulls are equal.
  if (null_a || null_b) return Sign(!null_a, !null_b);
  switch (c.type) {
    case FieldType::Integer:
    case FieldType::Boolean:
      return Sign(c.ints[a], c.ints[b]);
    case FieldType::Float:
      return Sign(c.reals[a], c.reals[b]);
    case FieldType::DateTime:
      // Compared in milliseconds, as CompareToKey does, so sorting and key lookup agree on which
      // dates are equal.
      return Sign(DateTimeMillis(c.reals[a]), DateTimeMillis(c.reals[b]));
    case FieldType::Text: {
      // Texts are ordered byte by byte without regard to locale or case, so "Z" comes before "a".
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
            // A number that is no exact int64 is kept as a real instead of being rounded. With a
            // key of 2.5, a cell of 2 lies below and a cell of 3 above, where a rounded key would
            // equal one of them.
            key.fractional = true;
            key.real = d;
          }
        } else if (value.Type() == VarType::Text) {
          // Text for an integer column must be written as a whole number; "2.5" throws here,
          // though the float 2.5 is accepted.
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
          // Thrown here and not by AsDateTime so that the short reason fits the message built
          // below.
          throw ConvertError(nrw::Tr("a boolean is not a date"));
        } else {
          d = value.AsDateTime().value;
        }
        // A date key is held in key.integer as milliseconds, the form CompareToKey computes for
        // the cell.
        key.integer = DateTimeMillis(d);
        break;
      }
      case FieldType::Text:
        key.text = value.AsString();
        break;
    }
  } catch (const ConvertError& e) {
    // Conversion errors are thrown again with the column's name in front, since the inner message
    // knows only the value.
    throw ConvertError(nrw::Tr("Range key for column '%1': %2", c.name, e.what()));
  }
  return key;
}

int ColumnStore::CompareToKey(int column, uint32_t row, const ColumnKey& key) const {
  // The column's type decides which field of the key is read, so the key must come from MakeKey
  // for a column of the same type.
  const Column& c = columns_[column];
  const bool null_cell = c.nulls[row];
  // The same order of nulls as in Compare: a null key equals null cells and lies below every other
  // cell.
  if (null_cell || key.null) return Sign(!null_cell, !key.null);
  switch (c.type) {
    case FieldType::Integer:
      // The cell is widened to a double only for keys that are no exact int64; the others are
      // compared as integers, which keeps large numbers exact.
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

/*
 * Keeps the rows in a column store and presents them through a vector of row positions, so that
 * sorting and ranging never move a cell. A load writes the store between BeginLoad and EndLoad;
 * EndLoad then sorts the positions by the index columns and puts the cursor on the first record.
 * Navigation and ranges work on that sorted vector only, so rows being appended are not visible
 * until it is rebuilt. Each move of the cursor copies the store row under it into one shared
 * record, through which the field objects find their cells.
 */
#include "platform/data/mem_data_set.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/blanks.h"
#include "platform/core/names.h"
#include "platform/data/column_store.h"
#include "platform/data/mem_field.h"

namespace nrw {

namespace {

// Column names are hashed and compared without regard to ASCII case, so
// that a lookup needs no lower-case copy of the name (fields are looked up
// by name for every receipt).
using FoldedHash = names::NameHash;
using FoldedEqual = names::NameEqual;

using text::TrimBlanks;

}  // namespace

// The data set's state. The cursor is a position in `order` (row positions
// in index order); the active range is [lo, hi) of `order`, the whole of it
// when no range is set. `current` mirrors the row under the cursor for the
// fields.
struct MemDataSet::Impl {
  // The fields are built on this object's own store and current, so both must stay at one address
  // for as long as the fields live. With columns "A", "B", "a" the map holds A -> 0 and B -> 1;
  // the third column is reached by index only.
  Impl(const std::vector<ColumnDef>& columns, MemDataSet& owner) : store(columns) {
    fields.reserve(columns.size());
    for (int i = 0; i < store.ColumnCount(); ++i) {
      fields.push_back(std::make_unique<data::MemField>(store, current, owner, i));
      by_name.emplace(columns[i].name, i);  // the first of equal names wins
    }
  }

  // Returns -1 for an unknown name; callers choose between an exception and a null pointer.
  int Lookup(std::string_view name) const {
    const auto it = by_name.find(name);
    return it == by_name.end() ? -1 : it->second;
  }

  size_t Count() const { return hi - lo; }

  // Must follow every change of pos, lo, hi or order, or the fields go on reading the former row.
  // In an empty range pos may lie past the end of order, so validity is settled before order is
  // indexed.
  void Sync() {
    current.valid = lo < hi;
    current.row = current.valid ? order[pos] : 0;
  }

  // An empty range sets both bof and eof; otherwise only bof is set.
  void MoveFirst() {
    pos = lo;
    bof = true;
    eof = lo == hi;
    Sync();
  }

  // Row positions in index order over the whole data set; cancels any range.
  void Rebuild() {
    order.resize(store.RowCount());
    // Load order first: with no index columns this is already the final order.
    std::iota(order.begin(), order.end(), 0u);
    if (!index_columns.empty()) {
      // The stable sort keeps rows with equal keys in load order: index values 5, 2, 5 give the
      // order 1, 0, 2.
      std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
        for (int column : index_columns) {
          const int r = store.Compare(column, a, b);
          if (r != 0) return r < 0;
        }
        // Equal rows must compare as not less, as the sort requires a strict ordering.
        return false;
      });
    }
    lo = 0;
    hi = order.size();
    MoveFirst();
  }

  // The row against a partial key over the first keys.size() index columns.
  int CompareToKeys(uint32_t row, const std::vector<data::ColumnKey>& keys) const {
    // Columns past the key are not compared, so a partial key equals every row that shares its
    // leading values. An empty key equals all rows, which leaves that side of a range open.
    for (size_t i = 0; i < keys.size(); ++i) {
      const int r = store.CompareToKey(index_columns[i], row, keys[i]);
      if (r != 0) return r;
    }
    return 0;
  }

  void CheckColumn(int column) const {
    if (column < 0 || column >= store.ColumnCount()) {
      throw DatabaseError(nrw::Tr("Column index %1 is out of range (0..%2)", column,
                                  store.ColumnCount() - 1));
    }
  }

  // The row being loaded must exist before a cell is set.
  void CheckCell(int column) const {
    // One combined test on the path taken for each cell; which condition failed is worked out only
    // in RefuseCell.
    if (loading && column >= 0 && column < store.ColumnCount() && store.RowCount() != 0) [[likely]]
      return;
    RefuseCell(column);
  }
  // Kept out of line so that the setters do not carry the message building. CheckColumn throws
  // first for a bad index, so the second message can name the column.
  [[noreturn]] __attribute__((noinline)) void RefuseCell(int column) const {
    CheckColumn(column);
    throw DatabaseError(nrw::Tr("Column '%1': no row to fill (BeginLoad and AppendRow come first)",
                                store.Name(column)));
  }

  // The fields are declared after store and current and are therefore destroyed before them.
  data::ColumnStore store;
  data::CurrentRow current;
  std::vector<std::unique_ptr<data::MemField>> fields;
  std::unordered_map<std::string, int, FoldedHash, FoldedEqual> by_name;  // name -> column
  std::string index_names;                       // as the caller set them
  std::vector<int> index_columns;
  std::vector<uint32_t> order;
  // Invariant: lo <= hi <= order.size(), and lo <= pos < hi whenever the range has records.
  size_t lo = 0;
  size_t hi = 0;
  size_t pos = 0;
  // Stored rather than derived from pos: stepping past either end sets a flag but leaves pos on
  // the last or first record.
  bool eof = true;
  bool bof = true;
  bool loading = false;
};

// columns_ is declared before impl_ and so is initialised first; Impl must be built from it, as
// the parameter has been moved from by then.
MemDataSet::MemDataSet(std::vector<ColumnDef> columns)
    : columns_(std::move(columns)), impl_(std::make_unique<Impl>(columns_, *this)) {}

// Defined here because destroying the unique_ptr needs the complete Impl.
MemDataSet::~MemDataSet() = default;

// ------------------------------------------------------------------ loading

void MemDataSet::BeginLoad(size_t expected_rows) {
  // The positions and bounds go together with the rows they refer to. The index columns are left
  // alone, so EndLoad sorts the new rows by the same index.
  impl_->store.Clear(expected_rows);
  impl_->order.clear();
  impl_->lo = impl_->hi = 0;
  impl_->loading = true;
  impl_->MoveFirst();
}

void MemDataSet::AppendRow() {
  if (!impl_->loading) {
    throw DatabaseError(nrw::Tr("Data set: AppendRow outside BeginLoad/EndLoad"));
  }
  impl_->store.AppendRow();
}

void MemDataSet::SetNull(int column) {
  impl_->CheckCell(column);
  impl_->store.SetNull(column);
}

// Only an exact type match takes the short way. A Boolean column shares the integer storage but
// still goes through SetValue, so that it holds nothing but 0 or 1.
void MemDataSet::SetInteger(int column, int64_t value) {
  impl_->CheckCell(column);
  if (impl_->store.Type(column) == FieldType::Integer) {
    impl_->store.SetInt(column, value);
  } else {
    SetValue(column, Variant(value));
  }
}

// A DateTime column also stores doubles, yet takes the variant route so that the conversion to a
// date is applied.
void MemDataSet::SetFloat(int column, double value) {
  impl_->CheckCell(column);
  if (impl_->store.Type(column) == FieldType::Float) {
    impl_->store.SetReal(column, value);
  } else {
    SetValue(column, Variant(value));
  }
}

void MemDataSet::SetDateTime(int column, TDateTime value) {
  impl_->CheckCell(column);
  if (impl_->store.Type(column) == FieldType::DateTime) {
    impl_->store.SetReal(column, value.value);
  } else {
    SetValue(column, Variant(value));
  }
}

void MemDataSet::SetText(int column, std::string_view value) {
  impl_->CheckCell(column);
  if (impl_->store.Type(column) == FieldType::Text) {
    impl_->store.SetText(column, value);
  } else {
    SetValue(column, Variant(std::string(value)));
  }
}

void MemDataSet::SetBoolean(int column, bool value) {
  impl_->CheckCell(column);
  if (impl_->store.Type(column) == FieldType::Boolean) {
    impl_->store.SetInt(column, value ? 1 : 0);
  } else {
    SetValue(column, Variant(value));
  }
}

void MemDataSet::SetValue(int column, const Variant& value) {
  impl_->CheckCell(column);
  data::ColumnStore& store = impl_->store;
  if (value.IsNull()) {
    store.SetNull(column);
    return;
  }
  // The conversion runs before the store's setter, so a value that does not convert leaves the
  // cell as it was. The exception is thrown again to put the column's name in front.
  try {
    switch (store.Type(column)) {
      case FieldType::Integer:
        store.SetInt(column, value.AsInt64());
        break;
      case FieldType::Boolean:
        store.SetInt(column, value.AsBoolean() ? 1 : 0);
        break;
      case FieldType::Float:
        store.SetReal(column, value.AsFloat());
        break;
      case FieldType::DateTime:
        store.SetReal(column, value.AsDateTime().value);
        break;
      case FieldType::Text:
        store.SetText(column, value.AsString());
        break;
    }
  } catch (const ConvertError& e) {
    throw ConvertError(nrw::Tr("Column '%1': %2", store.Name(column), e.what()));
  }
}

void MemDataSet::AppendRows(const MemDataSet& from, const std::vector<int>& columns,
                            size_t first, size_t count) {
  if (!impl_->loading) {
    throw DatabaseError(nrw::Tr("Data set: AppendRows outside BeginLoad/EndLoad"));
  }
  impl_->store.AppendRows(from.impl_->store, columns, static_cast<uint32_t>(first),
                          static_cast<uint32_t>(count));
}

void MemDataSet::DumpRows(std::string& out) const { impl_->store.Dump(out); }

// EndLoad runs after a failed restore too: it closes the load and rebuilds the order over the
// empty store.
bool MemDataSet::RestoreRows(std::string_view bytes) {
  BeginLoad();
  const bool ok = impl_->store.Restore(bytes);
  EndLoad();
  return ok;
}

void MemDataSet::EndLoad() {
  impl_->loading = false;
  impl_->Rebuild();
}

// --------------------------------------------------------------- navigation

void MemDataSet::First() { impl_->MoveFirst(); }

// In a range of two records, the first Next moves to record 2 with eof still false; the second
// stays there and sets eof. A loop that tests Eof after each Next thus visits both.
void MemDataSet::Next() {
  Impl& s = *impl_;
  if (s.lo == s.hi) {
    s.eof = s.bof = true;
    return;
  }
  s.bof = false;
  if (s.pos + 1 < s.hi) {
    ++s.pos;
    s.eof = false;
    s.Sync();
  } else {
    s.eof = true;  // stays on the last record
  }
}

// Since pos stays on the last record at eof, Prior from there goes to the record before the last:
// at the end of two records it lands on record 1.
void MemDataSet::Prior() {
  Impl& s = *impl_;
  if (s.lo == s.hi) {
    s.eof = s.bof = true;
    return;
  }
  s.eof = false;
  if (s.pos > s.lo) {
    --s.pos;
    s.bof = false;
    s.Sync();
  } else {
    s.bof = true;  // stays on the first record
  }
}

bool MemDataSet::Eof() const { return impl_->eof; }

bool MemDataSet::Bof() const { return impl_->bof; }

bool MemDataSet::IsEmpty() const { return impl_->Count() == 0; }

int MemDataSet::RecordCount() const { return static_cast<int>(impl_->Count()); }

// Counted from 1 within the range: lo = 4 and pos = 6 give 3. An empty range gives 0.
int MemDataSet::RecNo() const {
  const Impl& s = *impl_;
  return s.lo == s.hi ? 0 : static_cast<int>(s.pos - s.lo) + 1;
}

// The inverse of RecNo: record 3 with lo = 4 sets pos to 6. Both flags are cleared, so Bof is
// false even after moving to record 1.
void MemDataSet::SetRecNo(int recno) {
  Impl& s = *impl_;
  const int count = static_cast<int>(s.Count());
  if (recno < 1 || recno > count) {
    throw DatabaseError(count == 0
                            ? nrw::Tr("Record number %1 is out of range (no records)", recno)
                            : nrw::Tr("Record number %1 is out of range (1..%2)", recno, count));
  }
  s.pos = s.lo + static_cast<size_t>(recno - 1);
  s.eof = s.bof = false;
  s.Sync();
}

// ------------------------------------------------------------------ columns

int MemDataSet::FieldCount() const { return impl_->store.ColumnCount(); }

TField& MemDataSet::Fields(int index) {
  if (index < 0 || index >= FieldCount()) {
    throw DatabaseError(nrw::Tr("Field index %1 is out of range (0..%2)", index, FieldCount() - 1));
  }
  return *impl_->fields[index];
}

TField& MemDataSet::FieldByName(const std::string& name) {
  TField* field = FindField(name);
  if (field == nullptr) throw DatabaseError(nrw::Tr("Field '%1' not found", name));
  return *field;
}

TField* MemDataSet::FindField(const std::string& name) {
  const int index = impl_->Lookup(name);
  return index < 0 ? nullptr : impl_->fields[index].get();
}

// ------------------------------------------------------------ index, ranges

void MemDataSet::SetIndexFieldNames(const std::string& names) {
  // Collected in a local first: an unknown name throws while the old index, order and range are
  // still in place.
  std::vector<int> columns;
  std::string_view rest(names);
  while (true) {
    const size_t cut = rest.find(';');
    // Blank parts are skipped, so "A; ;B" gives the columns A and B. A list without any name
    // removes the index and returns to load order.
    const std::string_view name = TrimBlanks(rest.substr(0, cut));
    if (!name.empty()) {
      const int column = impl_->Lookup(name);
      if (column < 0) {
        throw DatabaseError(nrw::Tr("Index '%1': field '%2' not found", names, name));
      }
      columns.push_back(column);
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  impl_->index_names = names;
  impl_->index_columns = std::move(columns);
  impl_->Rebuild();
}

std::string MemDataSet::GetIndexFieldNames() const { return impl_->index_names; }

// Both ends are inclusive, and either key may cover fewer columns than the index. The whole order
// is searched, not the present range, so a new range replaces the former one.
void MemDataSet::SetRange(const VariantArray& start, const VariantArray& end) {
  Impl& s = *impl_;
  const size_t columns = s.index_columns.size();
  if (columns == 0) throw DatabaseError(nrw::Tr("SetRange: the data set has no index"));
  if (start.size() > columns || end.size() > columns) {
    throw DatabaseError(nrw::Tr("SetRange: %1 key values for the %2 columns of index '%3'",
                                std::max(start.size(), end.size()), columns, s.index_names));
  }
  // Convert every key first: a key that does not convert changes nothing.
  std::vector<data::ColumnKey> low;
  std::vector<data::ColumnKey> high;
  for (size_t i = 0; i < start.size(); ++i) {
    low.push_back(s.store.MakeKey(s.index_columns[i], start[i]));
  }
  for (size_t i = 0; i < end.size(); ++i) {
    high.push_back(s.store.MakeKey(s.index_columns[i], end[i]));
  }
  // The binary searches rely on order being sorted by index_columns, which Rebuild ensures. For
  // values 1, 3, 3, 5 and both keys 3, first is position 1 and last is position 3: the range holds
  // the two middle rows.
  const auto first = std::partition_point(s.order.begin(), s.order.end(), [&](uint32_t row) {
    return s.CompareToKeys(row, low) < 0;
  });
  const auto last = std::partition_point(s.order.begin(), s.order.end(), [&](uint32_t row) {
    return s.CompareToKeys(row, high) <= 0;
  });
  s.lo = static_cast<size_t>(first - s.order.begin());
  // A start key above the end key gives an empty range: with 1, 3, 3, 5, start 5 and end 1, first
  // is 3 and last is 1, so hi is raised to 3.
  s.hi = std::max(s.lo, static_cast<size_t>(last - s.order.begin()));
  s.MoveFirst();
}

// The order is still sorted, so widening the bounds is enough; the cursor goes to the first record
// of the whole data set.
void MemDataSet::CancelRange() {
  impl_->lo = 0;
  impl_->hi = impl_->order.size();
  impl_->MoveFirst();
}

const data::ColumnStore& MemDataSet::Store() const { return impl_->store; }

// Rows written through this reference bypass order, so they reach navigation only when EndLoad
// rebuilds it.
data::ColumnStore& MemDataSet::LoadStore() {
  if (!impl_->loading) {
    throw DatabaseError(nrw::Tr("Data set: LoadStore outside BeginLoad/EndLoad"));
  }
  return impl_->store;
}

}  // namespace nrw

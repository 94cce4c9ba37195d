// WindowDataSet: chunks of a streamed result, dropped once no move of the
// data set contract can reach them again.
#include "platform/data/window_data_set.h"

#include <algorithm>
#include <utility>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/data/column_store.h"

namespace nrw {

// Serves a result that can only be read forward as a navigable data set, by moving a record number
// over a queue of consecutive chunks. A move fetches up to the row (Ensure), stands on it and
// reads ahead (MoveTo), then settles where its group starts. Next and SetRecNo finish by letting
// go of older rows (DropBefore); Prior drops none. Columns are read through Field objects that
// look up the current chunk at each read. Fields, HeldRow and Current share the chunks' own
// cursors, so positioned_ must be cleared whenever the current chunk's cursor may have moved.
RowSource::~RowSource() = default;

// A column of the window: reads the current row of the chunk holding it.
class WindowDataSet::Field final : public TField {
 public:
  Field(WindowDataSet& owner, int index) : owner_(owner), index_(index) {}
  const std::string& FieldName() const override { return Shape().FieldName(); }
  FieldType DataType() const override { return Shape().DataType(); }
  int Index() const override { return index_; }
  TDataSet& DataSet() const override { return owner_; }
  bool IsNull() const override { return Read().IsNull(); }
  int AsInteger() const override { return Read().AsInteger(); }
  int64_t AsLargeInt() const override { return Read().AsLargeInt(); }
  double AsFloat() const override { return Read().AsFloat(); }
  TDateTime AsDateTime() const override { return Read().AsDateTime(); }
  std::string AsString() const override { return Read().AsString(); }
  Variant AsVariant() const override { return Read().AsVariant(); }

 private:
  // Name and type come from shape_, which outlives every chunk, so they can be read with no
  // current row and across restarts.
  TField& Shape() const { return owner_.shape_->Fields(index_); }
  TField& Read() const { return owner_.CurrentField(index_); }
  WindowDataSet& owner_;
  int index_;
};

WindowDataSet::WindowDataSet(std::unique_ptr<RowSource> source, std::function<int()> count,
                             WindowOptions options)
    : source_(std::move(source)), count_(std::move(count)), options_(std::move(options)) {
  // Fetch reports the end by returning 0, so asking it for 0 rows could not be told from a
  // finished source.
  if (options_.chunk_rows == 0) options_.chunk_rows = 1;
  Restart();
  First();
}

WindowDataSet::~WindowDataSet() = default;

// Start and the column check come before the window is emptied. Callers must position the data set
// afterwards, since recno_, group_start_ and group_ keep their old values here.
void WindowDataSet::Restart() {
  std::vector<ColumnDef> columns = source_->Start();
  ++starts_;
  // Appended last, so the source's own columns keep the indexes it gave them.
  for (const ColumnDef& c : options_.null_columns) columns.push_back(c);
  // Built on the first start only: fields handed out earlier refer to shape_ by index, so a later
  // start must match its column count and never replaces it.
  if (!shape_) {
    shape_ = std::make_unique<MemDataSet>(columns);
    TField* group = shape_->FindField(options_.group_column);
    if (group == nullptr)
      throw DatabaseError(nrw::Tr("%1: the group column '%2' is not among its columns",
                                  options_.label, options_.group_column));
    group_index_ = group->Index();
    group_is_text_ = columns[static_cast<size_t>(group_index_)].type == FieldType::Text;
    for (int i = 0; i < shape_->FieldCount(); ++i)
      fields_.push_back(std::make_unique<Field>(*this, i));
  } else if (static_cast<int>(columns.size()) != shape_->FieldCount()) {
    throw DatabaseError(nrw::Tr("%1: read again, it returned %2 columns instead of %3",
                                options_.label, columns.size(), shape_->FieldCount()));
  }
  // The data sets are kept for reuse, all of them here, without DropBefore's limit of four. As
  // none is destroyed, fields_of_ and the field pointers cached with it stay valid.
  while (!chunks_.empty()) {
    spare_.push_back(std::move(chunks_.front().rows));
    chunks_.pop_front();
  }
  current_ = nullptr;
  positioned_ = false;
  // walked_ and counted_ are deliberately left alone: the new read is checked against the row
  // total already known.
  fetched_ = 0;
  held_from_ = 1;
  ended_ = false;
}

bool WindowDataSet::FetchChunk() {
  if (ended_) return false;
  std::unique_ptr<MemDataSet> rows;
  if (!spare_.empty()) {
    rows = std::move(spare_.back());
    spare_.pop_back();
  } else {
    rows = std::make_unique<MemDataSet>(shape_->Columns());
  }
  const size_t got = source_->Fetch(*rows, options_.chunk_rows);
  if (got == 0) {
    // Set before the totals are compared, so that after a raise further calls return false instead
    // of fetching past the end.
    ended_ = true;
    spare_.push_back(std::move(rows));
    const int known = Known();
    if (known >= 0 && fetched_ != known)
      throw DatabaseError(
          walked_ >= 0 ? nrw::Tr("%1: its rows ended after %2 rows, but an earlier read gave %3 "
                                 "(did the data change while it was read?)",
                                 options_.label, fetched_, known)
                       : nrw::Tr("%1: its rows ended after %2 rows, but its count gave %3 "
                                 "(did the data change while it was read?)",
                                 options_.label, fetched_, known));
    // From here on this total takes precedence over the caller's count in Known and RecordCount.
    walked_ = fetched_;
    return false;
  }
  // Record numbers run on without gaps: with 256 rows already fetched, the next chunk's first is
  // 257.
  chunks_.push_back(Chunk{std::move(rows), fetched_ + 1, static_cast<int>(got)});
  fetched_ += static_cast<int>(got);
  const int known = Known();
  if (known >= 0 && fetched_ > known)
    throw DatabaseError(
        walked_ >= 0 ? nrw::Tr("%1: it gave more rows (%2 so far) than an earlier read, %3 "
                               "(did the data change while it was read?)",
                               options_.label, fetched_, known)
                     : nrw::Tr("%1: it gave more rows (%2 so far) than its count, %3 "
                               "(did the data change while it was read?)",
                               options_.label, fetched_, known));
  return true;
}

bool WindowDataSet::Ensure(int recno) {
  // Reads forward only. A true result means the row has been fetched, not that it is still held;
  // callers compare with FirstHeld for that.
  while (fetched_ < recno && FetchChunk()) {
  }
  return recno <= fetched_;
}

WindowDataSet::Chunk* WindowDataSet::ChunkOf(int recno) {
  if (current_ != nullptr && recno >= current_->first && recno < current_->first + current_->count)
    return current_;
  for (Chunk& c : chunks_)
    if (recno >= c.first && recno < c.first + c.count) return &c;
  return nullptr;
}

int WindowDataSet::RecordCount() const {
  if (walked_ >= 0) return walked_;
  if (fetched_ == 0 && ended_) return 0;
  // A missing or negative count becomes 0, because -1 in counted_ means not asked yet.
  if (counted_ < 0) counted_ = std::max(count_ ? count_() : 0, 0);
  return counted_;
}

int WindowDataSet::FirstHeld() const {
  return chunks_.empty() ? 0 : std::max(held_from_, chunks_.front().first);
}

TDataSet* WindowDataSet::HeldRow(int recno) {
  // Past this test ChunkOf cannot return null, as the chunks cover every row from FirstHeld to
  // fetched_.
  if (chunks_.empty() || recno < FirstHeld() || recno > fetched_) return nullptr;
  Chunk* c = ChunkOf(recno);
  const int local = recno - c->first + 1;
  if (c->rows->RecNo() != local) c->rows->SetRecNo(local);
  if (c == current_) positioned_ = false;  // moved here, and the caller may move it
  return c->rows.get();
}

TDataSet& WindowDataSet::Current() {
  if (current_ == nullptr) return *shape_;
  const int local = recno_ - current_->first + 1;
  if (current_->rows->RecNo() != local) current_->rows->SetRecNo(local);
  positioned_ = false;  // the caller may move it
  return *current_->rows;
}

void WindowDataSet::Position() {
  MemDataSet& rows = *current_->rows;
  // The pointers are looked up again only when the current chunk is another data set; moves within
  // a chunk reuse them.
  if (fields_of_ != &rows) {
    current_fields_.resize(static_cast<size_t>(rows.FieldCount()));
    for (int i = 0; i < rows.FieldCount(); ++i) current_fields_[static_cast<size_t>(i)] = &rows.Fields(i);
    fields_of_ = &rows;
  }
  const int local = recno_ - current_->first + 1;
  if (rows.RecNo() != local) rows.SetRecNo(local);
  positioned_ = true;
}

// The row must be held. A null text takes the slower path below and is compared by its AsString
// value, like a column of another type.
std::string_view WindowDataSet::GroupOf(int recno) {
  Chunk* chunk = HeldRow(recno) != nullptr ? ChunkOf(recno) : nullptr;
  if (group_is_text_ && chunk != nullptr) {
    const data::ColumnStore& store = chunk->rows->Store();
    const uint32_t row = static_cast<uint32_t>(recno - chunk->first);
    if (!store.IsNull(group_index_, row)) return store.Text(group_index_, row);
  }
  group_text_ = HeldRow(recno)->Fields(group_index_).AsString();
  return group_text_;
}

int WindowDataSet::GroupStartOf(int recno) {
  // Copied, because each GroupOf call in the loop may overwrite group_text_, which the view can
  // point into.
  const std::string group(GroupOf(recno));
  int start = recno;
  while (start > FirstHeld() && GroupOf(start - 1) == group) --start;
  return start;
}

void WindowDataSet::DropBefore(int recno) {
  // Only whole chunks go, so held_from_ marks the exact limit. With held_from_ 300, chunk 1..256
  // is dropped, while 257..512 stays and FirstHeld gives 300.
  held_from_ = std::max(held_from_, recno);
  while (!chunks_.empty() && chunks_.front().first + chunks_.front().count <= held_from_) {
    if (&chunks_.front() == current_) break;  // never the current row's
    if (spare_.size() < 4) {
      spare_.push_back(std::move(chunks_.front().rows));
    } else if (chunks_.front().rows.get() == fields_of_) {
      fields_of_ = nullptr;  // its data set goes: another may take its address
    }
    chunks_.pop_front();
  }
}

bool WindowDataSet::MoveTo(int recno) {
  current_ = ChunkOf(recno);
  recno_ = recno;
  const std::string_view group = GroupOf(recno);
  const bool changed = group != group_;
  // The view is compared and copied before Ensure fetches more rows, as it is valid only until the
  // next read.
  if (changed) group_.assign(group);
  // The look-ahead is read before it is reached.
  Ensure(recno + static_cast<int>(std::min<size_t>(options_.look_ahead, 1 << 30)));
  current_ = ChunkOf(recno);
  positioned_ = false;
  return changed;
}

void WindowDataSet::NotHeld(int recno, const char* what) const {
  // TRANSLATORS: %2 is an operation (Prior, SetRecNo).
  throw DatabaseError(nrw::Tr("%1: %2 cannot reach row %3, which is no longer held (rows %4 to %5 "
                              "are): its rows are read once, in order, and only the current "
                              "group, the one before it and the rows read ahead are kept",
                              options_.label, what, recno, FirstHeld(), fetched_));
}

void WindowDataSet::First() {
  // An empty window gives 0 here and needs no restart; Ensure then finds out whether there is a
  // first row.
  if (FirstHeld() > 1) Restart();
  if (!Ensure(1)) {
    recno_ = 0;
    current_ = nullptr;
    positioned_ = false;
    eof_ = bof_ = true;
    return;
  }
  MoveTo(1);
  group_start_ = 1;
  bof_ = true;
  eof_ = false;
}

void WindowDataSet::Next() {
  if (IsEmpty()) {
    eof_ = bof_ = true;
    return;
  }
  bof_ = false;
  const int next = recno_ + 1;
  if (!Ensure(next)) {
    eof_ = true;  // stays on the last row
    return;
  }
  // With groups 1..3 and 4..6, going from 3 to 4 keeps rows from 1, so Prior still works; going
  // from 4 to 5 passes 4, and rows 1..3 fall out of reach.
  const int before = group_start_;  // the group of the row left stays held
  if (MoveTo(next)) group_start_ = next;
  eof_ = false;
  DropBefore(before);
}

void WindowDataSet::Prior() {
  if (IsEmpty()) {
    eof_ = bof_ = true;
    return;
  }
  eof_ = false;
  if (recno_ <= 1) {
    bof_ = true;  // stays on the first row
    return;
  }
  const int prior = recno_ - 1;
  if (prior < FirstHeld()) NotHeld(prior, "Prior");
  // Taken before MoveTo changes recno_. Stepping back from a group's first row enters the group
  // before, whose start must be searched for; otherwise group_start_ still holds.
  const bool group_left = recno_ == group_start_;
  MoveTo(prior);
  if (group_left) group_start_ = GroupStartOf(prior);
  bof_ = false;
}

void WindowDataSet::SetRecNo(int recno) {
  const int count = RecordCount();
  if (recno < 1 || recno > count) {
    throw DatabaseError(count == 0
                            ? nrw::Tr("Record number %1 is out of range (no records)", recno)
                            : nrw::Tr("Record number %1 is out of range (1..%2)", recno, count));
  }
  // Must come before the NotHeld test, which would otherwise refuse row 1.
  if (recno == 1 && FirstHeld() > 1) Restart();
  if (recno < FirstHeld()) NotHeld(recno, "SetRecNo");
  if (!Ensure(recno)) NotHeld(recno, "SetRecNo");  // (Ensure raised: fewer rows than counted)
  MoveTo(recno);
  // Searched for while the older rows are still held. With groups 1..3 and 4..6, row 5 then keeps
  // rows from 4, but row 4 keeps them from 1.
  group_start_ = GroupStartOf(recno);
  eof_ = bof_ = false;
  // What is before the group of the row before this one is out of reach.
  DropBefore(recno > group_start_ ? group_start_ : GroupStartOf(std::max(recno - 1, FirstHeld())));
}

int WindowDataSet::FieldCount() const { return shape_->FieldCount(); }

TField& WindowDataSet::Fields(int index) {
  // The cast turns a negative index into a huge one, so this single test catches both ends.
  if (static_cast<size_t>(index) >= fields_.size()) {
    throw DatabaseError(nrw::Tr("Field index %1 is out of range (0..%2)", index, FieldCount() - 1));
  }
  return *fields_[static_cast<size_t>(index)];
}

TField& WindowDataSet::FieldByName(const std::string& name) {
  // shape_ resolves the name; its index then picks this data set's own field, which follows the
  // current row.
  return *fields_[static_cast<size_t>(shape_->FieldByName(name).Index())];
}

TField* WindowDataSet::FindField(const std::string& name) {
  TField* f = shape_->FindField(name);
  return f == nullptr ? nullptr : fields_[static_cast<size_t>(f->Index())].get();
}

}  // namespace nrw

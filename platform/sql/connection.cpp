// Out-of-line destructors: the key functions of the connection interfaces,
// shared by every backend.
#include "platform/sql/connection.h"

#include <algorithm>

namespace nrw {

PrepareError::PrepareError(const std::string& message, int line)
    : DatabaseError(message), line_(line) {}
PrepareError::~PrepareError() = default;

Statement::~Statement() = default;
void Statement::Prefetch(const std::vector<VariantArray>&) {}

std::vector<ColumnDef> Statement::Start() {
  held_.reset();
  held_next_ = 0;
  held_ = Execute(-1);
  return held_->Columns();
}

size_t Statement::Fetch(MemDataSet& target, size_t max_rows) {
  return FetchFromHeld(target, max_rows);
}

size_t Statement::FetchFromHeld(MemDataSet& target, size_t max_rows) {
  target.BeginLoad();
  size_t rows = 0;
  if (!held_) {  // not started, or every row handed out
    target.EndLoad();
    return 0;
  }
  const int count = held_->RecordCount();
  const int columns = std::min(held_->FieldCount(), target.FieldCount());
  while (rows < max_rows && held_next_ < static_cast<size_t>(count)) {
    held_->SetRecNo(static_cast<int>(held_next_) + 1);
    target.AppendRow();
    for (int c = 0; c < columns; ++c) {
      const TField& f = held_->Fields(c);
      if (!f.IsNull()) target.SetValue(c, f.AsVariant());
    }
    ++held_next_;
    ++rows;
  }
  target.EndLoad();
  if (held_next_ >= static_cast<size_t>(count)) held_.reset();  // nothing more to hand out
  return rows;
}
Connection::~Connection() = default;

}  // namespace nrw

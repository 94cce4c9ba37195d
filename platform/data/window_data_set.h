// WindowDataSet: a data set over a result read a few rows at a time, holding
// only a bounded window of it, so that its memory does not grow with the run.
//
// The rows come from a RowSource in chunks. They form groups: consecutive
// rows with the same value in the group column (given by the caller). The
// window holds the group of the current row and of the row before it (so
// that one step back at a group's end, and a return to that group's first
// row, still find their rows), plus a look-ahead of rows read before they
// are reached. A group larger than the look-ahead is held whole all the same.
//
// Navigation follows the data set contract (nrw/data_set.h) for every row
// the window holds. First (and SetRecNo(1)) when row 1 is no longer held
// starts the source again; any other move to a row no longer held raises
// DatabaseError naming the row and the rows held, never reads another row.
// RecordCount is the number of rows the source gave once it has given them
// all; before that it is asked of the caller's count (a count of the same
// result, read in the same snapshot), once. A source that ends before that
// count, or runs past it, or gives another number of rows when read again,
// raises DatabaseError naming both figures.
//
// Columns and their fields are those of the chunks, so they read exactly as
// a MemDataSet's; a TField taken once stays valid for the data set's life.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nrw/data_set.h"
#include "nrw/export.h"
#include "platform/data/mem_data_set.h"

namespace nrw {

// Where the rows of a WindowDataSet come from.
class NRW_EXPORT RowSource {
 public:
  virtual ~RowSource();
  // (Re)starts the result from its first row; returns its columns.
  virtual std::vector<ColumnDef> Start() = 0;
  // Loads chunk anew with the next rows, at most max_rows; 0 at the end.
  // chunk's first columns are those Start returned, any others stay null.
  virtual size_t Fetch(MemDataSet& chunk, size_t max_rows) = 0;
};

struct WindowOptions {
  std::string group_column;  // rows of one group are consecutive and share it
  std::string label = "data set";  // names the data set in messages
  size_t chunk_rows = 256;         // rows read at a time
  size_t look_ahead = 4096;        // rows held beyond the current one
  // Columns the source does not give, added after its own as nulls.
  std::vector<ColumnDef> null_columns;
};

class NRW_EXPORT WindowDataSet : public TDataSet {
 public:
  // Starts the source and stands on the first row. count gives the number
  // of rows of the source. Raises DatabaseError when the group column is
  // not among the source's.
  WindowDataSet(std::unique_ptr<RowSource> source, std::function<int()> count,
                WindowOptions options);
  ~WindowDataSet() override;
  WindowDataSet(const WindowDataSet&) = delete;
  WindowDataSet& operator=(const WindowDataSet&) = delete;

  // TDataSet
  void First() override;
  void Next() override;
  void Prior() override;
  bool Eof() const override { return eof_; }
  bool Bof() const override { return bof_; }
  bool IsEmpty() const override { return fetched_ == 0; }
  int RecordCount() const override;
  int RecNo() const override { return recno_; }
  void SetRecNo(int recno) override;
  int FieldCount() const override;
  TField& Fields(int index) override;
  TField& FieldByName(const std::string& name) override;
  TField* FindField(const std::string& name) override;

  // The rows held now: FirstHeld()..LastHeld() (1-based; 0 and 0 when none).
  int FirstHeld() const;
  int LastHeld() const { return fetched_; }
  // True once the source has given its last row.
  bool SourceEnded() const { return ended_; }
  // Row recno as a data set standing on it, without moving this one; null
  // when the row is not held. Valid until this data set next moves.
  TDataSet* HeldRow(int recno);
  // Times the source was started (1 after construction; a First that had
  // to read the result again adds one).
  int Starts() const { return starts_; }
  // True once the caller's count was asked.
  bool CountAsked() const { return counted_ >= 0; }

  // The chunk holding the current row, positioned on it (the fields read it).
  TDataSet& Current();

 private:
  struct Chunk {
    std::unique_ptr<MemDataSet> rows;
    int first = 0;  // record number of its first row
    int count = 0;
  };
  class Field;

  // The field index of the current row, its chunk standing on that row:
  // what every read of a column does, so the chunk is moved only when
  // something else moved it (or the data set moved).
  TField& CurrentField(int index) {
    if (current_ == nullptr) return shape_->Fields(index);
    if (!positioned_) Position();
    return *current_fields_[static_cast<size_t>(index)];
  }
  void Position();

  void Restart();
  bool FetchChunk();
  // Reads until recno is held or the source ends; false when it is not.
  bool Ensure(int recno);
  Chunk* ChunkOf(int recno);
  // The group value of a held row, without a copy when the group column is
  // a text; valid until the next read or move.
  std::string_view GroupOf(int recno);
  int GroupStartOf(int recno);
  void DropBefore(int recno);
  // Stands on recno; true when its group is not the row left's.
  bool MoveTo(int recno);
  [[noreturn]] void NotHeld(int recno, const char* what) const;

  // The number of rows, when known; -1 when not (yet).
  int Known() const { return walked_ >= 0 ? walked_ : counted_; }

  std::unique_ptr<RowSource> source_;
  std::function<int()> count_;
  WindowOptions options_;
  int walked_ = -1;   // rows of a read of the source to its end
  mutable int counted_ = -1;  // the caller's count, once asked
  std::unique_ptr<MemDataSet> shape_;  // no rows: the columns, and reads of no row
  int group_index_ = -1;
  bool group_is_text_ = false;
  std::string group_text_;  // GroupOf's value of a group column that is not a text
  std::deque<Chunk> chunks_;  // the rows read and not dropped, in order
  Chunk* current_ = nullptr;  // the chunk of the current row (deque ends keep it valid)
  // The fields of current_'s data set, and whether it stands on the current
  // row (false after anything that may have moved it).
  std::vector<TField*> current_fields_;
  const MemDataSet* fields_of_ = nullptr;  // the data set current_fields_ are of
  bool positioned_ = false;
  std::vector<std::unique_ptr<MemDataSet>> spare_;  // dropped chunks, reused
  std::vector<std::unique_ptr<Field>> fields_;
  int fetched_ = 0;    // rows read from the source
  int held_from_ = 1;  // the first row held (a group's first row)
  bool ended_ = false;
  int starts_ = 0;
  int recno_ = 0;
  int group_start_ = 0;  // first row of the current row's group
  std::string group_;    // the current row's group value
  bool eof_ = true, bof_ = true;
};

}  // namespace nrw

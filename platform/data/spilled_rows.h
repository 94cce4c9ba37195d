// SpilledRows: a row source whose rows are kept, as they pass on the first
// read, in an unlinked temporary file, and read from there when the source
// is started again.
//
// A WindowDataSet starts its source again when a caller returns to the first
// row after walking the rows (the report checks every row before it prints
// them); without this the query would run twice. The file holds each chunk
// as its column store dumps it (each column's typed cells, null marks and
// texts whole), so a second read gives exactly the rows of the first, a
// chunk restored at a time. A start before the first
// read reached its end starts the source itself again, and so does one after
// the copy could not be written (a full disk, a file size limit): the copy
// saves time only. A read error of the copy is a DatabaseError naming what
// failed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nrw/export.h"
#include "platform/core/scratch_file.h"
#include "platform/data/window_data_set.h"

namespace nrw {

class NRW_EXPORT SpilledRows final : public RowSource {
 public:
  // label names the rows in messages.
  SpilledRows(std::unique_ptr<RowSource> source, std::string label);
  ~SpilledRows() override;
  SpilledRows(const SpilledRows&) = delete;
  SpilledRows& operator=(const SpilledRows&) = delete;

  std::vector<ColumnDef> Start() override;
  size_t Fetch(MemDataSet& chunk, size_t max_rows) override;

  // True while the rows come from the file.
  bool FromFile() const { return replay_; }

 private:
  void Keep(MemDataSet& chunk, size_t rows);
  size_t FromBlock(MemDataSet& chunk, size_t max_rows);
  void Flush();
  bool Fill(size_t need);  // at least need bytes of the file in in_, false at its end
  [[noreturn]] void Fail(const char* what) const;

  std::unique_ptr<RowSource> source_;
  std::string label_;
  std::vector<ColumnDef> columns_;
  core::ScratchFile file_;
  bool started_ = false;
  bool complete_ = false;  // the first read reached its end: the file holds every row
  bool replay_ = false;
  bool lost_ = false;      // the copy could not be written: a second read runs the source
  std::string out_;        // rows not yet written
  uint64_t size_ = 0;      // bytes in the file
  // Bytes read from the file (in_size_ of them; from in_at_ on unused), in a
  // buffer of in_capacity_ bytes that is never cleared before it is read into.
  std::unique_ptr<char[]> in_;
  size_t in_size_ = 0, in_capacity_ = 0;
  size_t in_at_ = 0;
  uint64_t read_ = 0;      // file offset after in_
  std::unique_ptr<MemDataSet> block_;  // a block of more rows than asked for, handed out in parts
  size_t block_at_ = 0;
  std::vector<int> identity_;  // column -> itself
};

}  // namespace nrw

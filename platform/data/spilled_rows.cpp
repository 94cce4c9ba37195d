#include "platform/data/spilled_rows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/data/column_store.h"

namespace nrw {
namespace {

// The copy is written and read this many bytes at a time (a block of rows
// larger than that is read whole): a few system calls per block, and little
// memory for a reader that holds many of these at once.
constexpr size_t kFlushBytes = 64 << 10;

// A block of rows in the file: its size (8 bytes) and the check sum of its
// bytes (8), then the bytes.
constexpr size_t kBlockHeader = 16;

// One step of the check sum: a bijection of the state for a given word, so
// that blocks differing in one word (any change of a few neighbouring
// bytes) always sum differently.
inline uint64_t Mix(uint64_t state, uint64_t word) {
  state = (state ^ word) * 0x9E3779B97F4A7C15ull;
  return state ^ (state >> 29);
}

// The check sum of a block: four lanes of eight-byte words (a few
// instructions a word, where a CRC costs a few a byte), then the tail.
uint64_t CheckSum(std::string_view bytes) {
  uint64_t lane[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                      0x082EFA98EC4E6C89ull};
  const char* p = bytes.data();
  size_t left = bytes.size();
  uint64_t w[4];
  for (; left >= sizeof w; left -= sizeof w, p += sizeof w) {
    std::memcpy(w, p, sizeof w);
    for (int k = 0; k < 4; ++k) lane[k] = Mix(lane[k], w[k]);
  }
  uint64_t sum = Mix(Mix(Mix(lane[0], lane[1]), lane[2]), lane[3]);
  for (; left >= sizeof(uint64_t); left -= sizeof(uint64_t), p += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    sum = Mix(sum, word);
  }
  if (left > 0) {
    uint64_t word = 0;
    std::memcpy(&word, p, left);
    sum = Mix(sum, word);
  }
  return Mix(sum, bytes.size());
}

template <class T>
void Put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

SpilledRows::SpilledRows(std::unique_ptr<RowSource> source, std::string label)
    : source_(std::move(source)), label_(std::move(label)) {}

SpilledRows::~SpilledRows() = default;

void SpilledRows::Fail(const char* what) const {
  throw DatabaseError(nrw::Tr(what, label_, core::ScratchFile::LastError()));
}

std::vector<ColumnDef> SpilledRows::Start() {
  if (started_ && complete_ && !lost_) {
    replay_ = true;
    block_.reset();
    block_at_ = 0;
    in_.clear();
    in_at_ = 0;
    read_ = 0;
    return columns_;
  }
  // The first read, or one that did not reach the end: the source itself.
  columns_ = source_->Start();
  started_ = true;
  complete_ = false;
  replay_ = false;
  out_.clear();
  size_ = 0;
  lost_ = false;
  // Without a file, the rows are simply read again from the source.
  if (!file_.Open("nrw-rows") || !file_.Truncate()) lost_ = true;
  return columns_;
}

size_t SpilledRows::Fetch(MemDataSet& chunk, size_t max_rows) {
  if (!replay_) {
    const size_t rows = source_->Fetch(chunk, max_rows);
    if (lost_) return rows;
    try {
      if (rows == 0) {
        Flush();
        complete_ = true;
        // The rows are all in the file: the buffer goes until a new read.
        std::string().swap(out_);
      } else {
        Keep(chunk, rows);
      }
    } catch (const DatabaseError&) {
      // No room for the copy (a full disk, a file size limit): a second read
      // runs the source again instead.
      lost_ = true;
      out_.clear();
      out_.shrink_to_fit();
      size_ = 0;
    }
    return rows;
  }
  // A block kept from a larger chunk than asked for now is handed out in parts.
  if (block_ && block_at_ < block_->Store().RowCount()) return FromBlock(chunk, max_rows);
  if (in_at_ == in_.size() && read_ >= size_) {
    // The end of the copy: what read it goes until it is read again.
    std::string().swap(in_);
    in_at_ = 0;
    block_.reset();
    chunk.BeginLoad();
    chunk.EndLoad();
    return 0;
  }
  uint64_t size;
  uint64_t sum;
  if (!Fill(kBlockHeader)) {
    Fail(N_("%1: the copy of its rows kept for a second read ends inside a block of rows: %2"));
  }
  std::memcpy(&size, in_.data() + in_at_, sizeof size);
  std::memcpy(&sum, in_.data() + in_at_ + sizeof size, sizeof sum);
  in_at_ += kBlockHeader;
  if (size > size_ || !Fill(static_cast<size_t>(size))) {
    Fail(N_("%1: the copy of its rows kept for a second read ends inside a block of rows: %2"));
  }
  const std::string_view bytes(in_.data() + in_at_, static_cast<size_t>(size));
  in_at_ += static_cast<size_t>(size);
  if (CheckSum(bytes) != sum) {
    errno = EINVAL;
    Fail(N_("%1: the copy of its rows kept for a second read is damaged: %2"));
  }
  MemDataSet* into = &chunk;
  if (bytes.size() >= sizeof(uint32_t)) {
    uint32_t rows;
    std::memcpy(&rows, bytes.data(), sizeof rows);
    if (rows > max_rows) {
      if (!block_) block_ = std::make_unique<MemDataSet>(chunk.Columns());
      into = block_.get();
      block_at_ = 0;
    }
  }
  if (!into->RestoreRows(bytes)) {
    errno = EINVAL;
    Fail(N_("%1: the copy of its rows kept for a second read is damaged: %2"));
  }
  if (into != &chunk) return FromBlock(chunk, max_rows);
  return chunk.Store().RowCount();
}

size_t SpilledRows::FromBlock(MemDataSet& chunk, size_t max_rows) {
  const size_t rows = std::min<size_t>(max_rows, block_->Store().RowCount() - block_at_);
  if (identity_.size() != columns_.size()) {
    identity_.resize(columns_.size());
    for (size_t i = 0; i < identity_.size(); ++i) identity_[i] = static_cast<int>(i);
  }
  chunk.BeginLoad(rows);
  chunk.AppendRows(*block_, identity_, block_at_, rows);
  chunk.EndLoad();
  block_at_ += rows;
  return rows;
}

void SpilledRows::Keep(MemDataSet& chunk, size_t rows) {
  (void)rows;  // the chunk holds them all
  const size_t at = out_.size();
  out_.append(kBlockHeader, '\0');
  chunk.DumpRows(out_);
  const std::string_view bytes(out_.data() + at + kBlockHeader, out_.size() - at - kBlockHeader);
  const uint64_t size = bytes.size();
  const uint64_t sum = CheckSum(bytes);
  std::memcpy(out_.data() + at, &size, sizeof size);
  std::memcpy(out_.data() + at + sizeof size, &sum, sizeof sum);
  if (out_.size() >= kFlushBytes) Flush();
}

void SpilledRows::Flush() {
  if (!file_.WriteAt(out_.data(), out_.size(), size_)) {
    Fail(N_("%1: the copy of its rows kept for a second read cannot be written: %2"));
  }
  size_ += out_.size();
  out_.clear();
}

bool SpilledRows::Fill(size_t need) {
  if (in_.size() - in_at_ >= need) return true;
  in_.erase(0, in_at_);
  in_at_ = 0;
  while (in_.size() < need) {
    if (read_ >= size_) return false;
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(size_ - read_, std::max<size_t>(need - in_.size(), kFlushBytes)));
    const size_t at = in_.size();
    in_.resize(at + want);
    if (!file_.ReadAt(in_.data() + at, want, read_)) {
      Fail(N_("%1: the copy of its rows kept for a second read cannot be read: %2"));
    }
    read_ += want;
  }
  return true;
}

}  // namespace nrw

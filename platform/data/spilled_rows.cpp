#include "platform/data/spilled_rows.h"

#include <algorithm>
#include <bit>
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

// The step of a lane over two words: for given words a bijection of the
// state, and one to one in either word for a given state and other word,
// as Mix is; the rotation brings the product's high bits down to where the
// next multiplication spreads them. Two instructions a word.
inline uint64_t Mix2(uint64_t state, uint64_t a, uint64_t b) {
  return std::rotl((state ^ a) * 0x9E3779B97F4A7C15ull, 31) + b;
}

// The check sum of a block: four lanes over 64 bytes at a time, lane k
// taking words k and k + 4 (neighbouring words go to different lanes), then
// the tail a word at a time.
uint64_t CheckSum(std::string_view bytes) {
  uint64_t l0 = 0x243F6A8885A308D3ull, l1 = 0x13198A2E03707344ull, l2 = 0xA4093822299F31D0ull,
           l3 = 0x082EFA98EC4E6C89ull;
  const char* p = bytes.data();
  size_t left = bytes.size();
  const auto word = [](const char* at) {
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  for (; left >= 64; left -= 64, p += 64) {
    l0 = Mix2(l0, word(p), word(p + 32));
    l1 = Mix2(l1, word(p + 8), word(p + 40));
    l2 = Mix2(l2, word(p + 16), word(p + 48));
    l3 = Mix2(l3, word(p + 24), word(p + 56));
  }
  uint64_t sum = Mix(Mix(Mix(l0, l1), l2), l3);
  for (; left >= sizeof(uint64_t); left -= sizeof(uint64_t), p += sizeof(uint64_t))
    sum = Mix(sum, word(p));
  if (left > 0) {
    uint64_t tail = 0;
    std::memcpy(&tail, p, left);
    sum = Mix(sum, tail);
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
    in_size_ = 0;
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
  if (in_at_ == in_size_ && read_ >= size_) {
    // The end of the copy: what read it goes until it is read again.
    in_.reset();
    in_size_ = in_capacity_ = 0;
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
  std::memcpy(&size, in_.get() + in_at_, sizeof size);
  std::memcpy(&sum, in_.get() + in_at_ + sizeof size, sizeof sum);
  in_at_ += kBlockHeader;
  if (size > size_ || !Fill(static_cast<size_t>(size))) {
    Fail(N_("%1: the copy of its rows kept for a second read ends inside a block of rows: %2"));
  }
  const std::string_view bytes(in_.get() + in_at_, static_cast<size_t>(size));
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
  if (in_size_ - in_at_ >= need) return true;
  // The unused bytes move to the front.
  in_size_ -= in_at_;
  if (in_size_ > 0 && in_at_ > 0) std::memmove(in_.get(), in_.get() + in_at_, in_size_);
  in_at_ = 0;
  while (in_size_ < need) {
    if (read_ >= size_) return false;
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(size_ - read_, std::max<size_t>(need - in_size_, kFlushBytes)));
    if (in_size_ + want > in_capacity_) {
      const size_t capacity = std::max(in_size_ + want, 2 * in_capacity_);
      std::unique_ptr<char[]> grown(new char[capacity]);  // not cleared: read into
      if (in_size_ > 0) std::memcpy(grown.get(), in_.get(), in_size_);
      in_ = std::move(grown);
      in_capacity_ = capacity;
    }
    if (!file_.ReadAt(in_.get() + in_size_, want, read_)) {
      Fail(N_("%1: the copy of its rows kept for a second read cannot be read: %2"));
    }
    in_size_ += want;
    read_ += want;
  }
  return true;
}

}  // namespace nrw

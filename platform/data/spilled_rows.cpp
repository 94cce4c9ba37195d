#include "platform/data/spilled_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

template <class T>
void Put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

SpilledRows::SpilledRows(std::unique_ptr<RowSource> source, std::string label)
    : source_(std::move(source)), label_(std::move(label)) {}

SpilledRows::~SpilledRows() {
  if (fd_ >= 0) ::close(fd_);
}

void SpilledRows::Fail(const char* what) const {
  throw DatabaseError(nrw::Tr(what, label_, std::strerror(errno)));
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
  if (fd_ < 0) {
    const char* dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/nrw-rows-XXXXXX";
    fd_ = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(path.c_str());
  }
  // Without a file, the rows are simply read again from the source.
  if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) lost_ = true;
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
  uint64_t size;
  if (!Fill(sizeof size)) {
    // The end of the copy: what read it goes until it is read again.
    std::string().swap(in_);
    in_at_ = 0;
    block_.reset();
    chunk.BeginLoad();
    chunk.EndLoad();
    return 0;
  }
  std::memcpy(&size, in_.data() + in_at_, sizeof size);
  in_at_ += sizeof size;
  if (size > size_ || !Fill(static_cast<size_t>(size))) {
    Fail(N_("%1: the copy of its rows kept for a second read ends inside a block of rows: %2"));
  }
  const std::string_view bytes(in_.data() + in_at_, static_cast<size_t>(size));
  in_at_ += static_cast<size_t>(size);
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
  Put<uint64_t>(out_, 0);
  chunk.DumpRows(out_);
  const uint64_t size = out_.size() - at - sizeof(uint64_t);
  std::memcpy(out_.data() + at, &size, sizeof size);
  if (out_.size() >= kFlushBytes) Flush();
}

void SpilledRows::Flush() {
  for (size_t done = 0; done < out_.size();) {
    const ssize_t n = ::pwrite(fd_, out_.data() + done, out_.size() - done,
                               static_cast<off_t>(size_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(N_("%1: the copy of its rows kept for a second read cannot be written: %2"));
    done += static_cast<size_t>(n);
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
    const ssize_t n = ::pread(fd_, in_.data() + at, want, static_cast<off_t>(read_));
    if (n < 0 && errno == EINTR) {
      in_.resize(at);
      continue;
    }
    if (n <= 0) Fail(N_("%1: the copy of its rows kept for a second read cannot be read: %2"));
    in_.resize(at + static_cast<size_t>(n));
    read_ += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace nrw

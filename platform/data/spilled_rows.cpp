#include "platform/data/spilled_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/data/column_store.h"

namespace nrw {
namespace {

enum Cell : char { kNull = 0, kValue = 1 };
constexpr size_t kFlushBytes = 256 << 10;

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

constexpr const char* kEndsInsideARow =
    N_("%1: the copy of its rows kept for a second read ends inside a row: %2");

void SpilledRows::Fail(const char* what) const {
  throw DatabaseError(nrw::Tr(what, label_, std::strerror(errno)));
}

std::vector<ColumnDef> SpilledRows::Start() {
  if (started_ && complete_ && !lost_) {
    replay_ = true;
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
  chunk.BeginLoad(max_rows);
  size_t rows = 0;
  const int columns = static_cast<int>(columns_.size());
  while (rows < max_rows && Fill(1)) {
    chunk.AppendRow();
    for (int c = 0; c < columns; ++c) {
      if (!Fill(1)) Fail(kEndsInsideARow);
      if (in_[in_at_++] == kNull) continue;
      switch (columns_[c].type) {
        case FieldType::Integer:
        case FieldType::Boolean: {
          int64_t v;
          if (!Fill(sizeof v)) Fail(kEndsInsideARow);
          std::memcpy(&v, in_.data() + in_at_, sizeof v);
          in_at_ += sizeof v;
          if (columns_[c].type == FieldType::Boolean)
            chunk.SetBoolean(c, v != 0);
          else
            chunk.SetInteger(c, v);
          break;
        }
        case FieldType::Float:
        case FieldType::DateTime: {
          double v;
          if (!Fill(sizeof v)) Fail(kEndsInsideARow);
          std::memcpy(&v, in_.data() + in_at_, sizeof v);
          in_at_ += sizeof v;
          if (columns_[c].type == FieldType::DateTime)
            chunk.SetDateTime(c, TDateTime(v));
          else
            chunk.SetFloat(c, v);
          break;
        }
        case FieldType::Text: {
          uint32_t n;
          if (!Fill(sizeof n)) Fail(kEndsInsideARow);
          std::memcpy(&n, in_.data() + in_at_, sizeof n);
          in_at_ += sizeof n;
          if (!Fill(n)) Fail(kEndsInsideARow);
          chunk.SetText(c, std::string_view(in_.data() + in_at_, n));
          in_at_ += n;
          break;
        }
      }
    }
    ++rows;
  }
  chunk.EndLoad();
  return rows;
}

void SpilledRows::Keep(MemDataSet& chunk, size_t rows) {
  const data::ColumnStore& store = chunk.Store();
  const int columns = static_cast<int>(columns_.size());
  for (uint32_t r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (store.IsNull(c, r)) {
        out_ += kNull;
        continue;
      }
      out_ += kValue;
      switch (columns_[c].type) {
        case FieldType::Integer:
        case FieldType::Boolean: Put<int64_t>(out_, store.Int(c, r)); break;
        case FieldType::Float:
        case FieldType::DateTime: Put<double>(out_, store.Real(c, r)); break;
        case FieldType::Text: {
          const std::string_view text = store.Text(c, r);
          Put<uint32_t>(out_, static_cast<uint32_t>(text.size()));
          out_ += text;
          break;
        }
      }
    }
  }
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

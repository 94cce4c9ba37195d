/*
 * Writes output through a buffer into a temporary file beside the target and renames it over the
 * target on Commit, so a regular target keeps its old content until then. Character devices and
 * FIFOs are written directly instead. Write fills the buffer, Close flushes and syncs it, and
 * Commit calls Close itself. An object destroyed before Commit removes its temporary file.
 */
#include "platform/render/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "nrw/exception.h"

namespace nrw::render {
namespace {

constexpr size_t kBufferSize = 1 << 16;

}  // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    in_place_ = true;
    temp_ = target_;
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
  } else {
    temp_ = target_ + ".tmp-" + std::to_string(::getpid());
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (fd_ < 0) {
    // Saved first, since building the message may change errno.
    int error = errno;
    state_ = State::kAborted;
    throw ReportError("Cannot create file '" + target_ + "': " + std::strerror(error));
  }
  buffer_.reserve(kBufferSize);
}

// The source is left with no descriptor and as aborted, so its destructor neither closes nor
// deletes what now belongs to this object.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      in_place_(other.in_place_),
      failed_(other.failed_),
      state_(std::exchange(other.state_, State::kAborted)),
      offset_(other.offset_),
      buffer_(std::move(other.buffer_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Abort();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    fd_ = std::exchange(other.fd_, -1);
    in_place_ = other.in_place_;
    failed_ = other.failed_;
    state_ = std::exchange(other.state_, State::kAborted);
    offset_ = other.offset_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

OutputFile::~OutputFile() { Abort(); }

void OutputFile::Fail(const std::string& what, int error) {
  failed_ = true;
  throw ReportError(what + " '" + target_ + "': " + std::strerror(error));
}

// offset_ counts buffered bytes too. With 60000 bytes buffered, adding 10000 would pass 65536, so
// the buffer is flushed first and then holds 10000.
void OutputFile::Write(std::string_view bytes) {
  if (failed_ || state_ != State::kWriting) {
    throw ReportError("Cannot write file '" + target_ + "': " +
                      (failed_ ? "an earlier write failed" : "the file is already closed"));
  }
  offset_ += bytes.size();
  if (buffer_.size() + bytes.size() > kBufferSize) {
    Flush();
    if (bytes.size() >= kBufferSize) {
      buffer_.assign(bytes);
      Flush();
      return;
    }
  }
  buffer_.append(bytes);
}

void OutputFile::Flush() {
  const char* p = buffer_.data();
  size_t left = buffer_.size();
  // write may take only part of the data, so the loop goes on from where it stopped.
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write file", errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  buffer_.clear();
}

void OutputFile::Close() {
  if (failed_) throw ReportError("Cannot write file '" + target_ + "': an earlier write failed");
  if (state_ != State::kWriting) return;
  Flush();
  // Synced before the rename, so the new name does not reach disk ahead of its data. EINVAL means
  // the descriptor does not support syncing.
  if (!in_place_ && ::fsync(fd_) != 0 && errno != EINVAL) Fail("Cannot write file", errno);
  std::string().swap(buffer_);  // a closed file waiting for Commit holds no buffer
  // Cleared before closing, so a failed close is not repeated by Abort, which still deletes the
  // temporary file.
  int fd = std::exchange(fd_, -1);
  state_ = State::kClosed;
  if (::close(fd) != 0) Fail("Cannot write file", errno);
}

void OutputFile::Commit() {
  if (state_ == State::kCommitted) return;
  if (state_ == State::kAborted) {
    throw ReportError("Cannot write file '" + target_ + "': the output was discarded");
  }
  Close();
  if (!in_place_ && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    // Abort closes and unlinks, which may overwrite errno.
    int error = errno;
    Abort();
    throw ReportError("Cannot replace file '" + target_ + "': " + std::strerror(error));
  }
  state_ = State::kCommitted;
}

// Does nothing after Commit. For an in-place target, bytes already written stay written.
void OutputFile::Abort() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (state_ == State::kWriting || state_ == State::kClosed) {
    if (!in_place_ && !temp_.empty()) ::unlink(temp_.c_str());
    state_ = State::kAborted;
  }
}

}  // namespace nrw::render

// OutputFile: a file written under a temporary name beside its target and
// renamed onto the target only when complete.
//
// The temporary file is "<target>.tmp-<pid>" in the target's folder (same
// file system, so the rename is atomic). Until Commit the target is never
// touched: a failed or aborted write leaves an existing good file as it was
// and no half-written file behind. A target that is a device or a pipe
// (/dev/stdout, /dev/full) is written in place, since it cannot be renamed
// onto.
//
// Every failure (folder missing or not writable, disk full, file too
// large) raises ReportError naming the target file and the cause, e.g.
//   Cannot write file '/out/recibos.pdf': No space left on device
// After a failure the file can only be aborted. The destructor aborts a file
// that was not committed; it never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nrw::render {

class OutputFile {
 public:
  // Creates the temporary file. Raises ReportError when it cannot.
  explicit OutputFile(std::string target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;

  void Write(std::string_view bytes);
  void Write(const void* data, size_t size) {
    Write(std::string_view(static_cast<const char*>(data), size));
  }
  // Bytes written so far.
  uint64_t Offset() const { return offset_; }

  // Flushes, syncs and closes the temporary file (it keeps its temporary
  // name). Raises ReportError on a write error. Idempotent.
  void Close();
  // Close, then rename onto the target. Idempotent once committed.
  void Commit();
  // Closes and deletes the temporary file. Never throws; idempotent.
  void Abort() noexcept;

  const std::string& Target() const { return target_; }
  const std::string& TempPath() const { return temp_; }
  bool Committed() const { return state_ == State::kCommitted; }

 private:
  enum class State { kWriting, kClosed, kCommitted, kAborted };
  void Flush();
  [[noreturn]] void Fail(const std::string& what, int error);

  std::string target_;
  std::string temp_;  // == target_ when written in place
  int fd_ = -1;
  bool in_place_ = false;
  bool failed_ = false;
  State state_ = State::kWriting;
  uint64_t offset_ = 0;
  std::string buffer_;
};

}  // namespace nrw::render

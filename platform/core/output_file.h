// OutputFile: a file written under a temporary name beside its target and
// put in place only when complete.
//
// The temporary file is "<target>.tmp-<pid>-nrw-<12 random letters or
// digits>" in the target's folder (same file system, so the rename is
// atomic). It is created exclusively (O_EXCL, O_NOFOLLOW): never through a
// symlink, never over a file someone else made. It gets the permissions the
// target would get from a plain create (0666 less the umask), or those of
// the file it replaces. Until Install the target is never touched: a failed
// or aborted write leaves an existing good file as it was and no
// half-written file behind. The pid in the name lets the next run into the
// folder recognise and remove what a run that was killed left behind
// (RemoveStaleTemporaries).
//
// A target that is a device or a FIFO (/dev/full, a named pipe) is written
// in place: it is never created, replaced or renamed. So is a standard
// stream: "-" (standard output), /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N write to a duplicate of that descriptor. A folder or a
// socket is refused at construction.
//
// Putting a file in place is two steps, so that several files can be
// replaced together: Install renames the temporary onto the target, first
// keeping the file it replaces under a temporary name of its own (a hard
// link); Revert puts that file back (or removes the new one when there was
// none before); Settle drops the kept file. Commit is Install then Settle.
//
// A file of a folder that is put in place as a whole (a staging folder
// renamed onto its target, see OutputFolder) is made at its final name in
// that folder (MadeAt): created exclusively, with no temporary name of its
// own; Install only closes it, Revert and Abort delete it. Messages name
// the target.
//
// Every failure (folder missing or not writable, disk full, file too
// large) raises ReportError naming the target file and the cause, e.g.
//   Cannot write file '/out/recibos.pdf': No space left on device
// After a failure the file can only be aborted. The destructor aborts a file
// that was not installed and settles one that was; it never throws.
#pragma once

#include "nrw/export.h"
#include "nrw/messages.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nrw::render {

// The spelling that names standard output as an output target.
inline constexpr std::string_view kStandardOutput = "-";

// The descriptor a target names when it is a standard stream ("-",
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, or a symlink to
// one of them); -1 otherwise.
NRW_EXPORT int StreamDescriptorOf(const std::string& target);

// A fresh temporary name beside target (see above).
std::string TemporaryPathFor(const std::string& target);
// Whether name (a file name without folder) is one of our temporary names;
// its pid goes to *pid.
NRW_EXPORT bool IsTemporaryName(const std::string& name, long* pid);
// Removes from dir the regular files with a temporary name whose process is
// no longer alive: what a killed run left. Nothing else is touched. Returns
// how many were removed; never throws.
NRW_EXPORT size_t RemoveStaleTemporaries(const std::string& dir) noexcept;

// Where a file is made when it is not made beside its target (see above).
struct MadeAt {
  std::string path;
};

class NRW_EXPORT OutputFile {
 public:
  // Creates the temporary file (or opens the device or stream). kind names
  // the file in messages ("file", "trace file"): a text of the catalogue,
  // translated where a message shows it. Raises ReportError when it cannot.
  // known_new: the caller knows that nothing of that name is there (it
  // listed the folder and the name was not in it), so the target is not
  // looked up: it is a new regular file (0666 less the umask). Install
  // still keeps a file that appeared there meanwhile, as always.
  // TRANSLATORS: the kind of a file in "Cannot create %1 '%2': %3", with its article.
  explicit OutputFile(std::string target, std::string kind = N_("file"), bool known_new = false);
  // The file made at at.path (which must not exist) and named target in
  // messages; its folder is put in place by the caller.
  OutputFile(std::string target, MadeAt at, std::string kind = N_("file"));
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
  // Asks the system to start putting what was written so far on the disk,
  // without waiting, so that Close's sync has less left to wait for. Does
  // nothing for a file written in place; never throws (Close reports).
  void StartWriteback() noexcept;
  // Close then only starts putting the file on the disk instead of waiting
  // for it: the caller syncs the file system before Install (a folder of
  // thousands of files synced once instead of file by file).
  void DeferSync() noexcept { sync_on_close_ = false; }

  // Flushes, syncs and closes the temporary file (it keeps its temporary
  // name). Raises ReportError on a write error. Idempotent.
  void Close();
  // Close, then rename onto the target, keeping the file it replaces until
  // Settle or Revert. Idempotent once installed. On failure the target is
  // as it was and the temporary file is gone.
  void Install();
  // Undoes Install (or aborts a file not installed). False when the
  // target was replaced and its earlier content cannot be put back (the
  // file system could not keep it). Never throws.
  bool Revert() noexcept;
  // Makes Install final: the replaced file is dropped. Never throws.
  void Settle() noexcept;
  // Install, then Settle.
  void Commit();
  // Closes and deletes the temporary file. Never throws; idempotent.
  void Abort() noexcept;

  const std::string& Target() const { return target_; }
  const std::string& TempPath() const { return temp_; }
  // Written in place (a device, a FIFO or a standard stream).
  bool InPlace() const { return in_place_; }
  bool Committed() const { return state_ == State::kCommitted; }

 private:
  enum class State { kWriting, kClosed, kCommitted, kAborted };
  void Flush();
  // "Cannot write <kind> '<target>': why".
  std::string WriteError(const std::string& why) const;
  [[noreturn]] void Fail(int error);
  // Marks the file aborted and raises "Cannot create …" with why.
  [[noreturn]] void RefuseCreate(const std::string& why);

  std::string target_;
  std::string kind_ = "file";
  std::string temp_;    // == target_ when written in place
  std::string backup_;  // the replaced file, kept until Settle
  int fd_ = -1;
  bool in_place_ = false;
  bool replaced_ = false;  // Install replaced an existing target
  bool made_at_ = false;   // made at temp_ under its final name (MadeAt)
  bool failed_ = false;
  bool sync_on_close_ = true;
  State state_ = State::kWriting;
  uint64_t offset_ = 0;
  std::string buffer_;
};

}  // namespace nrw::render

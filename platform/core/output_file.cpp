/*
 * Gathers bytes in a 64 KiB buffer, sends them to a descriptor the constructor opened, and puts
 * the finished temporary in place with a rename. state_ goes from kWriting through kClosed to
 * kCommitted, or to kAborted, and decides what a call may still do; failed_ blocks Write and Close
 * after an error but leaves the clean-up to Abort. Install calls Close, which calls Flush, so a
 * caller need not close first. Install also takes a name from TemporaryPathFor for the file it
 * keeps back.
 */
#include "platform/core/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::render {
namespace {

constexpr size_t kBufferSize = 1 << 16;
constexpr std::string_view kMarker = ".tmp-";
constexpr std::string_view kTag = "-nrw-";
constexpr size_t kRandomLength = 12;
// Room left for the marker in a file name of at most NAME_MAX bytes.
constexpr size_t kMaxBaseLength = 200;

bool AllDigits(std::string_view s) {
  // At most nine digits keeps the value, up to 999999999, within an int, so stoi and stol on
  // accepted text cannot overflow.
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The descriptor a path names by its spelling alone.
int NamedDescriptor(const std::string& path) {
  const std::string p = std::filesystem::path(path).lexically_normal().string();
  if (p == "/dev/stdout") return STDOUT_FILENO;
  if (p == "/dev/stderr") return STDERR_FILENO;
  for (const std::string& folder :
       {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
        "/proc/" + std::to_string(::getpid()) + "/fd/"}) {
    // "/dev//fd/./12" was normalised to "/dev/fd/12" and gives 12; "/dev/fd/" and "/dev/fd/1x"
    // fail this test and end at -1.
    if (p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 &&
        AllDigits(std::string_view(p).substr(folder.size()))) {
      return std::stoi(p.substr(folder.size()));
    }
  }
  return -1;
}

std::string RandomLetters() {
  static const char kAlphabet[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  unsigned char bytes[kRandomLength];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(n);
  }
  if (got < sizeof bytes) {  // no getrandom: the C++ library's source
    std::random_device device;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
  }
  std::string out;
  // The modulus is 62, the alphabet less its closing zero byte: 61 gives 'z' and 62 wraps to '0'.
  for (unsigned char b : bytes) out += kAlphabet[b % (sizeof kAlphabet - 1)];
  return out;
}

}  // namespace

int StreamDescriptorOf(const std::string& target) {
  if (target == kStandardOutput) return STDOUT_FILENO;
  // Follows the symlinks of the name itself (/dev/stdout -> /proc/self/fd/1)
  // without resolving the descriptor's own link, which names the file it
  // is open on.
  std::string path = target;
  // The bound on hops makes links that point at each other end in -1.
  for (int hop = 0; hop < 16; ++hop) {
    int fd = NamedDescriptor(path);
    if (fd >= 0) return fd;
    char link[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) return -1;
    std::string next(link, static_cast<size_t>(n));
    // A relative link counts from the link's own folder: /tmp/out pointing to ../dev/stdout gives
    // /tmp/../dev/stdout, which the next round normalises to /dev/stdout.
    if (next[0] != '/') next = (std::filesystem::path(path).parent_path() / next).string();
    path = next;
  }
  return -1;
}

std::string TemporaryPathFor(const std::string& target) {
  std::filesystem::path path(target);
  std::string base = path.filename().string();
  // The name is then at most 200 + 5 + 5 + 12 bytes plus the pid: 229 with a seven-digit pid,
  // under Linux's NAME_MAX of 255.
  if (base.size() > kMaxBaseLength) base.resize(kMaxBaseLength);
  std::string name = base + std::string(kMarker) + std::to_string(::getpid()) +
                     std::string(kTag) + RandomLetters();
  return (path.parent_path() / name).string();
}

bool IsTemporaryName(const std::string& name, long* pid) {
  // The last marker is the one TemporaryPathFor added, since nothing it puts after it holds a dot;
  // a target that itself contains ".tmp-" still parses. A marker at 0 has no base name before it
  // and is refused.
  const size_t marker = name.rfind(kMarker);
  if (marker == std::string::npos || marker == 0) return false;
  const size_t digits = marker + kMarker.size();
  const size_t tag = name.find(kTag, digits);
  if (tag == std::string::npos) return false;
  if (!AllDigits(std::string_view(name).substr(digits, tag - digits))) return false;
  const size_t letters = tag + kTag.size();
  if (name.size() - letters != kRandomLength) return false;
  for (size_t i = letters; i < name.size(); ++i) {
    if (!IsAlnum(name[i])) return false;
  }
  if (pid) *pid = std::stol(name.substr(digits, tag - digits));
  return true;
}

size_t RemoveStaleTemporaries(const std::string& dir) noexcept {
  size_t removed = 0;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return 0;
  const int dfd = ::dirfd(d);
  while (dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    long pid = 0;
    // kill with pid 0 would address the whole process group, so 0 is skipped; files with this
    // process's own pid may still be in use by another OutputFile.
    if (!IsTemporaryName(name, &pid) || pid <= 0 || pid == ::getpid()) continue;
    // Alive (ours to leave alone) unless the system says there is no such
    // process; a process of another user answers EPERM and stays alive.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    if (::unlinkat(dfd, name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

// Raised from a constructor, after which the destructor does not run, so callers come here with no
// descriptor open and any temporary already unlinked.
void OutputFile::RefuseCreate(const std::string& why) {
  state_ = State::kAborted;
  // TRANSLATORS: %1 is the kind of file ("file", "summary file"), %2 its name.
  throw ReportError(nrw::Tr("Cannot create %1 '%2': %3", nrw::Tr(kind_.c_str()), target_, why));
}

OutputFile::OutputFile(std::string target, std::string kind, bool known_new)
    : target_(std::move(target)), kind_(std::move(kind)) {
  if (target_.empty()) RefuseCreate(nrw::Tr("no file name given"));
  // (Each look-up of a name waits for the files being made in its folder:
  // a folder of thousands of new files is spared them.)
  const int stream = known_new ? -1 : StreamDescriptorOf(target_);
  struct stat st {};
  // stat follows symlinks, so a link to a device is treated as the device. A failed look-up counts
  // as not existing, and the open below then reports a missing folder.
  const bool exists = !known_new && stream < 0 && ::stat(target_.c_str(), &st) == 0;
  if (stream >= 0) {
    in_place_ = true;
    temp_ = target_;
    // The duplicate is numbered 3 or higher, so it cannot land on a closed standard stream, and
    // closing it later leaves the original descriptor open.
    fd_ = ::fcntl(stream, F_DUPFD_CLOEXEC, 3);
  } else if (exists && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode))) {
    in_place_ = true;
    temp_ = target_;
    // Opening a FIFO for writing waits here until a reader opens it; O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  } else if (exists && S_ISDIR(st.st_mode)) {
    RefuseCreate(nrw::Tr("it is a folder"));
  } else if (exists && !S_ISREG(st.st_mode)) {
    RefuseCreate(nrw::Tr("it is neither a regular file nor a device"));
  } else {
    // A replaced file keeps its permissions; a new one gets what a plain
    // create gives (0666 less the umask).
    for (int attempt = 0; attempt < 16; ++attempt) {
      temp_ = TemporaryPathFor(target_);
      // A temporary that will replace a file starts at 0600, so other users cannot read it before
      // fchmod copies the old mode, which the umask does not trim.
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   exists ? 0600 : 0666);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ >= 0 && exists && ::fchmod(fd_, st.st_mode & 07777) != 0) {
      const int error = errno;
      ::close(std::exchange(fd_, -1));
      ::unlink(temp_.c_str());
      errno = error;
    }
  }
  if (fd_ < 0) RefuseCreate(std::strerror(errno));
  buffer_.reserve(kBufferSize);
}

OutputFile::OutputFile(std::string target, MadeAt at, std::string kind)
    : target_(std::move(target)), kind_(std::move(kind)), temp_(std::move(at.path)),
      made_at_(true) {
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) RefuseCreate(std::strerror(errno));
  buffer_.reserve(kBufferSize);
}

// Leaves other with no descriptor, no backup and kAborted, so its destructor deletes nothing.
// backup_ is exchanged because a moved-from string has unspecified content, which Settle could
// take for a path to unlink.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      kind_(std::move(other.kind_)),
      temp_(std::move(other.temp_)),
      backup_(std::exchange(other.backup_, std::string())),
      fd_(std::exchange(other.fd_, -1)),
      in_place_(other.in_place_),
      replaced_(other.replaced_),
      made_at_(other.made_at_),
      failed_(other.failed_),
      sync_on_close_(other.sync_on_close_),
      state_(std::exchange(other.state_, State::kAborted)),
      offset_(other.offset_),
      buffer_(std::move(other.buffer_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Abort();
    Settle();
    target_ = std::move(other.target_);
    kind_ = std::move(other.kind_);
    temp_ = std::move(other.temp_);
    backup_ = std::exchange(other.backup_, std::string());
    fd_ = std::exchange(other.fd_, -1);
    in_place_ = other.in_place_;
    replaced_ = other.replaced_;
    made_at_ = other.made_at_;
    failed_ = other.failed_;
    sync_on_close_ = other.sync_on_close_;
    state_ = std::exchange(other.state_, State::kAborted);
    offset_ = other.offset_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  Abort();
  Settle();
}

std::string OutputFile::WriteError(const std::string& why) const {
  return nrw::Tr("Cannot write %1 '%2': %3", nrw::Tr(kind_.c_str()), target_, why);
}

void OutputFile::Fail(int error) {
  // Set before the throw so that later Write and Close calls refuse; state_ stays as it is so that
  // Abort still deletes the temporary.
  failed_ = true;
  throw ReportError(WriteError(std::strerror(error)));
}

void OutputFile::Write(std::string_view bytes) {
  if (failed_ || state_ != State::kWriting) {
    throw ReportError(WriteError(failed_ ? nrw::Tr("an earlier write failed")
                                         : nrw::Tr("the file is already closed")));
  }
  offset_ += bytes.size();
  // With 60000 bytes waiting, 10000 more would make 70000, over 65536: the buffer goes out first
  // and the new bytes wait in it. A block of 65536 or more would go out at once, after what
  // preceded it, so the order holds.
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
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  buffer_.clear();
}

void OutputFile::StartWriteback() noexcept {
  if (fd_ < 0 || in_place_ || failed_ || state_ != State::kWriting) return;
  (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void OutputFile::Close() {
  if (failed_) {
    throw ReportError(WriteError(nrw::Tr("an earlier write failed")));
  }
  if (state_ != State::kWriting) return;
  Flush();
  if (!in_place_ && !sync_on_close_) {
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  } else if (!in_place_ && ::fsync(fd_) != 0 && errno != EINVAL) {
    Fail(errno);
  }
  std::string().swap(buffer_);  // a closed file waiting for Install holds no buffer
  // fd_ is given up and state_ set before close, because on Linux a failed close still releases
  // the number: Abort then has no descriptor to close twice, yet still unlinks the temporary.
  int fd = std::exchange(fd_, -1);
  state_ = State::kClosed;
  if (::close(fd) != 0) Fail(errno);
}

void OutputFile::Install() {
  if (state_ == State::kCommitted) return;
  if (state_ == State::kAborted) {
    throw ReportError(WriteError(nrw::Tr("the output was discarded")));
  }
  Close();
  if (in_place_ || made_at_) {  // made_at_: its folder is put in place
    state_ = State::kCommitted;
    return;
  }
  struct stat st {};
  replaced_ = ::lstat(target_.c_str(), &st) == 0;
  if (replaced_ && !S_ISDIR(st.st_mode)) {
    // A second name for the file being replaced, so Revert can put it back.
    std::string keep = TemporaryPathFor(target_);
    // Where no hard link can be made, backup_ stays empty and the install goes ahead; Revert then
    // returns false.
    if (::link(target_.c_str(), keep.c_str()) == 0) backup_ = std::move(keep);
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int error = errno;
    // The target still has its own name, so dropping the second one loses nothing. errno was saved
    // first because these calls may change it.
    Settle();
    Abort();
    throw ReportError(nrw::Tr("Cannot replace %1 '%2': %3", nrw::Tr(kind_.c_str()), target_,
                              std::strerror(error)));
  }
  state_ = State::kCommitted;
}

bool OutputFile::Revert() noexcept {
  if (state_ != State::kCommitted) {
    Abort();
    return true;
  }
  state_ = State::kAborted;
  if (in_place_) return true;  // nothing was replaced
  // Gone with its folder when that was put back already.
  if (made_at_) return ::unlink(temp_.c_str()) == 0 || errno == ENOENT;
  if (!backup_.empty()) {
    if (::rename(backup_.c_str(), target_.c_str()) != 0) return false;
    backup_.clear();
    return true;
  }
  if (!replaced_) return ::unlink(target_.c_str()) == 0 || errno == ENOENT;
  // Something was replaced but no second name was kept, so the new file stays.
  return false;
}

void OutputFile::Settle() noexcept {
  if (backup_.empty()) return;
  ::unlink(backup_.c_str());
  backup_.clear();
}

void OutputFile::Commit() {
  Install();
  Settle();
}

void OutputFile::Abort() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  // kCommitted falls outside this test, so an installed file survives the destructor. In place,
  // temp_ is the target's own name, and unlinking it would delete the device or FIFO.
  if (state_ == State::kWriting || state_ == State::kClosed) {
    if (!in_place_ && !temp_.empty()) ::unlink(temp_.c_str());
    state_ = State::kAborted;
  }
}

}  // namespace nrw::render

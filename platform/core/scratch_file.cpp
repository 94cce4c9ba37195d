/*
 * Holds one descriptor on a file that has lost its name and moves blocks to and from it at given
 * offsets. Open has to succeed before WriteAt or ReadAt, which loop until the whole block has
 * passed. Causes of failure travel in errno, so LastError must be called before anything else
 * changes it.
 */
#include "platform/core/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "nrw/messages.h"

namespace nrw::core {

ScratchFile::~ScratchFile() { Close(); }

void ScratchFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string ScratchFile::Folder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

bool ScratchFile::Open(const char* prefix) {
  if (fd_ >= 0) return true;
  std::string path = Folder() + "/" + prefix + "-XXXXXX";
  // mkostemp writes the chosen letters over the X's in path, and the unlink needs that final name.
  fd_ = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  ::unlink(path.c_str());  // gone with the descriptor, whatever happens
  return true;
}

bool ScratchFile::WriteAt(const void* data, size_t size, uint64_t offset) {
  const char* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Going on after zero bytes could loop for ever, so this is reported as a full disk.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ScratchFile::ReadAt(void* data, size_t size, uint64_t offset) {
  char* bytes = static_cast<char*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // End of file sets no errno; 0 lets LastError tell it from a failed read.
    if (n == 0) {
      errno = 0;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ScratchFile::Truncate() { return fd_ >= 0 && ::ftruncate(fd_, 0) == 0; }

std::string ScratchFile::LastError() {
  return errno == 0 ? nrw::Tr("it is shorter than written") : std::strerror(errno);
}

}  // namespace nrw::core

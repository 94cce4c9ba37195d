// ScratchFile: a temporary file only this process uses, for what a print
// keeps aside until it needs it again (a part's pages, a copy of rows, the
// PDF's bookkeeping). It is made in $TMPDIR (or /tmp) and unlinked at once:
// no name is left behind however the process ends, and nobody else can open
// it. Reads and writes go at an offset, whole, whatever pieces the system
// hands them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "nrw/export.h"

namespace nrw::core {

class NRW_EXPORT ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Makes the file, named after prefix while it exists ("nrw-part" gives
  // $TMPDIR/nrw-part-XXXXXX). False when it cannot be made: Folder() and
  // errno say where and why.
  bool Open(const char* prefix);
  bool IsOpen() const { return fd_ >= 0; }
  // Closes the file: what it held is gone.
  void Close();
  // Where the file is made ($TMPDIR, or /tmp).
  static std::string Folder();

  // Writes size bytes at offset; false with errno set when they cannot all
  // be written.
  bool WriteAt(const void* data, size_t size, uint64_t offset);
  // Reads size bytes at offset; false with errno set when they cannot be
  // read (errno 0: the file ends before them).
  bool ReadAt(void* data, size_t size, uint64_t offset);
  // Empties the file.
  bool Truncate();

  // What a failed call above leaves in errno, as a person reads it.
  static std::string LastError();

 private:
  int fd_ = -1;
};

}  // namespace nrw::core

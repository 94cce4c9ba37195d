// What tells that a file changed while a program read it: its size and its
// modification time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace nrw::app {

struct FileStamp {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified{};
  bool operator==(const FileStamp& o) const = default;
};

// The file's stamp now; a file that cannot be read has the empty stamp.
FileStamp StampOf(const std::string& path);

}  // namespace nrw::app

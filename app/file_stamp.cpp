/*
 * Reads a file's size and modification time, each falling back to its empty value on error.
 */
#include "app/file_stamp.h"

namespace nrw::app {

FileStamp StampOf(const std::string& path) {
  std::error_code ec;
  FileStamp s;
  s.size = std::filesystem::file_size(path, ec);
  if (ec) s.size = 0;
  s.modified = std::filesystem::last_write_time(path, ec);
  if (ec) s.modified = {};
  return s;
}

}  // namespace nrw::app

// SHA-256 (FIPS 180-4) of bytes and of files, as lower-case hex text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nrw::app {

class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  // The digest as 64 lower-case hex digits; the object is spent afterwards.
  std::string HexDigest();

 private:
  void Block(const unsigned char* p);
  uint32_t h_[8];
  unsigned char buffer_[64];
  size_t used_ = 0;
  uint64_t length_ = 0;  // bytes
};

// The digest and size of a file's content. Raises nrw::Exception naming the
// file when it cannot be read.
struct FileDigest {
  std::string sha256;
  uint64_t bytes = 0;
};
FileDigest DigestOfFile(const std::string& path);

}  // namespace nrw::app

// PngEncoder: a drawn page's pixels as PNG bytes, made for speed.
//
// The pixels are cairo's RGB24 (one 32-bit word a pixel, 0x00RRGGBB in the
// machine's byte order, rows `stride` bytes apart). A page whose every
// pixel is grey (red = green = blue) is written as an 8-bit grey PNG, any
// other as 8-bit RGB; either decodes to exactly the pixels given. Rows are
// filtered with "Up" (the difference to the row above: blank rows and
// repeated lines become zeros) and deflated at zlib's fastest level, which
// costs a fraction of the default compression and keeps the files small for
// pages that are mostly white paper.
//
// The bytes depend only on the pixels: the same page gives the same file
// whatever thread encodes it. An encoder keeps its buffers between pages;
// one encoder is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nrw/export.h"

namespace nrw::render {

class NRW_EXPORT PngEncoder {
 public:
  PngEncoder();
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // Whether every pixel is grey.
  static bool IsGrey(const uint8_t* pixels, int width, int height, int stride);

  // The PNG file of the pixels (valid until the next Encode). Raises
  // ReportError when zlib fails (out of memory).
  const std::string& Encode(const uint8_t* pixels, int width, int height, int stride);

 private:
  struct Deflater;
  std::vector<uint8_t> rows_[2];  // the previous and the current row, unfiltered
  std::vector<uint8_t> line_;     // a filtered row, its filter byte first
  std::string out_;
  Deflater* deflater_ = nullptr;  // owned
};

}  // namespace nrw::render

/*
 * Builds a whole PNG in one string: signature, IHDR, a single IDAT and IEND. Encode first scans
 * the pixels to choose grey or RGB, then converts, filters and deflates row by row, with zlib
 * writing straight into the output string. The IDAT length is patched in and its CRC appended once
 * the compressed size is known. The zlib stream and the buffers live on between calls.
 */
#include "platform/render/png_encoder.h"

#include <zlib.h>

#include <cstring>

#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::render {
namespace {

// zlib's fastest level: on filtered pages of text and white paper it makes
// files little larger than the default level, in a fraction of the time.
constexpr int kLevel = 1;
constexpr int kStrategy = Z_DEFAULT_STRATEGY;
constexpr uint8_t kFilterUp = 2;

// Overwrites four existing bytes, high byte first as PNG wants: 300 becomes 00 00 01 2C.
void Put32(std::string& out, size_t at, uint32_t v) {
  out[at] = static_cast<char>(v >> 24);
  out[at + 1] = static_cast<char>(v >> 16);
  out[at + 2] = static_cast<char>(v >> 8);
  out[at + 3] = static_cast<char>(v);
}

void Append32(std::string& out, uint32_t v) {
  const size_t at = out.size();
  out.resize(at + 4);
  Put32(out, at, v);
}

// A chunk's CRC covers its type and data: the bytes from `type_at` to the end.
void AppendCrc(std::string& out, size_t type_at) {
  const uLong crc = crc32(crc32(0L, Z_NULL, 0),
                          reinterpret_cast<const Bytef*>(out.data() + type_at),
                          static_cast<uInt>(out.size() - type_at));
  Append32(out, static_cast<uint32_t>(crc));
}

void AppendChunk(std::string& out, const char* type, const std::string& data) {
  // The length counts the data alone, without type or CRC.
  Append32(out, static_cast<uint32_t>(data.size()));
  const size_t type_at = out.size();
  out.append(type, 4);
  out += data;
  AppendCrc(out, type_at);
}

}  // namespace

struct PngEncoder::Deflater {
  z_stream z{};
  // Set once deflateInit2 has succeeded, so that the destructor does not end a stream that was
  // never set up.
  bool ready = false;
  ~Deflater() {
    if (ready) deflateEnd(&z);
  }
};

PngEncoder::PngEncoder() : deflater_(new Deflater) {}

PngEncoder::~PngEncoder() { delete deflater_; }

bool PngEncoder::IsGrey(const uint8_t* pixels, int width, int height, int stride) {
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * stride);
    // Gathers the differences of a row and tests them once after it. Pixel 0x00102010 gives
    // 0x00303000, so the row has colour; 0x00101010 gives 0. The mask drops the unused top byte.
    uint32_t differ = 0;
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      // Red against green and green against blue, in one word.
      differ |= (p ^ (p << 8)) & 0x00FFFF00u;
    }
    if (differ) return false;
  }
  return true;
}

const std::string& PngEncoder::Encode(const uint8_t* pixels, int width, int height,
                                      int stride) {
  // The colour type stands in the header, so the whole page is scanned before any row is written.
  const bool grey = IsGrey(pixels, width, height, stride);
  const size_t channels = grey ? 1 : 3;
  const size_t row_bytes = static_cast<size_t>(width) * channels;

  out_.clear();
  out_.append("\x89PNG\r\n\x1a\n", 8);
  std::string header(13, '\0');
  Put32(header, 0, static_cast<uint32_t>(width));
  Put32(header, 4, static_cast<uint32_t>(height));
  header[8] = 8;                            // bits per sample
  header[9] = static_cast<char>(grey ? 0 : 2);  // grey or RGB
  // compression 0, filter method 0, no interlace
  AppendChunk(out_, "IHDR", header);

  z_stream& z = deflater_->z;
  if (!deflater_->ready) {
    if (deflateInit2(&z, kLevel, Z_DEFLATED, 15, 8, kStrategy) != Z_OK) {
      throw ReportError(nrw::Tr("Cannot compress a PNG preview: out of memory"));
    }
    deflater_->ready = true;
  } else {
    // Keeps zlib's memory, and also clears a stream that an earlier failed call left half done.
    deflateReset(&z);
  }
  const size_t length_at = out_.size();
  Append32(out_, 0);  // the IDAT length, known at the end
  const size_t type_at = out_.size();
  out_.append("IDAT", 4);
  const size_t data_at = out_.size();
  // Room for all rows, one filter byte each included; out_ must not be resized while next_out
  // points into it.
  const uLong bound = deflateBound(&z, static_cast<uLong>((row_bytes + 1) * height));
  out_.resize(data_at + bound);
  z.next_out = reinterpret_cast<Bytef*>(out_.data() + data_at);
  z.avail_out = static_cast<uInt>(bound);

  // PNG takes the row above the first as zeros, so the first row is stored unchanged. Refilling
  // also fits both buffers to this page's width and channels.
  for (auto& row : rows_) row.assign(row_bytes, 0);
  line_.resize(row_bytes + 1);
  line_[0] = kFilterUp;
  int above = 1;  // rows_[above] holds the row above, unfiltered
  const size_t word_bytes = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    uint8_t* filtered = line_.data() + 1;
    // On a match rows_ and above stay as they are: the stored row already has these values.
    if (y > 0 && std::memcmp(row, row - stride, word_bytes) == 0) {
      // The same as the row above (blank paper, mostly): all zeros.
      std::memset(filtered, 0, row_bytes);
    } else {
      std::vector<uint8_t>& current = rows_[1 - above];
      const auto* src = reinterpret_cast<const uint32_t*>(row);
      uint8_t* to = current.data();
      if (grey) {
        for (int x = 0; x < width; ++x) to[x] = static_cast<uint8_t>(src[x]);
      } else {
        for (int x = 0; x < width; ++x) {
          const uint32_t p = src[x];
          to[3 * x] = static_cast<uint8_t>(p >> 16);
          to[3 * x + 1] = static_cast<uint8_t>(p >> 8);
          to[3 * x + 2] = static_cast<uint8_t>(p);
        }
      }
      const uint8_t* up = rows_[above].data();
      // Wraps modulo 256: 10 below 250 gives 16, and a decoder gets back 250 + 16 = 266, that is
      // 10.
      for (size_t i = 0; i < row_bytes; ++i) filtered[i] = static_cast<uint8_t>(to[i] - up[i]);
      above = 1 - above;
    }
    z.next_in = line_.data();
    z.avail_in = static_cast<uInt>(line_.size());
    const int status = deflate(&z, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR || z.avail_in != 0) {
      throw ReportError(nrw::Tr("Cannot compress a PNG preview"));
    }
  }
  // Without rows the loop never sends Z_FINISH, so the empty stream is ended here.
  if (height == 0 && deflate(&z, Z_FINISH) != Z_STREAM_END) {
    throw ReportError(nrw::Tr("Cannot compress a PNG preview"));
  }
  // Cut to the real size before the CRC is taken, since that runs to the end of the string.
  out_.resize(data_at + z.total_out);
  Put32(out_, length_at, static_cast<uint32_t>(z.total_out));
  AppendCrc(out_, type_at);
  Append32(out_, 0);
  const size_t end_at = out_.size();
  out_.append("IEND", 4);
  AppendCrc(out_, end_at);
  return out_;
}

}  // namespace nrw::render

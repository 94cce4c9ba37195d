/*
 * Decodes PNG images into separate colour and alpha samples, keeps JPEG images as undecoded bytes,
 * and finds both by name in a folder. ImageSet::Find builds the candidate paths and calls
 * Image::Load, which reads the file and passes its bytes to FromBytes; there the leading bytes,
 * not the extension, decide the format. The dimensions are checked before memory for pixels is
 * allocated. Rgba decodes a JPEG anew on each call through ReadJpeg, which FromBytes uses for the
 * header alone.
 */
#include "platform/render/image.h"

#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::render {
namespace {

namespace fs = std::filesystem;

// Being noreturn, it can end FromBytes, which has no image to return there.
[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw ReportError(nrw::Tr("Image '%1': %2", path, what));
}

void CheckSize(const std::string& path, int64_t width, int64_t height) {
  if (width < 1 || height < 1) Fail(path, nrw::Tr("the file gives no size"));
  // The side test comes first, so the product is computed only for sides up to 10000 and stays far
  // inside 64 bits. 8000 x 5000 is exactly the 40 million allowed; 8000 x 5001 is refused although
  // both sides are in range.
  if (width > Image::kMaxSide || height > Image::kMaxSide ||
      width * height > Image::kMaxPixels) {
    Fail(path, nrw::Tr("%1 x %2 pixels is larger than an image may be (%3 pixels a side, %4 "
                       "million in all)",
                       width, height, Image::kMaxSide, Image::kMaxPixels / 1'000'000));
  }
}

// libjpeg reports errors through a callback that must not return: it jumps
// back to the caller's setjmp with the message kept here.
struct JpegError {
  // Has to stay the first member: OnJpegError casts the jpeg_error_mgr pointer that libjpeg
  // carries back to the whole JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

struct JpegHeader {
  int width = 0, height = 0, components = 0;
  bool cmyk = false;
};

// Reads the header, and with out the pixels as RGB (width * height * 3).
// Only plain data lives in this frame, so the jump back leaves nothing
// behind. Returns false with message set on an error.
bool ReadJpeg(const unsigned char* data, size_t size, JpegHeader* header, unsigned char* out,
              char* message) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  // libjpeg would otherwise print its warnings to stderr.
  error.manager.output_message = [](j_common_ptr) {};
  // Gives 0 when called directly and 1 when OnJpegError jumps here. It is set before the
  // decompressor is created, as that call can already report an error.
  if (setjmp(error.jump)) {
    // The caller's message buffer must hold JMSG_LENGTH_MAX bytes.
    std::strncpy(message, error.message, JMSG_LENGTH_MAX);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  header->width = static_cast<int>(info.image_width);
  header->height = static_cast<int>(info.image_height);
  header->components = info.num_components;
  header->cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // libjpeg has no conversion from CMYK to RGB, so such an image stops at its header even when out
  // is given.
  if (out != nullptr && !header->cmyk) {
    // Has to come after jpeg_read_header, which sets a default, and before jpeg_start_decompress.
    // Grey images are expanded too, so out needs three bytes a pixel whatever the component count.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t stride = static_cast<size_t>(info.output_width) * 3;
    while (info.output_scanline < info.output_height) {
      // output_scanline grows as lines are read and so is both loop counter and row index: at 100
      // pixels wide the stride is 300 and row 2 starts at byte 600.
      JSAMPROW row = out + stride * info.output_scanline;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  return true;
}

bool StartsWith(const std::string& bytes, const char* magic, size_t n) {
  return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

}  // namespace

std::shared_ptr<const Image> Image::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, nrw::Tr("cannot be read: %1", std::strerror(errno)));
  std::ostringstream bytes;
  // An empty file leaves an empty string, which FromBytes refuses as neither format.
  bytes << in.rdbuf();
  if (in.bad()) Fail(path, nrw::Tr("cannot be read"));
  return FromBytes(bytes.str(), path);
}

std::shared_ptr<const Image> Image::FromBytes(std::string bytes, const std::string& path) {
  auto image = std::make_shared<Image>();
  image->path_ = path;
  if (StartsWith(bytes, "\x89PNG\r\n\x1a\n", 8)) {
    image->format_ = Format::Png;
    png_image png;
    // libpng's simplified interface requires a zeroed structure with its version set before
    // reading begins.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
      Fail(path, nrw::Tr("not a readable PNG image: %1", png.message));
    }
    CheckSize(path, png.width, png.height);
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const bool color = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
    // libpng converts to the format set here, so palette images and 16-bit samples also arrive as
    // 8-bit samples in one of these four layouts.
    png.format = color ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB)
                       : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
    std::string pixels(PNG_IMAGE_SIZE(png), '\0');
    // A row stride of 0 means rows packed without gaps, top to bottom. No background colour is
    // needed, as an alpha channel is kept when there is one.
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
      const std::string message = png.message;
      png_image_free(&png);
      Fail(path, nrw::Tr("a damaged PNG image: %1", message));
    }
    image->width_ = static_cast<int>(png.width);
    image->height_ = static_cast<int>(png.height);
    image->components_ = color ? 3 : 1;
    if (!alpha) {
      image->samples_ = std::move(pixels);
      return image;
    }
    const size_t n = static_cast<size_t>(image->width_) * image->height_;
    // Colour and alpha are interleaved in pixels. With RGBA, channels is 4: pixel 2 starts at byte
    // 8, its colours go to samples 6 to 8 and its alpha, byte 11, to alpha_[2].
    const size_t channels = image->components_ + 1u;
    image->samples_.resize(n * image->components_);
    image->alpha_.resize(n);
    bool opaque = true;
    for (size_t i = 0; i < n; ++i) {
      for (int c = 0; c < image->components_; ++c) {
        image->samples_[i * image->components_ + c] = pixels[i * channels + c];
      }
      image->alpha_[i] = pixels[i * channels + image->components_];
      opaque = opaque && static_cast<unsigned char>(image->alpha_[i]) == 255;
    }
    if (opaque) image->alpha_.clear();
    return image;
  }
  if (StartsWith(bytes, "\xFF\xD8\xFF", 3)) {
    image->format_ = Format::Jpeg;
    JpegHeader header;
    char message[JMSG_LENGTH_MAX] = {};
    if (!ReadJpeg(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &header,
                  nullptr, message)) {
      Fail(path, nrw::Tr("not a readable JPEG image: %1", message));
    }
    // Only one or three components pass, so Components() is 1 or 3 for both formats.
    if (header.cmyk || (header.components != 1 && header.components != 3)) {
      Fail(path, nrw::Tr("a CMYK JPEG image; save it as RGB or greyscale"));
    }
    CheckSize(path, header.width, header.height);
    image->width_ = header.width;
    image->height_ = header.height;
    image->components_ = header.components;
    image->data_ = std::move(bytes);
    return image;
  }
  Fail(path, nrw::Tr("neither a PNG nor a JPEG image"));
}

std::vector<uint8_t> Image::Rgba() const {
  const size_t n = static_cast<size_t>(width_) * height_;
  // Starting at 255 leaves every pixel opaque unless an alpha sample is written over it below.
  std::vector<uint8_t> out(n * 4, 255);
  if (format_ == Format::Jpeg) {
    std::vector<uint8_t> rgb(n * 3);
    JpegHeader header;
    char message[JMSG_LENGTH_MAX] = {};
    if (!ReadJpeg(reinterpret_cast<const unsigned char*>(data_.data()), data_.size(), &header,
                  rgb.data(), message)) {
      Fail(path_, nrw::Tr("a damaged JPEG image: %1", message));
    }
    for (size_t i = 0; i < n; ++i) std::memcpy(&out[i * 4], &rgb[i * 3], 3);
    return out;
  }
  for (size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      // A grey image has a single sample a pixel, repeated here for R, G and B.
      out[i * 4 + c] = static_cast<uint8_t>(samples_[i * components_ + (components_ == 3 ? c : 0)]);
    }
    if (!alpha_.empty()) out[i * 4 + 3] = static_cast<uint8_t>(alpha_[i]);
  }
  return out;
}

ImageSet::ImageSet(std::string folder) : folder_(std::move(folder)) {}

std::shared_ptr<const Image> ImageSet::Find(const std::string& name) {
  if (name.empty()) return nullptr;
  // A NUL would end the path early once it is handed to the system as a C string, so the file
  // opened would not be the one named.
  if (name.find('/') != std::string::npos || name == "." || name == ".." ||
      name.find('\0') != std::string::npos) {
    throw ReportError(
        nrw::Tr("Image name '%1' is not a file name of the folder '%2'", name, folder_));
  }
  // Held while the file is loaded: two threads asking for one name do not both read it, and
  // requests for other names wait meanwhile.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = found_.find(name);
  if (it != found_.end()) return it->second;
  std::vector<fs::path> candidates;
  const fs::path base = fs::path(folder_) / name;
  // Whatever follows the last dot counts as an extension: "logo.v2" is looked for as it stands,
  // and logo.v2.png is not tried.
  if (base.has_extension()) {
    candidates.push_back(base);
  } else {
    for (const char* ext : {".png", ".jpg", ".jpeg"}) candidates.push_back(base.string() + ext);
  }
  std::shared_ptr<const Image> image;
  for (const fs::path& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(c, ec)) {
      image = Image::Load(c.string());
      break;
    }
  }
  // A missing file is stored as null, so the folder is not searched for it again. When Load throws
  // nothing is stored, and the next Find tries once more.
  found_.emplace(name, image);
  return image;
}

}  // namespace nrw::render

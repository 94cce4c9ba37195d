// Images that image elements show: PNG (any colour type; transparency kept
// as an alpha channel) and JPEG (grey or colour). An ImageSet loads each
// file of its folder once and hands the same Image to every page, so a
// writer can embed it once however many pages show it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "nrw/export.h"

namespace nrw::render {

class NRW_EXPORT Image : public std::enable_shared_from_this<Image> {
 public:
  enum class Format { Png, Jpeg };
  // The largest image accepted: a side of kMaxSide pixels, kMaxPixels in all.
  static constexpr int kMaxSide = 10000;
  static constexpr int64_t kMaxPixels = 40'000'000;

  // Reads and checks an image file. Raises ReportError naming the file when
  // it cannot be read, is neither PNG nor JPEG, is damaged, is a CMYK JPEG
  // or is larger than the limits above.
  static std::shared_ptr<const Image> Load(const std::string& path);
  // The same from the file's bytes; path is used in messages.
  static std::shared_ptr<const Image> FromBytes(std::string bytes, const std::string& path);

  const std::string& Path() const { return path_; }
  Format ImageFormat() const { return format_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Components() const { return components_; }  // 1 grey, 3 RGB
  // PNG: 8-bit samples, Components() per pixel, rows top to bottom.
  const std::string& Samples() const { return samples_; }
  // PNG: one 8-bit alpha sample per pixel; empty when every pixel is opaque.
  const std::string& Alpha() const { return alpha_; }
  // JPEG: the file's bytes as they are (the DCT data a PDF embeds).
  const std::string& Data() const { return data_; }

  // Every pixel as R, G, B, A (not premultiplied), a JPEG decoded; for the
  // previews. Raises ReportError when a JPEG cannot be decoded.
  std::vector<uint8_t> Rgba() const;

 private:
  std::string path_;
  Format format_ = Format::Png;
  int width_ = 0, height_ = 0, components_ = 3;
  std::string samples_, alpha_, data_;
};

class NRW_EXPORT ImageSet {
 public:
  // folder: where the names given to Find are looked for.
  explicit ImageSet(std::string folder);

  // The image of a file name in the folder; a name without an extension is
  // looked for as name.png, name.jpg and name.jpeg in turn. Null when there
  // is no such file (an element then shows nothing). Raises ReportError for
  // a name that is not a plain file name ("../x", "a/b") and as Image::Load
  // does. Thread-safe; each file is read once.
  std::shared_ptr<const Image> Find(const std::string& name);
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const Image>> found_;  // null: none
};

}  // namespace nrw::render

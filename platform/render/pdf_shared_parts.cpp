#include "platform/render/pdf_shared_parts.h"

#include <hb-subset.h>
#include <hb.h>

#include <thread>
#include <utility>

#include "platform/core/ordered_workers.h"
#include "platform/render/font.h"
#include "platform/render/image.h"

namespace nrw::render {

struct PdfSharedParts::FaceEntry {
  hb_face_t* face = nullptr;  // prepared; null: use the font's own
  ~FaceEntry() {
    if (face) hb_face_destroy(face);
  }
};

struct PdfSharedParts::ImageEntry {
  std::shared_ptr<const Image> image;  // kept, so its address is not reused
  std::shared_ptr<const PdfImageParts> parts;
};

PdfSharedParts::PdfSharedParts() = default;
PdfSharedParts::~PdfSharedParts() = default;

namespace {

// The file and every glyph with its text, lengths first so that no two sets
// give the same key.
std::string FontKey(const Font& font, const std::map<uint32_t, std::string>& glyphs) {
  std::string key;
  key.reserve(font.Path().size() + glyphs.size() * 8 + 16);
  key += std::to_string(font.Path().size());
  key += ':';
  key += font.Path();
  for (const auto& [gid, text] : glyphs) {
    for (int shift = 0; shift < 32; shift += 8) key += static_cast<char>((gid >> shift) & 0xFF);
    key += static_cast<char>(text.size() & 0xFF);
    key += static_cast<char>((text.size() >> 8) & 0xFF);
    key += text;
  }
  return key;
}

// What a kept subset costs: its parts and its key.
size_t Bytes(const std::string& key, const PdfFontParts& parts) {
  return key.size() + parts.name.size() + parts.widths.size() + parts.program.size() +
         parts.to_unicode.size();
}

}  // namespace

std::shared_ptr<const PdfFontParts> PdfSharedParts::FontSubset(
    const Font& font, const std::map<uint32_t, std::string>& glyphs, const FontMaker& make) {
  const std::string key = FontKey(font, glyphs);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      auto it = fonts_.find(key);
      if (it != fonts_.end()) {
        font_order_.splice(font_order_.begin(), font_order_, it->second);
        ++counts_.font_hits;
        return it->second->second;
      }
      if (fonts_making_.count(key) == 0) break;
      // Another writer is making the same subset (the receipts of one
      // employee, written at once, often use the same glyphs): made once.
      // Meanwhile this thread writes another file when it is a worker that
      // may (see OrderedWorkers::RunWaitingTask), else it waits.
      lock.unlock();
      const bool ran = core::OrderedWorkers::RunWaitingTask();
      lock.lock();
      if (!ran && fonts_making_.count(key) != 0 && fonts_.count(key) == 0) font_made_.wait(lock);
    }
    fonts_making_.insert(key);
  }
  // However make ends, the subset is no longer being made and whoever
  // waits for it looks again (and makes it when make failed).
  struct Making {
    PdfSharedParts& shared;
    const std::string& key;
    ~Making() {
      {
        std::lock_guard<std::mutex> lock(shared.mutex_);
        shared.fonts_making_.erase(key);
      }
      shared.font_made_.notify_all();
    }
  } making{*this, key};
  std::shared_ptr<const PdfFontParts> parts;
  try {
    parts = std::make_shared<const PdfFontParts>(make());
  } catch (...) {
    ReleaseFaces();
    throw;
  }
  ReleaseFaces();
  std::lock_guard<std::mutex> lock(mutex_);
  ++counts_.font_made;
  font_order_.emplace_front(key, parts);
  fonts_.emplace(key, font_order_.begin());
  font_bytes_ += Bytes(key, *parts);
  while (font_bytes_ > kKeptFontBytes && font_order_.size() > 1) {
    font_bytes_ -= Bytes(font_order_.back().first, *font_order_.back().second);
    fonts_.erase(font_order_.back().first);
    font_order_.pop_back();
  }
  return parts;
}

hb_face_t* PdfSharedParts::SubsetFace(const Font& font) {
  // A prepared face serves one subset at a time: HarfBuzz fills a prepared
  // face's tables lazily, and two subsets of one face at once can each
  // fill one (and one of them is lost).
  const std::thread::id thread = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& held = held_faces_[thread];
    for (const auto& [path, entry] : held) {
      if (path == font.Path()) return entry->face ? entry->face : font.HbFace();
    }
    auto& free = free_faces_[font.Path()];
    if (!free.empty()) {
      FaceEntry* entry = free.back();
      free.pop_back();
      held.emplace_back(font.Path(), entry);
      return entry->face ? entry->face : font.HbFace();
    }
  }
  // A new one, prepared while the other writers go on.
  auto made = std::make_unique<FaceEntry>();
  hb_face_t* prepared = hb_subset_preprocess(font.HbFace());
  if (prepared && prepared != hb_face_get_empty()) {
    made->face = prepared;
  } else if (prepared) {
    hb_face_destroy(prepared);
  }
  FaceEntry* entry = made.get();
  std::lock_guard<std::mutex> lock(mutex_);
  faces_.push_back(std::move(made));
  ++counts_.faces_prepared;
  held_faces_[thread].emplace_back(font.Path(), entry);
  return entry->face ? entry->face : font.HbFace();
}

void PdfSharedParts::ReleaseFaces() {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = held_faces_.find(std::this_thread::get_id());
  if (it == held_faces_.end()) return;
  for (const auto& [path, entry] : it->second) free_faces_[path].push_back(entry);
  held_faces_.erase(it);
}

std::shared_ptr<const PdfImageParts> PdfSharedParts::ImageData(const Image& image,
                                                               const ImageMaker& make) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = images_.find(&image);
    if (it != images_.end()) {
      ++counts_.image_hits;
      return it->second->parts;
    }
  }
  auto parts = std::make_shared<const PdfImageParts>(make());
  std::lock_guard<std::mutex> lock(mutex_);
  std::unique_ptr<ImageEntry>& entry = images_[&image];
  if (entry) {
    ++counts_.image_hits;
  } else {
    ++counts_.image_made;
    entry = std::make_unique<ImageEntry>();
    entry->image = image.shared_from_this();
    entry->parts = parts;
  }
  return entry->parts;
}

std::shared_ptr<const PdfIccParts> PdfSharedParts::Icc(const std::string& path,
                                                       const IccMaker& make) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = icc_.find(path);
    if (it != icc_.end()) return it->second;
  }
  auto parts = std::make_shared<const PdfIccParts>(make());
  std::lock_guard<std::mutex> lock(mutex_);
  return icc_.emplace(path, parts).first->second;
}

PdfSharedParts::Counts PdfSharedParts::Used() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

}  // namespace nrw::render

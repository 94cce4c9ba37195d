/*
 * Stores what is known of written objects, pages and bookmarks in little memory until the end of a
 * PDF needs it. PdfPagedBlocks is a least-recently-used cache of fixed-size blocks over a scratch
 * file; the offsets and the outline's records find an entry by dividing its index by the block
 * size. Page objects are a plain string of encoded differences. Outline titles go to a second
 * scratch file in the order they were added, and Write reads records and titles back to link the
 * entries. A block pointer lasts only until the next block call, so entries are copied in and out.
 */
#include "platform/render/pdf_bookkeeping.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::render {

// ---------------------------------------------------------------- paged blocks

PdfPagedBlocks::PdfPagedBlocks(size_t block_bytes, size_t kept, std::string what)
    : block_bytes_(block_bytes), kept_(std::max<size_t>(kept, 2)), what_(std::move(what)) {}

PdfPagedBlocks::~PdfPagedBlocks() { Clear(); }

void PdfPagedBlocks::Append() {
  const size_t slot = FreeSlot();
  Slot& s = slots_[slot];
  // FreeSlot may hand back a slot with another block's bytes, hence the clearing. The zeros count
  // as dirty because the file has no copy of this block yet; dropped unwritten, it could not be
  // read back.
  s.block = slot_of_.size();
  std::memset(s.bytes.get(), 0, block_bytes_);
  s.dirty = true;
  s.used = ++clock_;
  slot_of_.push_back(static_cast<int>(slot));
}

uint8_t* PdfPagedBlocks::Block(size_t index, bool write) {
  int slot = slot_of_[index];
  // The block was moved out, so it is read into a free slot, which may push out another one. It
  // starts clean: memory and file agree until someone asks to write.
  if (slot < 0) {
    slot = static_cast<int>(FreeSlot());
    Slot& s = slots_[static_cast<size_t>(slot)];
    Transfer(false, s.bytes.get(), index);
    s.block = index;
    s.dirty = false;
    slot_of_[index] = slot;
  }
  Slot& s = slots_[static_cast<size_t>(slot)];
  s.used = ++clock_;
  // Only ever set here, not assigned from write, so a later read does not lose a pending change.
  if (write) s.dirty = true;
  return s.bytes.get();
}

// A slot for a block: a new one while fewer than kept are in memory (or
// there is no file), else the one used longest ago, its block sent to the file.
size_t PdfPagedBlocks::FreeSlot() {
  // The file is tried only when the limit is first reached. A failure is remembered in no_file_,
  // and from then on slots_ grows past kept_.
  if (slots_.size() >= kept_ && !no_file_ && !file_.IsOpen()) {
    no_file_ = !file_.Open("nrw-pdf");
  }
  if (slots_.size() < kept_ || no_file_) {
    slots_.push_back({0, std::make_unique_for_overwrite<uint8_t[]>(block_bytes_), false, 0});
    return slots_.size() - 1;
  }
  size_t oldest = 0;
  // The clock rises with each use, so no two slots tie: uses of 5, 2 and 9 pick the second slot.
  // Slots held before kept_ was lowered are not given up, only reused.
  for (size_t i = 1; i < slots_.size(); ++i) {
    if (slots_[i].used < slots_[oldest].used) oldest = i;
  }
  Slot& s = slots_[oldest];
  // A clean block already has the same bytes in the file and needs no write.
  if (s.dirty) Transfer(true, s.bytes.get(), s.block);
  slot_of_[s.block] = -1;
  return oldest;
}

void PdfPagedBlocks::Transfer(bool write, uint8_t* bytes, size_t block) {
  // Widened before multiplying, so the position does not overflow where size_t has 32 bits.
  const uint64_t at = uint64_t{block} * block_bytes_;
  if (write ? file_.WriteAt(bytes, block_bytes_, at) : file_.ReadAt(bytes, block_bytes_, at)) return;
  const std::string why = core::ScratchFile::LastError();
  throw ReportError(
      write ? nrw::Tr("Cannot write %1: a temporary file of what it keeps until its end "
                      "cannot be written: %2", what_, why)
            : nrw::Tr("Cannot write %1: a temporary file of what it keeps until its end "
                      "cannot be read: %2", what_, why));
}

void PdfPagedBlocks::Clear() {
  // Swapping with an empty vector frees the memory, which clear() would not. Resetting no_file_
  // lets the next use try for a file again.
  std::vector<int>().swap(slot_of_);
  std::vector<Slot>().swap(slots_);
  file_.Close();
  no_file_ = false;
}

// ---------------------------------------------------------------- offsets

PdfObjectOffsets::PdfObjectOffsets() : blocks_(kBlock * 5, 8, "the PDF file") {}

void PdfObjectOffsets::Assign(size_t count) {
  Clear();
  for (size_t i = 0; i < count; ++i) push_back(0);
}

void PdfObjectOffsets::push_back(uint64_t offset) {
  // Entry 16384 is the first of block 1, so the block must exist before Set writes into it.
  if (size_ % kBlock == 0) blocks_.Append();
  ++size_;
  Set(size_ - 1, offset);
}

uint64_t PdfObjectOffsets::operator[](size_t number) {
  const uint8_t* p = blocks_.Block(number / kBlock, false) + (number % kBlock) * 5;
  uint64_t v = 0;
  // Lowest byte first in storage: the bytes 05 04 03 02 01 are read from the last back and give
  // 0x0102030405.
  for (int i = 4; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void PdfObjectOffsets::Set(size_t number, uint64_t offset) {
  // The largest offset that fits is 2^40 - 1. Checked before the block is touched, so a refused
  // value leaves the old entry as it was.
  if (offset >> 40 != 0) {
    throw ReportError(nrw::Tr("Cannot write the PDF file: it grew past the size its "
                              "cross-reference table can address"));
  }
  uint8_t* p = blocks_.Block(number / kBlock, true) + (number % kBlock) * 5;
  for (int i = 0; i < 5; ++i, offset >>= 8) p[i] = static_cast<uint8_t>(offset);
}

void PdfObjectOffsets::Clear() {
  blocks_.Clear();
  size_ = 0;
}

// ---------------------------------------------------------------- page objects

void PdfPageObjects::push_back(int object) {
  const int64_t delta = int64_t{object} - last_;
  // Zigzag keeps small differences small whatever their sign: 3 becomes 6 and -3 becomes 5. Seven
  // bits go in each byte, lowest first, with the high bit meaning more follow, so -64 to 63 take
  // one byte and 100 (200 zigzagged) takes C8 01.
  uint64_t z = delta < 0 ? (static_cast<uint64_t>(-(delta + 1)) << 1) | 1
                         : static_cast<uint64_t>(delta) << 1;
  do {
    char byte = static_cast<char>(z & 0x7F);
    z >>= 7;
    if (z != 0) byte = static_cast<char>(byte | 0x80);
    deltas_ += byte;
  } while (z != 0);
  last_ = object;
  ++count_;
}

void PdfPageObjects::ForEach(const std::function<void(int)>& f) const {
  // Starts from 0 as last_ does, so the first difference is the first object number itself. An odd
  // z is negative: 5 gives -2 - 1 = -3.
  int64_t object = 0;
  uint64_t z = 0;
  int shift = 0;
  for (char c : deltas_) {
    const auto byte = static_cast<unsigned char>(c);
    z |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte & 0x80) {
      shift += 7;
      continue;
    }
    object += (z & 1) ? -static_cast<int64_t>(z >> 1) - 1 : static_cast<int64_t>(z >> 1);
    f(static_cast<int>(object));
    z = 0;
    shift = 0;
  }
}

void PdfPageObjects::Clear() {
  std::string().swap(deltas_);
  count_ = 0;
  last_ = 0;
}

// ---------------------------------------------------------------- outline

namespace {

std::string Ref(int object) { return std::to_string(object) + " 0 R"; }

}  // namespace

PdfOutline::PdfOutline() : nodes_(kBlock * sizeof(Node), 8, "the PDF file") {}

void PdfOutline::SetMemoryBudget(size_t bytes) {
  budget_ = bytes;
  // The same budget counts for the records apart from the titles. With 16-byte nodes a block is 64
  // KiB, so 1 MiB keeps 16 blocks; SetKept raises a result below 2.
  nodes_.SetKept(bytes / (kBlock * sizeof(Node)));
}

void PdfOutline::SetFile(std::string file) {
  nodes_.SetWhat(file);
  file_ = std::move(file);
}

PdfOutline::Node PdfOutline::At(size_t index) {
  Node node;
  // Copied out because Write holds one node while it looks up others, which may push this block
  // out of memory.
  std::memcpy(&node, nodes_.Block(index / kBlock, false) + (index % kBlock) * sizeof(Node),
              sizeof(Node));
  return node;
}

void PdfOutline::Put(size_t index, const Node& node) {
  std::memcpy(nodes_.Block(index / kBlock, true) + (index % kBlock) * sizeof(Node), &node,
              sizeof(Node));
}

PdfOutline::~PdfOutline() { Clear(); }

void PdfOutline::Add(const std::vector<std::string>& path, int page_object) {
  // Levels that repeat the previous entry's (and all above them) are shared.
  size_t level = 0;
  // Stops at the first difference: after A/B/C, the path A/D/C shares only A and adds both D and a
  // new C. A path that repeats the last one, or is a leading part of it, adds nothing.
  while (level < path.size() && level < last_.size() && last_titles_[level] == path[level]) {
    ++level;
  }
  last_.resize(level);
  last_titles_.resize(level);
  for (; level < path.size(); ++level) {
    const size_t index = count_;
    // The previous entry of this level is a sibling when it comes after the parent.
    if (level < previous_.size()) {
      const size_t before = previous_[level];
      // Children get higher indexes than their parent. With A (0), B (1) under A, C (2) and D (3)
      // under C, B is not above 2, so D is not linked to it.
      if (before != SIZE_MAX && (level == 0 || before > last_[level - 1])) {
        Node sibling = At(before);
        sibling.next_sibling = static_cast<int>(index);
        Put(before, sibling);
      }
    }
    if (index % kBlock == 0) {
      nodes_.Append();
      // Taken before the title is added, so title_end counts from the block's first title and 32
      // bits limit the titles of one block, not of the outline.
      titles_at_.push_back(titles_size_);
    }
    titles_ += path[level];
    titles_size_ += path[level].size();
    const uint64_t in_block = titles_size_ - titles_at_.back();
    if (in_block > UINT32_MAX) {
      throw ReportError(nrw::Tr("Cannot write %1: the titles of its outline are too long", file_));
    }
    Node node;
    node.title_end = static_cast<uint32_t>(in_block);
    node.page_object = page_object;
    node.level = static_cast<uint32_t>(level);
    Put(index, node);
    ++count_;
    last_.push_back(index);
    last_titles_.push_back(path[level]);
    if (previous_.size() <= level) previous_.resize(level + 1, SIZE_MAX);
    previous_[level] = index;
  }
  if (titles_.size() > budget_) Spill();
}

void PdfOutline::Spill() {
  if (!spill_.IsOpen() && !spill_.Open("nrw-outline")) {
    budget_ = SIZE_MAX;  // no file: the titles stay in memory
    return;
  }
  if (!spill_.WriteAt(titles_.data(), titles_.size(), in_file_)) {
    throw ReportError(nrw::Tr("Cannot write %1: the temporary file of its outline cannot be "
                              "written: %2", file_, core::ScratchFile::LastError()));
  }
  // titles_ holds the bytes from in_file_ on, so both change together and only after the write
  // worked. Everything in memory moves at once, so no title is split between file and memory.
  in_file_ += titles_.size();
  titles_.clear();
}

std::string_view PdfOutline::Title(size_t index) {
  const uint64_t at = titles_at_[index / kBlock];
  // For "Ana" and "Luis" at the start of a block the ends are 3 and 7, so the second title is
  // bytes 3 to 7. A block's first title has no end before it to start from.
  const uint64_t begin = at + (index % kBlock == 0 ? 0 : At(index - 1).title_end);
  const uint64_t end = at + At(index).title_end;
  if (begin >= in_file_) return std::string_view(titles_).substr(begin - in_file_, end - begin);
  if (begin < window_at_ || end > window_at_ + window_.size()) {
    window_at_ = begin;
    // Reads ahead up to 64 KiB, as neighbouring titles are often asked for next, but not past the
    // file's end; a longer title gets a window of its own size. Loading a new window invalidates
    // views returned earlier.
    window_.resize(std::max<uint64_t>(end - begin, std::min<uint64_t>(65536, in_file_ - begin)));
    if (!spill_.ReadAt(window_.data(), window_.size(), window_at_)) {
      throw ReportError(nrw::Tr("Cannot write %1: the temporary file of its outline cannot be "
                                "read: %2", file_, core::ScratchFile::LastError()));
    }
  }
  return std::string_view(window_).substr(begin - window_at_, end - begin);
}

void PdfOutline::Write(int root, const std::function<std::string(const std::string&)>& title,
                       const std::function<void(int, const std::string&)>& emit) {
  if (count_ == 0) return;
  const size_t n = count_;
  // Entry i is object root + 1 + i, so the caller must have size() + 1 consecutive numbers from
  // root on set aside.
  auto object = [root](size_t i) { return root + 1 + static_cast<int>(i); };
  auto first_child = [&](size_t i) -> int {
    // Entries are stored parent first, so a child, if there is one, comes directly after its
    // parent, one level deeper.
    return i + 1 < n && At(i + 1).level == At(i).level + 1 ? static_cast<int>(i + 1) : -1;
  };
  // The entries from first on, following their siblings: written with the
  // parent's object; top: the top level (open, showing its children), the
  // levels below closed.
  auto write_level = [&](int first, int parent_object, bool top) {
    int prev = -1;
    for (int k = first; k >= 0; k = At(static_cast<size_t>(k)).next_sibling) {
      const Node node = At(static_cast<size_t>(k));
      title_.assign(Title(static_cast<size_t>(k)));
      std::string d = "<< /Title " + title(title_) + " /Parent " + Ref(parent_object);
      if (prev >= 0) d += " /Prev " + Ref(object(static_cast<size_t>(prev)));
      if (node.next_sibling >= 0) d += " /Next " + Ref(object(static_cast<size_t>(node.next_sibling)));
      if (const int child = first_child(static_cast<size_t>(k)); child >= 0) {
        int count = 0, last = child;
        for (int c = child; c >= 0; c = At(static_cast<size_t>(c)).next_sibling) {
          ++count;
          last = c;
        }
        d += " /First " + Ref(object(static_cast<size_t>(child))) + " /Last " +
             Ref(object(static_cast<size_t>(last))) + " /Count " +
             std::to_string(top ? count : -count);
      }
      d += " /Dest [" + Ref(node.page_object) + " /Fit] >>\nendobj\n";
      emit(object(static_cast<size_t>(k)), d);
      prev = k;
    }
  };
  // The root counts the entries shown at first, the top level and its direct children: two top
  // entries with 3 and 0 children give 5.
  int visible = 0, last_top = 0;
  for (int t = 0; t >= 0; t = At(static_cast<size_t>(t)).next_sibling) {
    ++visible;
    last_top = t;
    for (int c = first_child(static_cast<size_t>(t)); c >= 0;
         c = At(static_cast<size_t>(c)).next_sibling) {
      ++visible;
    }
  }
  write_level(0, root, true);
  // A flat loop instead of recursion: each entry with children writes that one level, so every
  // entry below the top is written once, by its parent's turn.
  for (size_t i = 0; i < n; ++i) {
    if (const int child = first_child(i); child >= 0) write_level(child, object(i), false);
  }
  emit(root, "<< /Type /Outlines /First " + Ref(object(0)) + " /Last " +
                 Ref(object(static_cast<size_t>(last_top))) + " /Count " +
                 std::to_string(visible) + " >>\nendobj\n");
}

void PdfOutline::Clear() {
  nodes_.Clear();
  std::vector<uint64_t>().swap(titles_at_);
  count_ = 0;
  last_.clear();
  last_titles_.clear();
  // Must be emptied with the records, or the next Add could link a sibling to an entry that is
  // gone. The budget and the file name stay.
  previous_.clear();
  std::string().swap(titles_);
  std::string().swap(window_);
  titles_size_ = in_file_ = window_at_ = 0;
  spill_.Close();
}

}  // namespace nrw::render

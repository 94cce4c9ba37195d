// What a PdfWriter keeps of the pages it wrote until Finish, kept compact so
// that a print of hundreds of thousands of receipts does not grow the
// writer by much:
// - PdfObjectOffsets: the file offset of every object (for the
//   cross-reference table), five bytes each;
// - PdfPageObjects: the page objects in page order (for the page tree), as
//   the differences between one page's object number and the one before
//   (one byte for most pages);
// - PdfOutline: the document outline (bookmarks), one small record per
//   entry with the titles in one buffer, which moves to an unlinked
//   temporary file past a budget.
// The offsets and the outline's records are kept in PdfPagedBlocks: the
// blocks used last in memory, the others in an unlinked temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/scratch_file.h"

namespace nrw::render {

// Blocks of block_bytes bytes: at most `kept` of them in memory (those used
// last), the others in an unlinked temporary file (in TMPDIR, else /tmp),
// made when a block first has to leave memory; when it cannot be made every
// block stays in memory. A read or write error of the file is a ReportError
// naming `what`.
class PdfPagedBlocks {
 public:
  PdfPagedBlocks(size_t block_bytes, size_t kept, std::string what);
  // How many blocks stay in memory (at least 2).
  void SetKept(size_t kept) { kept_ = kept < 2 ? 2 : kept; }
  ~PdfPagedBlocks();
  PdfPagedBlocks(const PdfPagedBlocks&) = delete;
  PdfPagedBlocks& operator=(const PdfPagedBlocks&) = delete;

  size_t size() const { return slot_of_.size(); }
  // Adds a block of zeros at the end.
  void Append();
  // The bytes of block index, valid until the next Append or Block call;
  // write: they are going to change.
  uint8_t* Block(size_t index, bool write);
  // Whether some block went to the file.
  bool Spilled() const { return file_.IsOpen(); }
  void SetWhat(std::string what) { what_ = std::move(what); }
  void Clear();

 private:
  struct Slot {
    size_t block = 0;
    std::unique_ptr<uint8_t[]> bytes;
    bool dirty = false;
    uint64_t used = 0;
  };
  size_t FreeSlot();
  void Transfer(bool write, uint8_t* bytes, size_t block);

  size_t block_bytes_;
  size_t kept_;
  std::string what_;
  std::vector<int> slot_of_;  // per block: its slot, -1: in the file
  std::vector<Slot> slots_;
  uint64_t clock_ = 0;
  core::ScratchFile file_;
  bool no_file_ = false;
};

class PdfObjectOffsets {
 public:
  PdfObjectOffsets();
  // Object numbers 0 .. count-1, none written yet.
  void Assign(size_t count);
  void push_back(uint64_t offset);
  size_t size() const { return size_; }
  uint64_t operator[](size_t number);
  // Raises ReportError past what five bytes hold (a terabyte).
  void Set(size_t number, uint64_t offset);
  // The PDF file, as messages name it.
  void SetFile(std::string file) { blocks_.SetWhat(std::move(file)); }
  bool Spilled() const { return blocks_.Spilled(); }
  // Test use: how many blocks of offsets stay in memory.
  void SetKeptBlocks(size_t kept) { blocks_.SetKept(kept); }
  void Clear();

 private:
  static constexpr size_t kBlock = 16384;  // entries per block
  PdfPagedBlocks blocks_;
  size_t size_ = 0;
};

class PdfPageObjects {
 public:
  void push_back(int object);
  size_t size() const { return count_; }
  // Calls f with each page object, in page order.
  void ForEach(const std::function<void(int)>& f) const;
  void Clear();

 private:
  std::string deltas_;  // varints of the zigzagged differences
  size_t count_ = 0;
  int last_ = 0;
};

class PdfOutline {
 public:
  PdfOutline();
  ~PdfOutline();
  PdfOutline(const PdfOutline&) = delete;
  PdfOutline& operator=(const PdfOutline&) = delete;

  // The titles kept in memory before they move to a temporary file (in
  // TMPDIR, else /tmp); when no file can be made they stay in memory. The
  // entries' records past a few blocks go to a file of their own.
  void SetMemoryBudget(size_t bytes);
  // The PDF file the outline is of, as messages name it.
  void SetFile(std::string file);
  // Adds an entry per level of path that does not repeat the previous
  // entry's (and all above it), each opening page_object. A write error of
  // the temporary file is a ReportError naming the file (SetFile).
  void Add(const std::vector<std::string>& path, int page_object);
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  // Whether the titles (and the records) went to temporary files.
  bool Spilled() const { return spill_.IsOpen(); }
  bool RecordsSpilled() const { return nodes_.Spilled(); }

  // The outline's objects: root, then one per entry in the order they were
  // added. The dictionary of each object is handed to emit(object, text),
  // entries first (the top level, then each entry's children in entry
  // order), the root last. title turns an entry's title into a PDF string.
  void Write(int root, const std::function<std::string(const std::string&)>& title,
             const std::function<void(int, const std::string&)>& emit);
  void Clear();

 private:
  struct Node {
    // Where its title ends in the titles, from its block's first title on;
    // the title starts where the one before ends.
    uint32_t title_end = 0;
    int page_object = 0;
    int next_sibling = -1;  // index; -1: the last of its siblings
    uint32_t level = 0;     // 0: top level; the first child of entry i is i+1
  };
  // The entries in blocks of kBlock, each with where its first title starts.
  static constexpr size_t kBlock = 4096;
  Node At(size_t index);
  void Put(size_t index, const Node& node);
  std::string_view Title(size_t index);
  void Spill();

  PdfPagedBlocks nodes_;
  std::vector<uint64_t> titles_at_;  // per block
  size_t count_ = 0;
  std::vector<size_t> last_;               // the entries of the last path, by level
  std::vector<std::string> last_titles_;   // and their titles
  std::vector<size_t> previous_;           // the last entry of each level (SIZE_MAX: none)
  std::string titles_;        // in memory: all of them, or those not yet in the file
  uint64_t titles_size_ = 0;  // all the titles' bytes
  uint64_t in_file_ = 0;      // bytes of them in the file
  size_t budget_ = size_t{1} << 20;
  core::ScratchFile spill_;
  std::string file_ = "the PDF file";
  // Reading the file back: a window of it.
  std::string window_;
  uint64_t window_at_ = 0;
  std::string title_;
};

}  // namespace nrw::render

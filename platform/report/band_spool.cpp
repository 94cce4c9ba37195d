/*
 * Turns the calls a report makes on its page sink into byte records, and later turns those records
 * back into the same calls on other sinks. The records gather in chunk_; a page end or Commit
 * packs them, appends them to the scratch file and publishes the new length under the mutex, which
 * wakes Replay. Replay reads up to the published length without the lock and decodes in the order
 * OnSection wrote, so a change to one side's layout needs the same change on the other. Both sides
 * carry state from band to band (the zlib stream, the last document start, the last variables and
 * objects), so reading has to begin at the first chunk and skip none.
 */
#include "platform/report/band_spool.h"

#include <zlib.h>

#include <cstring>

#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw {
namespace {

// The first byte of a record, by which Replay tells what follows it.
enum Record : char { kSection = 'S', kEndPage = 'P', kEndDocument = 'D' };
// How a band's document start is stored: absent, the one last written, or written out in full
// after this byte.
enum StartKind : char { kNoStart = 0, kSameStart = 1, kNewStart = 2 };

// The bytes go in the machine's own order, and Reader::U32 copies them back the same way.
void PutU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void PutI32(std::string& out, int v) { PutU32(out, static_cast<uint32_t>(v)); }
// The length goes first, so the text may hold zero bytes: "ab" takes six bytes, four for the
// length and two for the text.
void PutStr(std::string& out, const std::string& s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  out += s;
}

// Reads what Put* wrote; a record cut short is a ReportError (the file was
// changed behind the print's back).
class Reader {
 public:
  // Keeps a reference, so data must outlive the reader and stay unchanged while it is read.
  explicit Reader(const std::string& data) : data_(data) {}
  bool AtEnd() const { return at_ == data_.size(); }
  char Byte() {
    Need(1);
    return data_[at_++];
  }
  uint32_t U32() {
    Need(4);
    uint32_t v;
    std::memcpy(&v, data_.data() + at_, 4);
    at_ += 4;
    return v;
  }
  int I32() { return static_cast<int>(U32()); }
  void Str(std::string& out) {
    const uint32_t n = U32();
    Need(n);
    out.assign(data_, at_, n);
    at_ += n;
  }

 private:
  // at_ never passes the end, so the subtraction cannot wrap; comparing n with what is left also
  // avoids a sum that a damaged, huge length could overflow.
  void Need(size_t n) const {
    if (data_.size() - at_ < n) throw ReportError(nrw::Tr("The spool of a part of the print is damaged"));
  }
  const std::string& data_;
  size_t at_ = 0;
};

std::string SpoolError(const std::string& what) {
  return nrw::Tr("The spool of a part of the print: %1: %2", what, core::ScratchFile::LastError());
}

// A chunk in the file: its raw size, its packed size and the CRC-32 of its
// raw bytes, then the packed bytes.
constexpr size_t kChunkHeader = 12;

}  // namespace

// One zlib stream for all the chunks of a spool, each chunk flushed whole
// (Z_SYNC_FLUSH) so it is read as soon as it is written: a page's chunk is
// compressed against the pages before it (a fifth of its size, and faster
// than a stream reset per chunk), and fixed codes build no tables per chunk.
// The chunks are read once each, in the order they were written.
struct BandSpool::Zlib {
  explicit Zlib(bool compress) : deflating(compress) {
    // A page's records need no larger window than 8 KiB: the compressor
    // takes some 70 KiB instead of some 270 (a run keeps one per part
    // printing at once).
    const int made = compress ? deflateInit2(&stream, 1, Z_DEFLATED, 13, 6, Z_FIXED)
                              : inflateInit(&stream);
    // A throw from the constructor skips the destructor, so a stream that did not start is not
    // ended.
    if (made != Z_OK) {
      throw ReportError(nrw::Tr("The spool of a part of the print: zlib cannot start (%1)", made));
    }
  }
  ~Zlib() {
    if (deflating)
      deflateEnd(&stream);
    else
      inflateEnd(&stream);
  }
  // zlib's internal state points back to its z_stream, so the struct must stay at one address.
  Zlib(const Zlib&) = delete;
  Zlib& operator=(const Zlib&) = delete;

  // The whole of in into out (of out_size bytes); false when it does not
  // fit, or (inflating) when in is not one whole chunk of the stream.
  bool Run(const char* in, size_t in_size, char* out, size_t* out_size) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    stream.avail_in = static_cast<uInt>(in_size);
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = static_cast<uInt>(*out_size);
    int status = deflating ? deflate(&stream, Z_SYNC_FLUSH) : inflate(&stream, Z_SYNC_FLUSH);
    *out_size -= stream.avail_out;
    // The output has exactly the raw size from the header, so inflate can stop with it full before
    // it has consumed the end of the input. The second call offers one spare byte: if that gets
    // filled, the chunk holds more than its header says. *out_size is already set, so the spare
    // byte is not counted.
    if (!deflating && status == Z_OK && stream.avail_out == 0 && stream.avail_in > 0) {
      // The chunk's bytes are out; what is left is its flush mark.
      char more;
      stream.next_out = reinterpret_cast<Bytef*>(&more);
      stream.avail_out = 1;
      status = inflate(&stream, Z_SYNC_FLUSH);
      if (stream.avail_out == 0) return false;  // more bytes than the chunk has
    }
    // When deflating, a full buffer may mean that part of the flush is still held back, so it
    // counts as not fitting even if all input was taken.
    return status == Z_OK && stream.avail_in == 0 && (!deflating || stream.avail_out > 0);
  }

  z_stream stream{};
  bool deflating;
};

BandSpool::BandSpool(std::shared_ptr<const ReportDefinition> definition, Options options)
    : definition_(std::move(definition)), options_(std::move(options)) {
  if (!file_.Open("nrw-part")) {
    throw ReportError(
        SpoolError(nrw::Tr("cannot create a file in %1", core::ScratchFile::Folder())));
  }
}

// Defined here because destroying deflater_ needs the complete Zlib type.
BandSpool::~BandSpool() = default;

void BandSpool::OnSection(const SectionSnapshot& band) {
  std::string& out = chunk_;
  out += kSection;
  PutI32(out, band.page);
  PutI32(out, band.section);
  const DocumentPosition& d = band.document;
  PutI32(out, d.number);
  PutI32(out, d.page);
  PutI32(out, d.pages);
  PutI32(out, d.copy);
  if (d.start == nullptr) {
    out += kNoStart;
  } else if (d.start == last_start_) {
    out += kSameStart;
  } else {
    out += kNewStart;
    PutU32(out, static_cast<uint32_t>(d.start->outline.size()));
    for (const std::string& s : d.start->outline) PutStr(out, s);
    PutStr(out, d.start->title);
    PutStr(out, d.start->author);
    PutStr(out, d.start->subject);
  }
  // A band without a start leaves last_start_ alone, as Replay leaves its own copy: starts A,
  // none, A are stored as new, none, same.
  if (d.start != nullptr) last_start_ = d.start;
  const bool named = options_.name_of && band.section == options_.first_band;
  out += static_cast<char>(named);
  if (named) PutStr(out, options_.name_of());

  if (options_.keep_values) {
    // Names must match in number and order, since changed values are stored by index. After a=1,
    // b=2, a band with a=1, b=3 stores a 0 flag, the count 1, the index 1 and "3".
    bool same_names = last_vars_.size() == band.vars.size();
    for (size_t i = 0; same_names && i < band.vars.size(); ++i)
      same_names = last_vars_[i].first == band.vars[i].first;
    out += static_cast<char>(!same_names);
    if (!same_names) {
      last_vars_ = band.vars;
      PutU32(out, static_cast<uint32_t>(band.vars.size()));
      for (const auto& v : band.vars) PutStr(out, v.first);
    }
    // With new names every value goes; otherwise those that changed.
    const size_t count_at = out.size();
    // Holds the place of the count, known only after the loop. It is found again by offset because
    // the appends may move the string's buffer.
    PutU32(out, 0);
    uint32_t changed = 0;
    for (size_t i = 0; i < band.vars.size(); ++i) {
      if (same_names) {
        if (last_vars_[i].second == band.vars[i].second) continue;
        last_vars_[i].second = band.vars[i].second;
      }
      PutU32(out, static_cast<uint32_t>(i));
      PutStr(out, band.vars[i].second);
      ++changed;
    }
    std::memcpy(out.data() + count_at, &changed, 4);

    // Objects are stored as a whole list or not at all: one changed caption writes them all again.
    bool same_objects = last_objects_.size() == band.objects.size();
    for (size_t i = 0; same_objects && i < band.objects.size(); ++i) {
      same_objects = last_objects_[i].first == band.objects[i].first &&
                     last_objects_[i].second.enabled == band.objects[i].second.enabled &&
                     last_objects_[i].second.caption == band.objects[i].second.caption;
    }
    out += static_cast<char>(!same_objects);
    if (!same_objects) {
      last_objects_ = band.objects;
      PutU32(out, static_cast<uint32_t>(band.objects.size()));
      for (const auto& [name, state] : band.objects) {
        PutStr(out, name);
        out += static_cast<char>(state.enabled);
        PutStr(out, state.caption);
      }
    }
  }
  // Elements go by position alone; Replay ties them to the section's definition again and checks
  // the count against it.
  PutU32(out, static_cast<uint32_t>(band.elements.size()));
  for (const ElementValue& e : band.elements) {
    out += static_cast<char>(e.visible);
    PutStr(out, e.text);
  }
}

void BandSpool::OnEndPage(int page) {
  chunk_ += kEndPage;
  PutI32(chunk_, page);
  EndChunk();
}

// Does not close the chunk: the record goes out with the next page end or with Commit.
void BandSpool::OnEndDocument(int document, int pages) {
  chunk_ += kEndDocument;
  PutI32(chunk_, document);
  PutI32(chunk_, pages);
}

void BandSpool::EndChunk() {
  // Commit gets here with nothing pending when the last record was a page end.
  if (chunk_.empty()) return;
  if (!deflater_) deflater_ = std::make_unique<Zlib>(/*compress=*/true);
  // packed goes into Run as the room available and comes back as the bytes used.
  size_t packed = deflateBound(&deflater_->stream, static_cast<uLong>(chunk_.size()));
  packed_.resize(kChunkHeader + packed);
  if (!deflater_->Run(chunk_.data(), chunk_.size(), packed_.data() + kChunkHeader, &packed)) {
    throw ReportError(nrw::Tr("The spool of a part of the print: the page could not be compressed"));
  }
  const uint32_t header[3] = {
      static_cast<uint32_t>(chunk_.size()), static_cast<uint32_t>(packed),
      static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(chunk_.data()), chunk_.size()))};
  std::memcpy(packed_.data(), header, kChunkHeader);
  const size_t total = kChunkHeader + packed;
  if (!file_.WriteAt(packed_.data(), total, written_)) {
    throw ReportError(SpoolError(nrw::Tr("cannot write")));
  }
  // Moved on only after a successful write, so Publish never announces bytes of a failed one.
  written_ += total;
  chunk_.clear();
  Publish(false, nullptr);
}

void BandSpool::Publish(bool ended, std::exception_ptr error) {
  {
    std::lock_guard lock(mutex_);
    published_ = written_;
    if (ended) ended_ = true;
    // The first error is kept; a later one does not replace it.
    if (error && !error_) error_ = error;
  }
  more_.notify_all();
}

void BandSpool::Commit() {
  EndChunk();
  // What wrote the part goes with its end (the part may wait long for its
  // turn); the file keeps the rest.
  deflater_.reset();
  // Swapping with an empty string gives the buffer back, where clear() may keep its capacity.
  std::string().swap(chunk_);
  std::string().swap(packed_);
  {
    std::lock_guard lock(mutex_);
    // Set before ended_: a Replay that saw the end first would report an unfinished part.
    committed_ = true;
  }
  Publish(true, nullptr);
}

// Records still in chunk_ are dropped, and with committed_ unset Replay raises once it has handed
// on the published chunks.
void BandSpool::Abort() { Publish(true, nullptr); }

void BandSpool::Fail(std::exception_ptr error) { Publish(true, error); }

BandSpool::Totals BandSpool::Replay(const std::vector<PageSink*>& sinks, Totals offset) {
  Totals seen;
  uint64_t read = 0;
  std::string packed, raw;
  Zlib inflater(/*compress=*/false);
  SectionSnapshot band;
  std::shared_ptr<const DocumentStart> start;
  for (;;) {
    uint64_t until;
    {
      std::unique_lock lock(mutex_);
      more_.wait(lock, [&] { return published_ > read || ended_; });
      until = published_;
      // Nothing new after the wait means the part has ended. Chunks published before a failure are
      // therefore handed on before its error is raised.
      if (until == read) {
        if (error_) std::rethrow_exception(error_);
        if (!committed_) throw ReportError(nrw::Tr("A part of the print ended before its last page"));
        current_name_.clear();
        return seen;
      }
    }
    // This offset is a position in the file, not Replay's Totals.
    auto read_at = [this](void* into, size_t size, uint64_t offset) {
      if (!file_.ReadAt(into, size, offset)) throw ReportError(SpoolError(nrw::Tr("cannot read")));
    };
    // No lock is needed here: bytes below until are already written, and later chunks go after
    // them.
    while (read < until) {
      uint32_t header[3];  // raw size, packed size, CRC-32 of the raw bytes
      read_at(header, kChunkHeader, read);
      packed.resize(header[1]);
      read_at(packed.data(), header[1], read + kChunkHeader);
      read += kChunkHeader + header[1];
      raw.resize(header[0]);
      size_t raw_size = header[0];
      if (!inflater.Run(packed.data(), header[1], raw.data(), &raw_size) || raw_size != header[0] ||
          crc32_z(0, reinterpret_cast<const Bytef*>(raw.data()), raw.size()) != header[2]) {
        throw ReportError(nrw::Tr("The spool of a part of the print is damaged"));
      }
      Reader in(raw);
      while (!in.AtEnd()) {
        const char kind = in.Byte();
        if (kind == kEndPage) {
          const int page = in.I32();
          // seen counts in the part's own numbers: with offset.pages 10, page 3 reaches the sinks
          // as 13 and is returned as 3.
          seen.pages = std::max(seen.pages, page);
          for (PageSink* sink : sinks) sink->OnEndPage(page + offset.pages);
          continue;
        }
        if (kind == kEndDocument) {
          const int document = in.I32();
          const int pages = in.I32();
          seen.documents = std::max(seen.documents, document);
          for (PageSink* sink : sinks) sink->OnEndDocument(document + offset.documents, pages);
          continue;
        }
        if (kind != kSection) throw ReportError(nrw::Tr("The spool of a part of the print is damaged"));
        band.page = in.I32() + offset.pages;
        band.section = in.I32();
        band.def = definition_->FindSection(band.section);
        if (band.def == nullptr) throw ReportError(nrw::Tr("The spool of a part of the print is damaged"));
        DocumentPosition& d = band.document;
        d.number = in.I32();
        // Zero stays zero; with an offset of 4 it would otherwise become document 4, which belongs
        // to an earlier part.
        if (d.number > 0) {
          seen.documents = std::max(seen.documents, d.number);
          d.number += offset.documents;
        }
        d.page = in.I32();
        d.pages = in.I32();
        d.copy = in.I32();
        const char start_kind = in.Byte();
        if (start_kind == kNewStart) {
          // A new object for each new start, so a sink still holding the previous pointer keeps
          // its contents.
          auto made = std::make_shared<DocumentStart>();
          made->outline.resize(in.U32());
          for (std::string& s : made->outline) in.Str(s);
          in.Str(made->title);
          in.Str(made->author);
          in.Str(made->subject);
          start = std::move(made);
        }
        d.start = start_kind == kNoStart ? nullptr : start;
        // Set before the sinks are called, so CurrentName matches the band they receive.
        if (in.Byte() != 0)
          in.Str(current_name_);
        else
          current_name_.clear();
        if (options_.keep_values) {
          // The band is reused: its values are the last band's, changed.
          if (in.Byte() != 0) {
            band.vars.assign(in.U32(), {});
            for (auto& v : band.vars) in.Str(v.first);
          }
          for (uint32_t n = in.U32(); n > 0; --n) {
            const uint32_t i = in.U32();
            if (i >= band.vars.size())
              throw ReportError(nrw::Tr("The spool of a part of the print is damaged"));
            in.Str(band.vars[i].second);
          }
          if (in.Byte() != 0) {
            band.objects.assign(in.U32(), {});
            for (auto& [name, state] : band.objects) {
              in.Str(name);
              state.enabled = in.Byte() != 0;
              in.Str(state.caption);
            }
          }
        }
        const uint32_t elements = in.U32();
        if (elements != band.def->elements.size())
          throw ReportError(nrw::Tr("The spool of a part of the print is damaged"));
        band.elements.resize(elements);
        for (uint32_t k = 0; k < elements; ++k) {
          ElementValue& e = band.elements[k];
          // Points into definition_, which the spool keeps alive.
          e.def = &band.def->elements[k];
          e.visible = in.Byte() != 0;
          in.Str(e.text);
        }
        // The same band object is filled again for the next record, so a sink that needs its
        // values later must copy them.
        for (PageSink* sink : sinks) sink->OnSection(band);
      }
    }
  }
}

}  // namespace nrw

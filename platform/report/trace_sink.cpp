// TraceSink: the JSON Lines trace of a print.
//
// The file is written through OutputFile: under an unpredictable temporary
// name beside the target, created exclusively, and renamed over it on
// Commit, so a failed or stopped print never leaves a half-written trace nor
// replaces a good one; a device, a FIFO or "-" (standard output) is written
// in place. Texts are escaped as JSON, and a byte sequence that is not UTF-8
// is written as U+FFFD so that every line stays valid JSON.
//
// The report thread only packs what changed since the band before (most
// values, names and objects stay from band to band; the report's snapshot
// says which vars it rewrote) into a chunk of bytes, and hands the chunk to
// a writer thread of the sink once it is large enough: no lock and no
// wake-up per band, and chunks keep their room from use to use. The writer
// formats the chunks in order, keeps every var's and object's text escaped
// and escapes only what changed, and writes large pieces, so the print
// does not wait for the trace and memory stays flat (the report waits when
// the writer is several chunks behind).
// A write error on the writer thread stops it; the report thread raises it
// at its next band, page end or Commit, after the partial file is removed.
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <charconv>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/output_file.h"
#include "platform/core/utf8.h"
#include "platform/report/report.h"

namespace nrw {

namespace {

// Whether any byte of the eight in w needs more than copying: below 0x20,
// 0x80 and above, '"' or '\\'.
inline bool AnySpecial(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const auto zero_byte = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  return ((w | (w - kOnes * 0x20)) & kHigh) != 0 || zero_byte(w ^ (kOnes * '"')) != 0 ||
         zero_byte(w ^ (kOnes * '\\')) != 0;
}

inline bool Plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

void AppendJsonString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t start = 0;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // Runs of plain ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (AnySpecial(w)) break;
      i += 8;
    }
    while (i < n && Plain(static_cast<unsigned char>(s[i]))) ++i;
    if (i == n) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t len = utf8::SequenceLength(s, i);
      if (len != 0) {  // valid: copied as it is
        i += len;
        continue;
      }
    }
    out.append(s.data() + start, i - start);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += utf8::kReplacementText;
        }
    }
    ++i;
    start = i;
  }
  out.append(s.data() + start, n - start);
  out += '"';
}

void AppendInt(std::string& out, int value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

using Objects = std::vector<std::pair<std::string, ObjectState>>;

// What the report thread hands the writer: records packed one after the
// other into chunks (native byte order, the writer is in the same process).
//   end of page: 'E' page:i32
//   band:        'B' page:i32 section:i32 flags:u8
//                vars: n:u32, then n times (kNames) name, value
//                                  or n times (otherwise) index:u32, value
//                objects: n:u32, then n times (kAllObjects) name, on:u8, caption
//                                     or n times (otherwise) index:u32, on:u8, caption
// A text is its size (u32) and its bytes. Without kNames the names are
// those of the band before and the vars listed are the values that changed;
// without kAllObjects the objects listed are those that changed.
constexpr char kEndPageRecord = 'E';
constexpr char kBandRecord = 'B';
constexpr uint8_t kNames = 1;
constexpr uint8_t kAllObjects = 2;

// A chunk of records: bytes written in place (a record's numbers are a
// few stores, not calls), its room kept from use to use.
class Chunk {
 public:
  Chunk() = default;
  Chunk(Chunk&& other) noexcept
      : data_(std::move(other.data_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  Chunk& operator=(Chunk&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* data() const { return data_.get(); }
  void clear() { size_ = 0; }
  void Reserve(size_t room) {
    if (room > capacity_) Grow(room);
  }

  void Byte(char c) {
    Room(1);
    data_[size_++] = c;
  }
  void U32(uint32_t v) { Put(&v, 4); }
  void I32(int32_t v) { Put(&v, 4); }
  void Text(std::string_view s) {
    Room(4 + s.size());
    const auto n = static_cast<uint32_t>(s.size());
    std::memcpy(data_.get() + size_, &n, 4);
    if (n != 0) std::memcpy(data_.get() + size_ + 4, s.data(), n);
    size_ += 4 + n;
  }
  void PatchU32(size_t at, uint32_t v) { std::memcpy(data_.get() + at, &v, 4); }
  void PatchByte(size_t at, char c) { data_[at] = c; }

 private:
  void Room(size_t n) {
    if (capacity_ - size_ < n) Grow(size_ + n);
  }
  void Put(const void* p, size_t n) {
    Room(n);
    std::memcpy(data_.get() + size_, p, n);
    size_ += n;
  }
  void Grow(size_t at_least) {
    size_t capacity = capacity_ == 0 ? 4096 : capacity_;
    while (capacity < at_least) capacity *= 2;
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Reads a chunk the report thread packed.
struct Unpacker {
  const char* p;
  const char* end;
  bool AtEnd() const { return p == end; }
  char Byte() { return *p++; }
  uint32_t U32() {
    uint32_t v;
    std::memcpy(&v, p, 4);
    p += 4;
    return v;
  }
  int32_t I32() {
    int32_t v;
    std::memcpy(&v, p, 4);
    p += 4;
    return v;
  }
  std::string_view Text() {
    const uint32_t n = U32();
    std::string_view s(p, n);
    p += n;
    return s;
  }
};

// A chunk is handed over once it holds kChunkBytes: small enough that the
// writer has little left to format when the print ends (a chunk's records
// make about 27 times their size of text), with kQueued of them (768 KiB)
// as slack before the report waits.
constexpr size_t kChunkBytes = 1 << 15;
constexpr size_t kQueued = 24;
// Bytes formatted before a write. (Writes of 256 KiB were no faster for a
// small trace and slower once the disk falls behind, where the report then
// waited for the writer.)
constexpr size_t kWriteAt = 1 << 16;
// Bytes between writebacks: Commit's sync waits for the last stretch.
constexpr uint64_t kWritebackEvery = 2 << 20;

}  // namespace

struct TraceSink::Impl {
  enum class State { Open, Committed, Discarded, Failed };

  std::string target;
  std::optional<render::OutputFile> file;  // the writer's while it runs
  State state = State::Open;
  std::string failure;

  // Chunks: the report thread packs records into filling and queues it in
  // full once it is large enough; the writer formats the queued chunks in
  // order and gives them back through spare (they keep their room).
  std::mutex mutex;
  std::condition_variable work;   // the writer waits for a chunk
  std::condition_variable space;  // the report thread waits for room in the queue
  std::deque<Chunk> full;
  std::vector<Chunk> spare;
  bool finishing = false;  // Commit: write what is queued, then stop
  bool stopping = false;   // Abort: stop now
  std::atomic<bool> writer_failed{false};
  std::string writer_failure;  // set before writer_failed
  std::thread writer;

  // The report thread's own: the chunk being packed and the last band
  // packed, to find what changed. (Each side's state starts a cache line
  // of its own, so that neither thread's writes slow the other.)
  alignas(64) Chunk filling;
  std::vector<std::pair<std::string, std::string>> sent_vars;
  Objects sent_objects;
  bool sent_any = false;
  uint64_t sent_serial = 0;  // band.serial of the last band packed
  const SectionSnapshot* sent_band = nullptr;

  // The writer's own: the text being written and the last band's pieces.
  alignas(64) std::string out;
  uint64_t written_back = 0;  // the file's size at the last StartWriteback
  std::vector<std::string> keys;  // per var: [","]"name":
  // The vars of the last band, each its key and its value escaped, one
  // after the other; var i is vars_text[var_starts[i], var_starts[i + 1]).
  // A changed value is put in its place: the rest is not made again.
  std::string vars_text;
  std::vector<size_t> var_starts;
  std::string piece;  // a changed var's text, made before it is put in place
  std::vector<std::string> object_keys; // per object: [","]"name":{"enabled":
  std::vector<std::string> object_pieces;  // per object: its key, state and caption
  std::string objects_text;  // },"objects":{...}}} and the line end

  Impl() { filling.Reserve(kChunkBytes + kChunkBytes / 4); }

  void Start() {
    // The print's signals stay with the report thread.
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    try {
      writer = std::thread([this] { Run(); });
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  // Ends the writer: after what is queued (finish) or at once.
  void Stop(bool finish) {
    if (!writer.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      (finish ? finishing : stopping) = true;
    }
    work.notify_one();
    writer.join();
  }

  void Run() {
    Chunk chunk;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      work.wait(lock, [this] { return stopping || finishing || !full.empty(); });
      if (stopping || full.empty()) break;
      chunk = std::move(full.front());
      full.pop_front();
      lock.unlock();
      space.notify_one();
      try {
        Format(chunk);
      } catch (const std::exception& e) {
        lock.lock();
        writer_failure = e.what();
        writer_failed = true;
        break;
      }
      chunk.clear();
      lock.lock();
      spare.push_back(std::move(chunk));
    }
    if (!writer_failed && !stopping) {
      lock.unlock();
      try {
        WriteOut();
      } catch (const std::exception& e) {
        lock.lock();
        writer_failure = e.what();
        writer_failed = true;
      }
      if (!lock.owns_lock()) lock.lock();
    }
    lock.unlock();
    space.notify_one();
  }

  void WriteOut() {
    if (out.empty()) return;
    file->Write(out);
    out.clear();
    // The disk gets the file as it grows: Commit's sync then waits for
    // the last stretch only.
    if (file->Offset() - written_back >= kWritebackEvery) {
      file->StartWriteback();
      written_back = file->Offset();
    }
  }

  void SetObject(size_t k, bool enabled, std::string_view caption) {
    std::string& piece = object_pieces[k];
    piece = object_keys[k];
    piece += enabled ? "true,\"caption\":" : "false,\"caption\":";
    AppendJsonString(piece, caption);
    piece += '}';
  }

  // Formats the records of a chunk, writing as the text grows.
  void Format(const Chunk& chunk) {
    Unpacker in{chunk.data(), chunk.data() + chunk.size()};
    while (!in.AtEnd()) {
      if (in.Byte() == kEndPageRecord) {
        out += "{\"end_page\":";
        AppendInt(out, in.I32());
        out += "}\n";
        continue;
      }
      const int page = in.I32();
      const int section = in.I32();
      const uint8_t flags = static_cast<uint8_t>(in.Byte());
      const uint32_t vars = in.U32();
      if (flags & kNames) {
        keys.resize(vars);
        var_starts.resize(vars + 1);
        vars_text.clear();
        for (uint32_t i = 0; i < vars; ++i) {
          keys[i].clear();
          if (i != 0) keys[i] += ',';
          AppendJsonString(keys[i], in.Text());
          keys[i] += ':';
          var_starts[i] = vars_text.size();
          vars_text += keys[i];
          AppendJsonString(vars_text, in.Text());
        }
        var_starts[vars] = vars_text.size();
      } else {
        for (uint32_t k = 0; k < vars; ++k) {
          const uint32_t i = in.U32();
          piece = keys[i];
          AppendJsonString(piece, in.Text());
          const size_t start = var_starts[i];
          const size_t old_size = var_starts[i + 1] - start;
          vars_text.replace(start, old_size, piece);
          if (piece.size() != old_size) {
            const size_t grown = piece.size() - old_size;  // modulo: may shrink
            for (size_t j = i + 1; j < var_starts.size(); ++j) var_starts[j] += grown;
          }
        }
      }
      const uint32_t objects = in.U32();
      if (flags & kAllObjects) {
        object_keys.resize(objects);
        object_pieces.resize(objects);
        for (uint32_t k = 0; k < objects; ++k) {
          std::string& key = object_keys[k];
          key.clear();
          if (k != 0) key += ',';
          AppendJsonString(key, in.Text());
          key += ":{\"enabled\":";
          const bool enabled = in.Byte() != 0;
          SetObject(k, enabled, in.Text());
        }
      } else {
        for (uint32_t n = 0; n < objects; ++n) {
          const uint32_t k = in.U32();
          const bool enabled = in.Byte() != 0;
          SetObject(k, enabled, in.Text());
        }
      }
      if (objects != 0 || (flags & kAllObjects)) {
        objects_text = "},\"objects\":{";
        for (const std::string& piece : object_pieces) objects_text += piece;
        objects_text += "}}\n";
      }
      out += "{\"page\":";
      AppendInt(out, page);
      out += ",\"section\":";
      AppendInt(out, section);
      out += ",\"vars\":{";
      out += vars_text;
      out += objects_text;
      if (out.size() >= kWriteAt) WriteOut();
    }
  }

  static void PutObject(Chunk& b, const ObjectState& state) {
    b.Byte(state.enabled ? 1 : 0);
    b.Text(state.caption);
  }

  // Packs what changed in band since the band packed before it.
  void Pack(const SectionSnapshot& band) {
    Chunk& b = filling;
    const auto& vars = band.vars;
    // The band that follows the one packed, in the report's own snapshot,
    // says what was rewritten since: only that is compared.
    const bool follows = sent_any && band.serial != 0 && band.serial == sent_serial + 1 &&
                         &band == sent_band && !band.names_changed &&
                         sent_vars.size() == vars.size();
    sent_serial = band.serial;
    sent_band = &band;
    bool names_changed = !follows && (!sent_any || sent_vars.size() != vars.size());
    for (size_t i = 0; !follows && !names_changed && i < vars.size(); ++i) {
      names_changed = sent_vars[i].first != vars[i].first;
    }
    uint8_t flags = names_changed ? kNames : 0;
    b.Byte(kBandRecord);
    b.I32(band.page);
    b.I32(band.section);
    const size_t flags_at = b.size();
    b.Byte('\0');
    if (names_changed) {
      sent_vars = vars;
      b.U32(static_cast<uint32_t>(vars.size()));
      for (const auto& [name, value] : vars) {
        b.Text(name);
        b.Text(value);
      }
    } else {
      const size_t count_at = b.size();
      b.U32(0);
      uint32_t n = 0;
      const auto change = [&](size_t i) {
        const std::string& value = vars[i].second;
        if (sent_vars[i].second == value) return;
        sent_vars[i].second = value;
        b.U32(static_cast<uint32_t>(i));
        b.Text(value);
        ++n;
      };
      if (follows) {
        for (uint32_t i : band.changed_vars) change(i);
      } else {
        for (size_t i = 0; i < vars.size(); ++i) change(i);
      }
      b.PatchU32(count_at, n);
    }
    const Objects& objects = band.objects;
    bool all_objects = !sent_any || sent_objects.size() != objects.size();
    // Within one report the objects keep their names and order.
    for (size_t k = 0; !follows && !all_objects && k < objects.size(); ++k) {
      all_objects = sent_objects[k].first != objects[k].first;
    }
    if (all_objects) {
      flags |= kAllObjects;
      sent_objects = objects;
      b.U32(static_cast<uint32_t>(objects.size()));
      for (const auto& [name, state] : objects) {
        b.Text(name);
        PutObject(b, state);
      }
    } else {
      const size_t count_at = b.size();
      b.U32(0);
      uint32_t n = 0;
      if (!follows || band.objects_changed) {
        for (size_t k = 0; k < objects.size(); ++k) {
          const ObjectState& now = objects[k].second;
          ObjectState& sent = sent_objects[k].second;
          if (now.enabled == sent.enabled && now.caption == sent.caption) continue;
          sent = now;
          b.U32(static_cast<uint32_t>(k));
          PutObject(b, now);
          ++n;
        }
      }
      b.PatchU32(count_at, n);
    }
    b.PatchByte(flags_at, static_cast<char>(flags));
    sent_any = true;
  }

  void PackEndPage(int page) {
    filling.Byte(kEndPageRecord);
    filling.I32(page);
  }

  // Queues the chunk being packed; waits while the writer is kQueued
  // chunks behind. Raises the writer's error once it failed.
  void HandOver() {
    std::unique_lock<std::mutex> lock(mutex);
    space.wait(lock, [this] { return full.size() < kQueued || writer_failed; });
    if (writer_failed) {
      lock.unlock();
      FailFromWriter();
    }
    full.push_back(std::move(filling));
    if (!spare.empty()) {
      filling = std::move(spare.back());
      spare.pop_back();
    } else {
      filling = Chunk();
      filling.Reserve(kChunkBytes + kChunkBytes / 4);
    }
    lock.unlock();
    work.notify_one();
  }

  // After a record: the writer's error, a full chunk handed over.
  void Packed() {
    if (writer_failed.load(std::memory_order_relaxed)) FailFromWriter();
    if (filling.size() >= kChunkBytes) HandOver();
  }

  [[noreturn]] void FailFromWriter() {
    Stop(false);
    Fail(ReportError(writer_failure));
  }

  // A write or commit error: the file is discarded and the error kept.
  [[noreturn]] void Fail(const ReportError& error) {
    failure = error.what();
    Discard();
    state = State::Failed;
    throw ReportError(failure);
  }

  void Discard() {
    Stop(false);
    if (file) file->Abort();
    file.reset();
    state = State::Discarded;
  }

  void RequireOpen() {
    if (state == State::Failed) throw ReportError(failure);
    if (state != State::Open) {
      throw ReportError(nrw::Tr("Trace file '%1' is already closed", target));
    }
  }

  ~Impl() { Stop(false); }
};

TraceSink::TraceSink(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->target = path;
  // TRANSLATORS: the kind of a file in "Cannot create %1 '%2': %3", with its article.
  impl_->file.emplace(path, N_("trace file"));
  impl_->Start();
}

TraceSink::~TraceSink() {
  if (impl_->state == Impl::State::Open) impl_->Discard();
}

void TraceSink::OnSection(const SectionSnapshot& band) {
  Impl& im = *impl_;
  im.RequireOpen();
  im.Pack(band);
  im.Packed();
}

void TraceSink::OnEndPage(int page) {
  Impl& im = *impl_;
  im.RequireOpen();
  im.PackEndPage(page);
  im.Packed();
}

void TraceSink::Commit() {
  Impl& im = *impl_;
  if (im.state == Impl::State::Committed) return;
  im.RequireOpen();
  if (!im.filling.empty()) im.HandOver();
  im.Stop(true);
  if (im.writer_failed) im.Fail(ReportError(im.writer_failure));
  try {
    im.file->Commit();
  } catch (const ReportError& e) {
    im.Fail(e);
  }
  im.state = Impl::State::Committed;
}

void TraceSink::Abort() {
  Impl& im = *impl_;
  if (im.state == Impl::State::Open) im.Discard();
}

}  // namespace nrw

// TraceSink: the JSON Lines trace of a print.
//
// The file is written through OutputFile: under an unpredictable temporary
// name beside the target, created exclusively, and renamed over it on
// Commit, so a failed or stopped print never leaves a half-written trace nor
// replaces a good one; a device, a FIFO or "-" (standard output) is written
// in place. Texts are escaped as JSON, and a byte sequence that is not UTF-8
// is written as U+FFFD so that every line stays valid JSON.
//
// The report thread only copies what a band's snapshot holds into a slot of
// a bounded ring; a writer thread of the sink formats the slots and writes
// them, so the print does not wait for the trace and memory stays flat (the
// report waits when the ring is full). A write error on the writer thread
// stops it; the report thread raises it at its next band, page end or
// Commit, after the partial file is removed. A band is queued as what
// changed since the band before it (most values, names and objects stay
// from band to band); the writer keeps every var's text escaped and the
// objects' text, and escapes only what changed.
#include <signal.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <charconv>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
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

// One band as what changed since the band before it, or a page end. Vectors
// keep their strings from use to use, so a slot's room is reused.
struct Record {
  bool end_page = false;
  int page = 0;
  int section = 0;
  // The names of the vars, in order, when they differ from the last band's
  // (then every value is among the changes).
  bool names_changed = false;
  std::vector<std::string> names;
  size_t var_count = 0;
  size_t change_count = 0;  // the first change_count of changes
  std::vector<std::pair<size_t, std::string>> changes;  // var index, value
  bool objects_changed = false;
  Objects objects;
};

bool SameObjects(const Objects& a, const Objects& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].second.enabled != b[i].second.enabled || a[i].first != b[i].first ||
        a[i].second.caption != b[i].second.caption) {
      return false;
    }
  }
  return true;
}

constexpr size_t kSlots = 1024;  // records the ring holds
constexpr size_t kBatch = 256;   // records that wake the waiting writer
constexpr size_t kChunk = 64;    // records the writer frees at a time
constexpr size_t kWriteAt = 1 << 16;  // bytes formatted before a write
constexpr uint64_t kWritebackEvery = 8 << 20;  // bytes between writebacks

}  // namespace

struct TraceSink::Impl {
  enum class State { Open, Committed, Discarded, Failed };

  std::string target;
  std::optional<render::OutputFile> file;  // the writer's while it runs
  State state = State::Open;
  std::string failure;

  // The ring: records [tail, head) wait for the writer; the report thread
  // fills slot head % kSlots outside the lock.
  std::vector<Record> slots = std::vector<Record>(kSlots);
  std::mutex mutex;
  std::condition_variable work;   // the writer waits for records
  std::condition_variable space;  // the report thread waits for a slot
  uint64_t head = 0;
  uint64_t tail = 0;
  bool writer_waiting = false;
  bool report_waiting = false;
  bool finishing = false;  // Commit: write what is left, then stop
  bool stopping = false;   // Abort: stop now
  bool writer_failed = false;
  std::string writer_failure;
  std::thread writer;

  // The report thread's own: the last band queued, to find what changed.
  std::vector<std::pair<std::string, std::string>> sent_vars;
  Objects sent_objects;
  bool sent_any = false;

  // The writer's own: the text being written and the last band's pieces.
  std::string out;
  uint64_t written_back = 0;  // the file's size at the last StartWriteback
  std::vector<std::string> keys;    // per var: [","]"name":
  std::vector<std::string> pieces;  // per var: its key and its value escaped
  std::string objects_text;         // },"objects":{...}}} and the line end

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
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      while (!stopping && !finishing && head - tail < kBatch) {
        writer_waiting = true;
        work.wait(lock);
        writer_waiting = false;
      }
      if (stopping || (finishing && head == tail)) break;
      const uint64_t from = tail;
      const uint64_t to = std::min(head, from + kChunk);
      const bool last = finishing && to == head;  // nothing more will come
      lock.unlock();
      try {
        for (uint64_t k = from; k < to; ++k) Format(slots[k % kSlots]);
        if (out.size() >= kWriteAt || last) WriteOut();
      } catch (const std::exception& e) {
        lock.lock();
        writer_failed = true;
        writer_failure = e.what();
        break;
      }
      lock.lock();
      tail = to;
      if (report_waiting) space.notify_one();
    }
    if (!writer_failed && !stopping) {
      lock.unlock();
      try {
        WriteOut();
      } catch (const std::exception& e) {
        lock.lock();
        writer_failed = true;
        writer_failure = e.what();
      }
      if (!lock.owns_lock()) lock.lock();
    }
    if (report_waiting) space.notify_one();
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

  void Format(const Record& r) {
    if (r.end_page) {
      out += "{\"end_page\":";
      AppendInt(out, r.page);
      out += "}\n";
      return;
    }
    if (r.names_changed) {
      keys.resize(r.var_count);
      pieces.resize(r.var_count);
      for (size_t i = 0; i < r.var_count; ++i) {
        keys[i].clear();
        if (i != 0) keys[i] += ',';
        AppendJsonString(keys[i], r.names[i]);
        keys[i] += ':';
      }
    }
    for (size_t k = 0; k < r.change_count; ++k) {
      const auto& [i, value] = r.changes[k];
      pieces[i] = keys[i];
      AppendJsonString(pieces[i], value);
    }
    if (r.objects_changed) {
      objects_text = "},\"objects\":{";
      bool first = true;
      for (const auto& [name, state] : r.objects) {
        if (!first) objects_text += ',';
        first = false;
        AppendJsonString(objects_text, name);
        objects_text += state.enabled ? ":{\"enabled\":true,\"caption\":"
                                      : ":{\"enabled\":false,\"caption\":";
        AppendJsonString(objects_text, state.caption);
        objects_text += '}';
      }
      objects_text += "}}\n";
    }
    out += "{\"page\":";
    AppendInt(out, r.page);
    out += ",\"section\":";
    AppendInt(out, r.section);
    out += ",\"vars\":{";
    for (const std::string& piece : pieces) out += piece;
    out += objects_text;
  }

  // Fills r with what changed in band since the band sent before it.
  void Describe(const SectionSnapshot& band, Record& r) {
    r.end_page = false;
    r.page = band.page;
    r.section = band.section;
    const auto& vars = band.vars;
    r.var_count = vars.size();
    r.names_changed = !sent_any || sent_vars.size() != vars.size();
    for (size_t i = 0; !r.names_changed && i < vars.size(); ++i) {
      r.names_changed = sent_vars[i].first != vars[i].first;
    }
    if (r.names_changed) {
      sent_vars = vars;
      r.names.resize(vars.size());
      for (size_t i = 0; i < vars.size(); ++i) r.names[i] = vars[i].first;
    }
    size_t n = 0;
    for (size_t i = 0; i < vars.size(); ++i) {
      const std::string& value = vars[i].second;
      if (!r.names_changed) {
        if (sent_vars[i].second == value) continue;
        sent_vars[i].second = value;
      }
      if (n == r.changes.size()) r.changes.emplace_back();
      r.changes[n].first = i;
      r.changes[n].second = value;
      ++n;
    }
    r.change_count = n;
    r.objects_changed = !sent_any || !SameObjects(sent_objects, band.objects);
    if (r.objects_changed) {
      sent_objects = band.objects;
      r.objects = band.objects;
    }
    sent_any = true;
  }

  // A slot for the next record; raises the writer's error once it failed.
  Record& Slot() {
    std::unique_lock<std::mutex> lock(mutex);
    while (head - tail == kSlots && !writer_failed) {
      report_waiting = true;
      if (writer_waiting) work.notify_one();
      space.wait(lock);
      report_waiting = false;
    }
    if (writer_failed) {
      lock.unlock();
      FailFromWriter();
    }
    return slots[head % kSlots];
  }

  void Push() {
    std::lock_guard<std::mutex> lock(mutex);
    ++head;
    if (writer_waiting && head - tail >= kBatch) work.notify_one();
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
  im.Describe(band, im.Slot());
  im.Push();
}

void TraceSink::OnEndPage(int page) {
  Impl& im = *impl_;
  im.RequireOpen();
  Record& r = im.Slot();
  r.end_page = true;
  r.page = page;
  im.Push();
}

void TraceSink::Commit() {
  Impl& im = *impl_;
  if (im.state == Impl::State::Committed) return;
  im.RequireOpen();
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

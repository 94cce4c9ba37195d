// TraceSink: the JSON Lines trace of a print.
//
// The file is written through OutputFile: under an unpredictable temporary
// name beside the target, created exclusively, and renamed over it on
// Commit, so a failed or stopped print never leaves a half-written trace nor
// replaces a good one; a device, a FIFO or "-" (standard output) is written
// in place. Lines are built in one reused buffer; texts are escaped as JSON,
// and a byte sequence that is not UTF-8 is written as U+FFFD so that every
// line stays valid JSON.
#include <charconv>
#include <optional>
#include <string_view>

#include "nrw/exception.h"
#include "platform/core/output_file.h"
#include "platform/core/utf8.h"
#include "platform/report/report.h"

namespace nrw {

namespace {

void AppendJsonString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t start = 0;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    size_t len = 1;
    if (c >= 0x80) {
      len = utf8::SequenceLength(s, i);
      if (len != 0) {  // valid: copied as it is
        i += len;
        continue;
      }
    }
    out.append(s.substr(start, i - start));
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
  out.append(s.substr(start));
  out += '"';
}

void AppendInt(std::string& out, int value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

}  // namespace

struct TraceSink::Impl {
  enum class State { Open, Committed, Discarded, Failed };

  std::string target;
  std::optional<render::OutputFile> file;
  std::string line;
  State state = State::Open;
  std::string failure;

  // A write or commit error: the file is discarded and the error kept.
  [[noreturn]] void Fail(const ReportError& error) {
    failure = error.what();
    Discard();
    state = State::Failed;
    throw ReportError(failure);
  }

  void Discard() {
    if (file) file->Abort();
    file.reset();
    state = State::Discarded;
  }

  void RequireOpen() {
    if (state == State::Failed) throw ReportError(failure);
    if (state != State::Open) {
      throw ReportError("Trace file '" + target + "' is already closed");
    }
  }

  void WriteLine() {
    line += '\n';
    try {
      file->Write(line);
    } catch (const ReportError& e) {
      Fail(e);
    }
  }
};

TraceSink::TraceSink(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->target = path;
  impl_->file.emplace(path, "trace file");
}

TraceSink::~TraceSink() {
  if (impl_->state == Impl::State::Open) impl_->Discard();
}

void TraceSink::OnSection(const SectionSnapshot& band) {
  Impl& im = *impl_;
  im.RequireOpen();
  std::string& out = im.line;
  out.clear();
  out += "{\"page\":";
  AppendInt(out, band.page);
  out += ",\"section\":";
  AppendInt(out, band.section);
  out += ",\"vars\":{";
  bool first = true;
  for (const auto& [name, value] : band.vars) {
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, name);
    out += ':';
    AppendJsonString(out, value);
  }
  out += "},\"objects\":{";
  first = true;
  for (const auto& [name, state] : band.objects) {
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, name);
    out += state.enabled ? ":{\"enabled\":true,\"caption\":" : ":{\"enabled\":false,\"caption\":";
    AppendJsonString(out, state.caption);
    out += '}';
  }
  out += "}}";
  im.WriteLine();
}

void TraceSink::OnEndPage(int page) {
  Impl& im = *impl_;
  im.RequireOpen();
  im.line = "{\"end_page\":";
  AppendInt(im.line, page);
  im.line += '}';
  im.WriteLine();
}

void TraceSink::Commit() {
  Impl& im = *impl_;
  if (im.state == Impl::State::Committed) return;
  im.RequireOpen();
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

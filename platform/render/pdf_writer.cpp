#include "platform/render/pdf_writer.h"

#include <hb-subset.h>
#include <hb.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/ordered_workers.h"
#include "platform/core/utf8.h"
#include "platform/render/font.h"
#include "platform/render/pdf_shared_parts.h"

namespace nrw::render {
namespace {

constexpr int kCatalog = 1;
constexpr int kPages = 2;
constexpr int kResources = 3;
constexpr int kInfo = 4;
constexpr int kFirstFree = 5;

// An indirect reference to an object: "N 0 R".
std::string Ref(int object) { return std::to_string(object) + " 0 R"; }

constexpr uint64_t kFnvPrime = 1099511628211ull;

// The text Num writes, for the common case of a coordinate or size below a
// million with 0 to 3 decimals: the value scaled to whole units of the last
// decimal and rounded to the nearest integer, written with its trailing
// zeros dropped. The scaled product is within 2^-23 of the exact one there,
// so the nearest integer is the one correct rounding of the exact value
// gives, unless the product lies near a half; those values (and any other)
// return false and take the general route.
bool NumScaled(std::string& out, double value, int decimals) {
  static constexpr double kScale[] = {1.0, 10.0, 100.0, 1000.0};
  static constexpr int64_t kUnits[] = {1, 10, 100, 1000};
  if (decimals < 0 || decimals > 3 || !(std::fabs(value) < 1e6)) return false;
  const double scaled = value * kScale[decimals];
  if (std::fabs(std::fabs(scaled - std::trunc(scaled)) - 0.5) < 1e-6) return false;
  // std::round without its call: away from a half (above), adding the half
  // and cutting is the same integer.
  int64_t n = static_cast<int64_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
  if (n == 0) {
    out += '0';
    return true;
  }
  if (n < 0) {
    out += '-';
    n = -n;
  }
  char buffer[32];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, n / kUnits[decimals]).ptr;
  int64_t frac = n % kUnits[decimals];
  if (frac != 0) {
    int digits = decimals;
    for (; frac % 10 == 0; frac /= 10) --digits;
    *end++ = '.';
    char* const stop = end + digits;
    for (char* p = stop; p != end; frac /= 10) *--p = static_cast<char>('0' + frac % 10);
    end = stop;
  }
  out.append(buffer, end);
  return true;
}

// A number as PDF wants it: plain decimal, at most three decimals, no
// exponent, the same text whatever the process locale.
void Num(std::string& out, double value, int decimals = 3) {
  if (!std::isfinite(value)) value = 0;
  if (NumScaled(out, value, decimals)) return;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                 decimals);
  if (ec != std::errc()) {
    out += '0';
    return;
  }
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  if (text.find('.') != std::string_view::npos) {
    while (text.back() == '0') text.remove_suffix(1);
    if (text.back() == '.') text.remove_suffix(1);
  }
  if (text == "-0") text = "0";
  out += text;
}

std::string Num(double value, int decimals = 3) {
  std::string s;
  Num(s, value, decimals);
  return s;
}

void Hex4(std::string& out, uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  // One append for the four digits: a glyph of every page goes through here.
  const char digits[4] = {kDigits[(value >> 12) & 0xF], kDigits[(value >> 8) & 0xF],
                          kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
  out.append(digits, 4);
}

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  for (const utf8::Character& c : utf8::Characters(s)) out += c.code;
  return out;
}

void Utf16Hex(std::string& out, std::string_view utf8) {
  for (char32_t cp : DecodeUtf8(utf8)) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      Hex4(out, 0xD800 + (cp >> 10));
      Hex4(out, 0xDC00 + (cp & 0x3FF));
    } else {
      Hex4(out, cp);
    }
  }
}

// A PDF text string: literal when plain ASCII, else UTF-16BE with its mark.
std::string TextString(const std::string& text) {
  bool ascii = true;
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) ascii = false;
  }
  std::string out;
  if (ascii) {
    out += '(';
    for (char c : text) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    out += ')';
  } else {
    out += "<FEFF";
    Utf16Hex(out, text);
    out += '>';
  }
  return out;
}

// A text string in PDFDocEncoding when every character has a code there
// (Latin-1's letters, the dashes): a third of the UTF-16 form for the
// outline's thousands of titles. Bytes past ASCII as octal escapes.
std::string CompactTextString(const std::string& text) {
  std::string out = "(";
  for (char32_t cp : DecodeUtf8(text)) {
    unsigned code = 0;
    if (cp >= 0x20 && cp < 0x7F) {
      if (cp == '(' || cp == ')' || cp == '\\') out += '\\';
      out += static_cast<char>(cp);
      continue;
    }
    if (cp >= 0xA1 && cp <= 0xFF && cp != 0xAD) code = static_cast<unsigned>(cp);
    else if (cp == 0x2014) code = 0x84;  // em dash
    else if (cp == 0x2013) code = 0x85;  // en dash
    else if (cp == 0x2026) code = 0x83;  // ellipsis
    else return TextString(text);
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\%03o", code);
    out += escape;
  }
  return out + ")";
}

std::string PdfDate(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "D:%04d%02d%02d%02d%02d%02dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

std::string Hex64(uint64_t v) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llX", static_cast<unsigned long long>(v));
  return buffer;
}

}  // namespace

std::time_t PdfCreationTime() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(epoch, &end, 10);
    if (errno == 0 && end && *end == '\0' && value >= 0) return static_cast<std::time_t>(value);
  }
  return std::time(nullptr);
}

// One zlib stream reused for every PDF stream of a file: no allocation and
// no window set-up per page.
class PdfWriter::Deflater {
 public:
  Deflater() {
    if (deflateInit(&z_, kLevel) != Z_OK) throw ReportError(nrw::Tr("Cannot compress PDF streams: zlib failed to start"));
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The compressed form of data; valid until the next call.
  const std::string& Pack(const std::string& data) {
    PackInto(data, out_);
    return out_;
  }

  // The compressed form of data, into out.
  void PackInto(const std::string& data, std::string& out) {
    deflateReset(&z_);
    out.resize(deflateBound(&z_, static_cast<uLong>(data.size())));
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z_, Z_FINISH);
    if (rc != Z_STREAM_END) throw ReportError(nrw::Tr("Cannot compress a PDF stream: zlib error %1", rc));
    out.resize(out.size() - z_.avail_out);
  }

 private:
  // Fast compression: page content is small and repetitive, and a page
  // costs far less to compress at this level than at the default.
  static constexpr int kLevel = 1;
  z_stream z_{};
  std::string out_;
};

// An image embedded in the file: its XObject, written just before its first page.
struct PdfWriter::ImageState {
  std::shared_ptr<const Image> image;
  std::string resource;  // "Im1"
  int object = 0;
  int mask = 0;  // its soft mask (alpha), 0 when opaque
};

// The resource names a page's content stream uses, found on the writer's
// thread in page order (fonts, images and graphics states are named in the
// order the pages first use them), and the content stream built from them,
// on any thread.
struct PdfWriter::PageNames {
  struct Run {
    const std::string* font = nullptr;     // its font's resource; null: no glyphs
    const std::string* opacity = nullptr;  // the graphics state it sets; null: none
  };
  std::vector<Run> background, runs;       // by run of the page
  std::vector<const std::string*> images;  // by image of the page

  void Clear() {
    background.clear();
    runs.clear();
    images.clear();
  }
  // The content stream of page into c.
  void Build(std::string& c, const DisplayPage& page) const;
  // Runs into content c, on a page h points tall.
  static void BuildRuns(std::string& c, const std::vector<GlyphRun>& runs,
                        const std::vector<Run>& names, double h);
};

// A page whose content stream is compressed (and, with its source, built)
// on a worker.
struct PdfWriter::PendingPage : core::OrderedWorkers::Task {
  int content = 0;  // object numbers
  int page = 0;
  double width = 0, height = 0;
  PageNames names;
  // The page to build the content stream from on the worker; null when the
  // stream is built already.
  std::shared_ptr<const DisplayPage> source;
  std::string data;    // the content stream
  std::string packed;  // its compressed form, once run
  // One zlib stream per worker, made by the worker at its first page.
  std::vector<std::unique_ptr<Deflater>>* deflaters = nullptr;
  // Images this page is the first to show, written just before it (so that
  // the file's bytes follow the pages whatever the workers' timing).
  std::vector<ImageState*> new_images;

  void Run(int worker) override {
    if (source) {
      // Let go of the page as soon as its stream is built.
      const std::shared_ptr<const DisplayPage> page = std::move(source);
      names.Build(data, *page);
    }
    auto& deflater = (*deflaters)[static_cast<size_t>(worker)];
    if (!deflater) deflater = std::make_unique<Deflater>();
    deflater->PackInto(data, packed);
  }
};

// The glyphs of a font the writer's map has with their text: set by the
// writer, read by Prepare on any thread (a glyph, once in, stays in).
struct PdfWriter::KnownGlyphs {
  static constexpr uint32_t kGlyphs = 65536;  // TrueType glyph ids
  std::array<std::atomic<uint64_t>, kGlyphs / 64> words{};

  bool Has(uint32_t gid) const {
    return gid < kGlyphs && (words[gid >> 6].load(std::memory_order_relaxed) >> (gid & 63) & 1);
  }
  void Add(uint32_t gid) {
    if (gid < kGlyphs) words[gid >> 6].fetch_or(uint64_t{1} << (gid & 63), std::memory_order_relaxed);
  }
};

struct PdfWriter::FontState {
  std::shared_ptr<const Font> font;
  std::vector<std::shared_ptr<const Font>> aliases;  // same file, other objects
  std::string resource;   // "F1"
  int type0 = 0;          // object number
  // Glyphs used, with the text each stands for ("" when it shares its
  // characters with the glyph before it).
  std::map<uint32_t, std::string> glyphs;
  // Per glyph id: 0 not in glyphs, 1 in glyphs without text, 2 with its text.
  // Glyphs repeat on every page: a glyph known with its text needs no map
  // work (for speed).
  std::vector<uint8_t> known;
  // The glyphs known with their text, for Prepare on other threads.
  std::shared_ptr<KnownGlyphs> with_text = std::make_shared<KnownGlyphs>();
  double units = 1;       // font units per 1000 text space units: 1000 / upem
};

// The names given so far, as Prepare reads them.
struct PdfWriter::Names {
  struct NamedFont {
    std::string name;
    std::shared_ptr<const KnownGlyphs> with_text;
  };
  std::unordered_map<const Font*, NamedFont> fonts;  // every Font object met
  std::map<double, std::string> opacities;
  std::unordered_map<const Image*, std::string> images;
};

// What Prepare keeps per worker, reused from page to page.
struct PdfWriter::Preparer {
  Deflater deflater;
  PageNames names;
  std::string data;
  // By font of the page (index in PreparedPage::fonts), by glyph id: the
  // page the glyph was last met on (serial) and its index in the glyphs.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> seen;
  uint32_t serial = 0;

  // A page's runs into names (as NoteRuns gives them) and their glyphs into
  // out; false at a font or graphics state without a name, or (pdfa) at a
  // missing glyph.
  bool Note(const std::vector<GlyphRun>& runs, const Names& given, std::vector<PageNames::Run>& names,
            PreparedPage& out, bool pdfa);
};

bool PdfWriter::Preparer::Note(const std::vector<GlyphRun>& runs, const Names& given,
                               std::vector<PageNames::Run>& noted_runs, PreparedPage& out,
                               bool pdfa) {
  noted_runs.reserve(runs.size());
  double opacity = 1;
  const Font* last_font = nullptr;
  const std::string* last_name = nullptr;
  const KnownGlyphs* with_text = nullptr;
  size_t slot = 0;
  for (const GlyphRun& run : runs) {
    PageNames::Run& noted = noted_runs.emplace_back();
    if (run.glyphs.empty()) continue;
    if (run.font != last_font) {
      const auto named = given.fonts.find(run.font);
      if (named == given.fonts.end()) return false;
      last_name = &named->second.name;
      with_text = named->second.with_text.get();
      for (slot = 0; slot < out.fonts.size() && out.fonts[slot].font != run.font; ++slot) {
      }
      if (slot == out.fonts.size()) out.fonts.emplace_back().font = run.font;
      if (seen.size() <= slot) seen.resize(slot + 1);
      last_font = run.font;
    }
    noted.font = last_name;
    if (run.opacity != opacity) {
      opacity = run.opacity;
      const auto named = given.opacities.find(opacity);
      if (named == given.opacities.end()) return false;
      noted.opacity = &named->second;
    }
    std::vector<std::pair<uint32_t, std::string>>& glyphs = out.fonts[slot].glyphs;
    std::vector<std::pair<uint32_t, uint32_t>>& marks = seen[slot];
    const size_t n = run.glyphs.size();
    for (size_t i = 0; i < n; ++i) {
      const PlacedGlyph& g = run.glyphs[i];
      if (g.gid == 0 && pdfa) return false;
      // A glyph the map has with its text already needs nothing more.
      if (with_text->Has(g.gid)) continue;
      const bool first_of_cluster = i == 0 || run.glyphs[i - 1].cluster != g.cluster;
      if (g.gid >= marks.size()) marks.resize(static_cast<size_t>(g.gid) + 1, {0, 0});
      std::pair<uint32_t, uint32_t>& mark = marks[g.gid];
      std::string* text = nullptr;
      if (mark.first != serial) {
        mark = {serial, static_cast<uint32_t>(glyphs.size())};
        text = &glyphs.emplace_back(g.gid, std::string()).second;
      } else {
        text = &glyphs[mark.second].second;
      }
      if (!first_of_cluster || !text->empty()) continue;
      // The text the glyph stands for, as NoteRuns takes it.
      size_t next = run.text.size();
      for (size_t j = i + 1; j < n; ++j) {
        if (run.glyphs[j].cluster != g.cluster) {
          next = run.glyphs[j].cluster;
          break;
        }
      }
      const size_t begin = std::min<size_t>(g.cluster, run.text.size());
      text->assign(run.text, begin, next > begin ? next - begin : 0);
    }
  }
  return true;
}

namespace {

PdfIccParts ReadIcc(const std::string& path) {
  PdfIccParts icc;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  icc.readable = static_cast<bool>(in);
  icc.bytes = bytes.str();
  return icc;
}

}  // namespace

PdfWriter::PdfWriter(const std::string& target, PdfInfo info, int workers,
                     std::shared_ptr<PdfSharedParts> shared)
    : PdfWriter(OutputFile(target), std::move(info), workers, std::move(shared)) {}

PdfWriter::PdfWriter(OutputFile file, PdfInfo info, int workers,
                     std::shared_ptr<PdfSharedParts> shared)
    : file_(std::move(file)), info_(std::move(info)), shared_(std::move(shared)),
      created_(PdfCreationTime()), workers_(std::max(workers, 0)) {
  if (info_.options.pdfa) {
    bool readable = false;
    if (shared_) {
      auto icc = shared_->Icc(info_.options.icc_profile, [this] {
        PdfIccParts made = ReadIcc(info_.options.icc_profile);
        Deflater deflater;
        made.packed = deflater.Pack(made.bytes);
        return made;
      });
      readable = icc->readable;
      icc_ = icc->bytes;
      icc_packed_ = icc->packed;
    } else {
      PdfIccParts icc = ReadIcc(info_.options.icc_profile);
      readable = icc.readable;
      icc_ = std::move(icc.bytes);
    }
    // An ICC profile has "acsp" at byte 36; an RGB one "RGB " at 16.
    const bool rgb = icc_.size() >= 128 && icc_.compare(36, 4, "acsp") == 0 &&
                     icc_.compare(16, 4, "RGB ") == 0;
    if (!rgb) {
      file_.Abort();
      throw ReportError(
          readable ? nrw::Tr("Cannot write the PDF/A file '%1': the output intent's profile '%2' "
                             "is not an RGB ICC profile (Debian's icc-profiles-free installs the "
                             "sRGB profile at %3)",
                             file_.Target(), info_.options.icc_profile, kDefaultIccProfile)
                   : nrw::Tr("Cannot write the PDF/A file '%1': the output intent's profile '%2' "
                             "cannot be read (Debian's icc-profiles-free installs the sRGB "
                             "profile at %3)",
                             file_.Target(), info_.options.icc_profile, kDefaultIccProfile));
    }
  }
  hash_a_ = 14695981039346656037ull;
  hash_b_ = 0x84222325CBF29CE4ull;
  offsets_.Assign(kFirstFree);
  offsets_.SetFile("'" + file_.Target() + "'");
  outline_.SetFile("'" + file_.Target() + "'");
  // Tests move the outline's titles to their file from the first ones on.
  if (const char* budget = std::getenv("NRW_PDF_OUTLINE_BUDGET"); budget && *budget) {
    outline_.SetMemoryBudget(std::strtoull(budget, nullptr, 10));
  }
  // Header; the second line marks the file as binary.
  Emit("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
}

PdfWriter::~PdfWriter() { Abort(); }

int PdfWriter::NewObject() {
  offsets_.push_back(0);
  return static_cast<int>(offsets_.size() - 1);
}

void PdfWriter::Emit(std::string_view bytes) {
  for (unsigned char c : bytes) {
    hash_a_ = (hash_a_ ^ c) * kFnvPrime;
  }
  hash_b_ = (hash_b_ ^ bytes.size()) * kFnvPrime ^ hash_a_;
  file_.Write(bytes);
}

void PdfWriter::EmitPiece(std::string_view bytes) {
  for (unsigned char c : bytes) {
    hash_a_ = (hash_a_ ^ c) * kFnvPrime;
  }
  file_.Write(bytes);
}

void PdfWriter::EndPieces(uint64_t total) { hash_b_ = (hash_b_ ^ total) * kFnvPrime ^ hash_a_; }

void PdfWriter::BeginObject(int number) {
  offsets_.Set(static_cast<size_t>(number), file_.Offset());
  Emit(std::to_string(number) + " 0 obj\n");
}

void PdfWriter::EmitStream(int number, const std::string& dictionary_extra,
                           const std::string& data) {
  if (!deflater_) deflater_ = std::make_unique<Deflater>();
  EmitPacked(number, dictionary_extra, deflater_->Pack(data));
}

void PdfWriter::EmitPacked(int number, const std::string& dictionary_extra,
                           const std::string& packed) {
  BeginObject(number);
  Emit("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode" +
       dictionary_extra + " >>\nstream\n");
  Emit(packed);
  Emit("\nendstream\nendobj\n");
}

PdfWriter::FontState& PdfWriter::FontFor(const Font* font) {
  auto it = font_index_.find(font);
  if (it != font_index_.end()) return *it->second;
  // Another Font opened from the same file (pages laid out on several
  // threads, each with its fonts) is the same font of the file.
  for (auto& state : fonts_) {
    if (state->font->Path() == font->Path()) {
      state->aliases.push_back(font->shared_from_this());
      font_index_.emplace(font, state.get());
      names_changed_ = true;
      return *state;
    }
  }
  auto state = std::make_unique<FontState>();
  state->font = font->shared_from_this();
  state->resource = "F" + std::to_string(fonts_.size() + 1);
  state->type0 = NewObject();
  state->units = 1000.0 / font->UnitsPerEm();
  FontState* raw = state.get();
  fonts_.push_back(std::move(state));
  font_index_.emplace(font, raw);
  names_changed_ = true;
  return *raw;
}

void PdfWriter::AddPage(const DisplayPage& page) { AddPage(page, nullptr); }

void PdfWriter::AddPage(const std::shared_ptr<const DisplayPage>& page) {
  if (!page) throw ReportError(nrw::Tr("Cannot add a page to '%1': no page", Target()));
  AddPage(*page, page);
}

bool PdfWriter::Prepare(const DisplayPage& page, int worker, PreparedPage& out) const {
  if (worker < 0 || worker >= 64) return false;
  std::shared_ptr<const Names> given;
  std::shared_ptr<Preparer> preparer;
  {
    std::lock_guard<std::mutex> lock(prepare_mutex_);
    if (!names_) return false;
    given = names_;
    if (preparers_.size() <= static_cast<size_t>(worker)) preparers_.resize(worker + 1);
    auto& made = preparers_[static_cast<size_t>(worker)];
    if (!made) made = std::make_shared<Preparer>();
    preparer = made;
  }
  if (++preparer->serial == 0) {  // the marks of 2^32 pages ago would be taken for this one's
    preparer->seen.clear();
    preparer->serial = 1;
  }
  out.fonts.clear();
  PageNames& names = preparer->names;
  names.Clear();
  const bool pdfa = info_.options.pdfa;
  if (!preparer->Note(page.background, *given, names.background, out, pdfa)) return false;
  names.images.reserve(page.images.size());
  for (const ImageItem& im : page.images) {
    const auto named = given->images.find(im.image.get());
    if (named == given->images.end()) return false;
    names.images.push_back(&named->second);
  }
  if (!preparer->Note(page.runs, *given, names.runs, out, pdfa)) return false;
  names.Build(preparer->data, page);
  preparer->deflater.PackInto(preparer->data, out.packed);
  out.width = page.width;
  out.height = page.height;
  out.document = page.document;
  return true;
}

void PdfWriter::PublishNames() {
  if (!names_changed_) return;
  names_changed_ = false;
  auto names = std::make_shared<Names>();
  for (const auto& [font, state] : font_index_) {
    names->fonts.emplace(font, Names::NamedFont{state->resource, state->with_text});
  }
  names->opacities = opacities_;
  for (const auto& state : images_) names->images.emplace(state->image.get(), state->resource);
  std::lock_guard<std::mutex> lock(prepare_mutex_);
  names_ = std::move(names);
}

void PdfWriter::MergeGlyphs(const PreparedPage& prepared) {
  // What NoteRuns leaves in the map: each glyph with the first text it
  // stood for, in page order.
  for (const PreparedPage::FontGlyphs& used : prepared.fonts) {
    FontState& fs = FontFor(used.font);
    for (const auto& [gid, text] : used.glyphs) {
      if (gid >= fs.known.size()) fs.known.resize(static_cast<size_t>(gid) + 1, 0);
      uint8_t& known = fs.known[gid];
      if (known == 2 || (known == 1 && text.empty())) continue;
      auto [it, inserted] = fs.glyphs.try_emplace(gid, text);
      if (!inserted && it->second.empty()) it->second = text;
      known = it->second.empty() ? 1 : 2;
      if (known == 2) fs.with_text->Add(gid);
    }
  }
}

void PdfWriter::AddPage(PreparedPage& prepared) {
  if (finished_) {
    throw ReportError(nrw::Tr("Cannot add a page to '%1': the file is finished", Target()));
  }
  // The pages before it first (the few its writer built itself).
  if (compressor_) Drain(true);
  MergeGlyphs(prepared);
  std::shared_ptr<PendingPage> pending = SparePage();
  NumberPage(*pending, prepared.document, prepared.width, prepared.height);
  pending->packed.swap(prepared.packed);
  EmitPage(*pending);
  spare_.push_back(std::move(pending));
}

// Pages are recycled with their buffers: no allocation per page once the
// first few are written.
std::shared_ptr<PdfWriter::PendingPage> PdfWriter::SparePage() {
  std::shared_ptr<PendingPage> pending;
  if (spare_.empty()) {
    pending = std::make_shared<PendingPage>();
  } else {
    pending = std::move(spare_.back());
    spare_.pop_back();
  }
  pending->new_images.clear();
  pending->source.reset();
  return pending;
}

// The page's objects (its content stream, then the page), its outline
// entry and its place in the page tree, after the objects its resources
// took.
void PdfWriter::NumberPage(PendingPage& pending, const DocumentPosition& doc, double width,
                           double height) {
  pending.content = NewObject();
  pending.page = NewObject();
  if (doc.page == 1 && doc.start && !doc.start->outline.empty()) {
    AddOutline(doc.start->outline, pending.page);
  }
  pending.width = width;
  pending.height = height;
  page_objects_.push_back(pending.page);
  ++page_count_;
}

void PdfWriter::AddPage(const DisplayPage& page, std::shared_ptr<const DisplayPage> source) {
  if (finished_) {
    throw ReportError(nrw::Tr("Cannot add a page to '%1': the file is finished", Target()));
  }
  std::shared_ptr<PendingPage> pending = SparePage();
  NotePage(page, *pending);
  PublishNames();
  NumberPage(*pending, page.document, page.width, page.height);
  if (workers_ == 0 || !source) pending->names.Build(pending->data, page);
  if (workers_ == 0) {
    if (!deflater_) deflater_ = std::make_unique<Deflater>();
    deflater_->PackInto(pending->data, pending->packed);
    EmitPage(*pending);
    spare_.push_back(std::move(pending));
    return;
  }
  if (!compressor_) {
    worker_deflaters_.resize(static_cast<size_t>(workers_));
    compressor_ = std::make_unique<core::OrderedWorkers>(workers_);
  }
  pending->source = std::move(source);
  pending->deflaters = &worker_deflaters_;
  compressor_->Submit(std::move(pending));
  Drain(false);
}

void PdfWriter::NotePage(const DisplayPage& page, PendingPage& pending) {
  // In the order the content stream names them, so that fonts, images and
  // graphics states get the same names and objects as they always did.
  PageNames& names = pending.names;
  names.Clear();
  NoteRuns(page.background, names, true);
  names.images.reserve(page.images.size());
  for (const ImageItem& im : page.images) names.images.push_back(&ImageFor(im.image, pending));
  NoteRuns(page.runs, names, false);
}

void PdfWriter::NoteRuns(const std::vector<GlyphRun>& runs, PageNames& names, bool background) {
  std::vector<PageNames::Run>& out = background ? names.background : names.runs;
  out.reserve(runs.size());
  double opacity = 1;
  for (const GlyphRun& run : runs) {
    PageNames::Run& noted = out.emplace_back();
    if (run.glyphs.empty()) continue;
    FontState& fs = FontFor(run.font);
    noted.font = &fs.resource;
    if (run.opacity != opacity) {
      opacity = run.opacity;
      noted.opacity = &OpacityState(opacity);
    }
    const size_t n = run.glyphs.size();
    for (size_t i = 0; i < n; ++i) {
      const PlacedGlyph& g = run.glyphs[i];
      // The text each glyph stands for, for the ToUnicode map.
      bool first_of_cluster = i == 0 || run.glyphs[i - 1].cluster != g.cluster;
      if (g.gid == 0 && info_.options.pdfa) {
        throw ReportError(nrw::Tr("Cannot write the PDF/A file '%1': the text \"%2\" has a "
                                  "character the font '%3' has no glyph for, and a PDF/A file "
                                  "may not show the missing-glyph box",
                                  Target(), run.text, run.font->Path()));
      }
      if (g.gid >= fs.known.size()) fs.known.resize(static_cast<size_t>(g.gid) + 1, 0);
      uint8_t& known = fs.known[g.gid];
      if (known == 2 || (known == 1 && !first_of_cluster)) {
        // Already in the map as it would be left.
      } else if (first_of_cluster) {
        size_t next = run.text.size();
        for (size_t j = i + 1; j < n; ++j) {
          if (run.glyphs[j].cluster != g.cluster) {
            next = run.glyphs[j].cluster;
            break;
          }
        }
        size_t begin = std::min<size_t>(g.cluster, run.text.size());
        std::string text = run.text.substr(begin, next > begin ? next - begin : 0);
        auto [it, inserted] = fs.glyphs.try_emplace(g.gid, text);
        if (!inserted && it->second.empty()) it->second = text;
        known = it->second.empty() ? 1 : 2;
        if (known == 2) fs.with_text->Add(g.gid);
      } else {
        fs.glyphs.try_emplace(g.gid, std::string());
        known = 1;
      }
    }
  }
}

void PdfWriter::PageNames::Build(std::string& c, const DisplayPage& page) const {
  const double h = page.height;
  c.clear();
  c += "0 g 0 G\n";
  if (!page.background.empty()) {
    c += "q\n";
    BuildRuns(c, page.background, background, h);
    c += "Q\n";
  }
  for (size_t i = 0; i < page.images.size(); ++i) {
    const ImageItem& im = page.images[i];
    c += "q ";
    Num(c, im.w);
    c += " 0 0 ";
    Num(c, im.h);
    c += ' ';
    Num(c, im.x);
    c += ' ';
    Num(c, h - im.y - im.h);
    c += " cm /";
    c += *images[i];
    c += " Do Q\n";
  }
  double stroke = -1;
  auto set_stroke = [&](double width) {
    if (width != stroke) {
      Num(c, width);
      c += " w\n";
      stroke = width;
    }
  };
  for (const BoxItem& b : page.boxes) {
    set_stroke(b.width);
    Num(c, b.x);
    c += ' ';
    Num(c, h - b.y - b.h);
    c += ' ';
    Num(c, b.w);
    c += ' ';
    Num(c, b.h);
    c += " re S\n";
  }
  for (const LineItem& l : page.lines) {
    set_stroke(l.width);
    Num(c, l.x1);
    c += ' ';
    Num(c, h - l.y1);
    c += " m ";
    Num(c, l.x2);
    c += ' ';
    Num(c, h - l.y2);
    c += " l S\n";
  }
  BuildRuns(c, page.runs, runs, h);
}

void PdfWriter::PageNames::BuildRuns(std::string& c, const std::vector<GlyphRun>& runs,
                                     const std::vector<Run>& names, double h) {
  if (runs.empty()) return;
  c += "BT\n";
  const std::string* current = nullptr;
  double current_size = -1;
  uint32_t color = 0;
  for (size_t k = 0; k < runs.size(); ++k) {
    const GlyphRun& run = runs[k];
    if (run.glyphs.empty()) continue;
    const Run& noted = names[k];
    if (run.color != color) {
      color = run.color;
      if (color == 0) {
        c += "0 g\n";
      } else {
        for (int shift : {16, 8, 0}) {
          Num(c, ((color >> shift) & 0xFF) / 255.0);
          c += ' ';
        }
        c += "rg\n";
      }
    }
    if (noted.opacity) {
      c += '/';
      c += *noted.opacity;
      c += " gs\n";
    }
    // A turned run: each segment's text matrix turns about the pivot.
    const bool turned = run.angle != 0;
    const double radians = run.angle * 3.14159265358979323846 / 180.0;
    const double cos_a = turned ? std::cos(radians) : 1, sin_a = turned ? std::sin(radians) : 0;
    if (noted.font != current || run.size != current_size) {
      c += '/';
      c += *noted.font;
      c += ' ';
      Num(c, run.size);
      c += " Tf\n";
      current = noted.font;
      current_size = run.size;
    }
    const Font& font = *run.font;
    const double to_points = run.size / font.UnitsPerEm();
    const size_t n = run.glyphs.size();
    bool open = false;
    double pen = 0;     // where the PDF's pen stands after the last glyph shown
    double line_y = 0;  // y of the open segment
    for (size_t i = 0; i < n; ++i) {
      const PlacedGlyph& g = run.glyphs[i];
      if (open && std::fabs(g.y - line_y) > 1e-6) {
        c += "> ] TJ\n";
        open = false;
      }
      if (!open) {
        if (turned) {
          // In PDF space (y up) about the pivot.
          const double dx = g.x - run.pivot_x, dy = (h - g.y) - (h - run.pivot_y);
          Num(c, cos_a, 5);
          c += ' ';
          Num(c, sin_a, 5);
          c += ' ';
          Num(c, -sin_a, 5);
          c += ' ';
          Num(c, cos_a, 5);
          c += ' ';
          Num(c, run.pivot_x + dx * cos_a - dy * sin_a);
          c += ' ';
          Num(c, (h - run.pivot_y) + dx * sin_a + dy * cos_a);
          c += " Tm\n[<";
        } else {
          c += "1 0 0 1 ";
          Num(c, g.x);
          c += ' ';
          Num(c, h - g.y);
          c += " Tm\n[<";
        }
        open = true;
        line_y = g.y;
      } else {
        double gap = g.x - pen;  // kerning and offsets the widths do not give
        if (std::fabs(gap) > 0.0005) {
          c += "> ";
          Num(c, -gap * 1000.0 / run.size);
          c += " <";
        }
      }
      Hex4(c, g.gid);
      pen = g.x + font.Advance(g.gid) * to_points;
    }
    if (open) c += "> ] TJ\n";
  }
  c += "ET\n";
}

const std::string& PdfWriter::ImageFor(const std::shared_ptr<const Image>& image,
                                       PendingPage& page) {
  for (const auto& state : images_) {
    if (state->image == image || state->image->Path() == image->Path()) return state->resource;
  }
  auto state = std::make_unique<ImageState>();
  state->image = image;
  state->resource = "Im" + std::to_string(images_.size() + 1);
  state->object = NewObject();
  if (!image->Alpha().empty()) state->mask = NewObject();
  page.new_images.push_back(state.get());
  images_.push_back(std::move(state));
  names_changed_ = true;
  return images_.back()->resource;
}

void PdfWriter::WriteImage(const ImageState& state) {
  const Image& im = *state.image;
  const std::string size = " /Width " + std::to_string(im.Width()) + " /Height " +
                           std::to_string(im.Height()) + " /BitsPerComponent 8";
  const char* space = im.Components() == 1 ? "/DeviceGray" : "/DeviceRGB";
  auto packed = [](const std::string& data) {
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    std::string out(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
      throw ReportError(nrw::Tr("Cannot compress an image: zlib failed"));
    }
    out.resize(length);
    return out;
  };
  if (im.ImageFormat() == Image::Format::Jpeg) {
    BeginObject(state.object);
    Emit("<< /Type /XObject /Subtype /Image" + size + " /ColorSpace " + space +
         " /Filter /DCTDecode /Length " + std::to_string(im.Data().size()) + " >>\nstream\n");
    Emit(im.Data());
    Emit("\nendstream\nendobj\n");
    return;
  }
  auto make = [&] {
    PdfImageParts parts;
    if (state.mask != 0) parts.alpha = packed(im.Alpha());
    parts.samples = packed(im.Samples());
    return parts;
  };
  std::shared_ptr<const PdfImageParts> parts =
      shared_ ? shared_->ImageData(im, make) : std::make_shared<const PdfImageParts>(make());
  std::string mask;
  if (state.mask != 0) {
    EmitPacked(state.mask, " /Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceGray",
               parts->alpha);
    mask = " /SMask " + Ref(state.mask);
  }
  EmitPacked(state.object,
             std::string(" /Type /XObject /Subtype /Image") + size + " /ColorSpace " + space + mask,
             parts->samples);
}

const std::string& PdfWriter::OpacityState(double opacity) {
  auto it = opacities_.find(opacity);
  if (it == opacities_.end()) {
    it = opacities_.emplace(opacity, "GS" + std::to_string(opacities_.size() + 1)).first;
    names_changed_ = true;
  }
  return it->second;
}

void PdfWriter::AddOutline(const std::vector<std::string>& path, int page_object) {
  outline_.Add(path, page_object);
}

int PdfWriter::WriteOutline() {
  if (outline_.empty()) return 0;
  const int root = NewObject();
  for (size_t i = 0; i < outline_.size(); ++i) NewObject();  // root + 1 + entry
  outline_.Write(root, CompactTextString, [this](int object, const std::string& text) {
    BeginObject(object);
    Emit(text);
  });
  return root;
}

namespace {

std::string XmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
    }
  }
  return out;
}

std::string XmpDate(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

}  // namespace

// The XMP metadata (PDF/A-2b identification and the document information
// again) and the sRGB output intent's profile.
void PdfWriter::WritePdfaParts(int& metadata, int& intent_profile) {
  const std::string date = XmpDate(created_);
  std::string xmp =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\"\n"
      "  xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"\n"
      "  xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      "  xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
      "  xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
      "<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n"
      "<dc:format>application/pdf</dc:format>\n"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + XmlText(info_.title) +
      "</rdf:li></rdf:Alt></dc:title>\n";
  if (!info_.author.empty()) {
    xmp += "<dc:creator><rdf:Seq><rdf:li>" + XmlText(info_.author) + "</rdf:li></rdf:Seq></dc:creator>\n";
  }
  if (!info_.subject.empty()) {
    xmp += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + XmlText(info_.subject) +
           "</rdf:li></rdf:Alt></dc:description>\n";
  }
  xmp += "<xmp:CreatorTool>" + XmlText(info_.creator) + "</xmp:CreatorTool>\n"
         "<xmp:CreateDate>" + date + "</xmp:CreateDate>\n"
         "<xmp:ModifyDate>" + date + "</xmp:ModifyDate>\n"
         "<pdf:Producer>" + XmlText(info_.producer) + "</pdf:Producer>\n"
         "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
  metadata = NewObject();
  BeginObject(metadata);
  // Not compressed, so that a reader that does not know the file finds it.
  Emit("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) +
       " >>\nstream\n");
  Emit(xmp);
  Emit("\nendstream\nendobj\n");
  intent_profile = NewObject();
  if (shared_) {
    EmitPacked(intent_profile, " /N 3", icc_packed_);
  } else {
    EmitStream(intent_profile, " /N 3", icc_);
  }
}

void PdfWriter::EmitPage(PendingPage& page) {
  for (const ImageState* image : page.new_images) WriteImage(*image);
  page.new_images.clear();
  EmitPacked(page.content, "", page.packed);
  BeginObject(page.page);
  Emit("<< /Type /Page /Parent " + Ref(kPages) + " /MediaBox [0 0 " + Num(page.width) + ' ' +
       Num(page.height) + "] /Resources " + Ref(kResources) + " /Contents " +
       Ref(page.content) + " >>\nendobj\n");
}

void PdfWriter::Drain(bool wait) {
  // Bounded: a few pages per worker wait in memory, however long the print
  // (each may hold its display list until its stream is built).
  const size_t limit =
      wait ? 0 : static_cast<size_t>(2 * workers_) + core::OrderedWorkers::kWakeBatch;
  while (auto done = compressor_->Next(compressor_->Outstanding() > limit)) {
    auto page = std::static_pointer_cast<PendingPage>(std::move(done));
    EmitPage(*page);
    spare_.push_back(std::move(page));
  }
}

// The parts of a font's subset for the glyphs used (see PdfFontParts):
// face is the font's face, or the same prepared for subsetting.
PdfFontParts PdfWriter::MakeFontParts(const FontState& fs, hb_face_t* face) {
  const Font& font = *fs.font;
  const double k = fs.units;
  PdfFontParts parts;

  // The subset: glyph 0 and every glyph used, glyph ids kept.
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (!input) throw ReportError(nrw::Tr("Cannot embed font '%1' in '%2': out of memory", font.Path(), Target()));
  hb_set_t* glyph_set = hb_subset_input_glyph_set(input);
  hb_set_add(glyph_set, 0);
  hb_set_t* unicodes = hb_subset_input_unicode_set(input);
  uint32_t tag_hash = 2166136261u;
  for (const auto& [gid, text] : fs.glyphs) {
    hb_set_add(glyph_set, gid);
    std::u32string cps = DecodeUtf8(text);
    if (cps.size() == 1) hb_set_add(unicodes, cps[0]);
    tag_hash = (tag_hash ^ gid) * 16777619u;
  }
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* tag : {"GSUB", "GPOS", "GDEF", "kern", "MATH", "BASE", "JSTF"}) {
    hb_set_add(drop, hb_tag_from_string(tag, 4));
  }
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
  hb_face_t* subset = hb_subset_or_fail(face, input);
  hb_subset_input_destroy(input);
  if (!subset) {
    throw ReportError(nrw::Tr("Cannot embed font '%1' in '%2': the font cannot be subset",
                              font.Path(), Target()));
  }
  hb_blob_t* blob = hb_face_reference_blob(subset);
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  std::string program(data ? data : "", length);
  hb_blob_destroy(blob);
  hb_face_destroy(subset);

  // Subset tag: six capitals from the glyph set, as PDF asks for subsets.
  std::string& name = parts.name;
  for (int i = 0; i < 6; ++i) {
    name += static_cast<char>('A' + tag_hash % 26);
    tag_hash /= 26;
  }
  name += '+';
  name += font.PostScriptName();

  std::string& widths = parts.widths;
  widths = "[";
  uint32_t expected = 0;
  bool open = false;
  for (const auto& [gid, text] : fs.glyphs) {
    if (!open || gid != expected) {
      if (open) widths += "] ";
      widths += std::to_string(gid) + " [";
      open = true;
    } else {
      widths += ' ';
    }
    Num(widths, font.Advance(gid) * k);
    expected = gid + 1;
  }
  if (open) widths += ']';
  widths += ']';

  if (!deflater_) deflater_ = std::make_unique<Deflater>();
  parts.program_length = program.size();
  parts.program = deflater_->Pack(program);

  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<std::pair<uint32_t, const std::string*>> mapped;
  for (const auto& [gid, text] : fs.glyphs) {
    if (!text.empty()) mapped.emplace_back(gid, &text);
  }
  for (size_t i = 0; i < mapped.size(); i += 100) {
    size_t n = std::min<size_t>(100, mapped.size() - i);
    cmap += std::to_string(n) + " beginbfchar\n";
    for (size_t j = i; j < i + n; ++j) {
      cmap += '<';
      Hex4(cmap, mapped[j].first);
      cmap += "> <";
      Utf16Hex(cmap, *mapped[j].second);
      cmap += ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  parts.to_unicode = deflater_->Pack(cmap);
  return parts;
}

void PdfWriter::WriteFont(FontState& fs) {
  const Font& font = *fs.font;
  const double k = fs.units;
  std::shared_ptr<const PdfFontParts> shared_parts;
  if (shared_) {
    shared_parts = shared_->FontSubset(
        font, fs.glyphs, [&] { return MakeFontParts(fs, shared_->SubsetFace(font)); });
  } else {
    shared_parts = std::make_shared<const PdfFontParts>(MakeFontParts(fs, font.HbFace()));
  }
  const PdfFontParts& parts = *shared_parts;
  const std::string& name = parts.name;

  const int cid = NewObject();
  const int descriptor = NewObject();
  const int file = NewObject();
  const int to_unicode = NewObject();

  BeginObject(fs.type0);
  Emit("<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
       " /Encoding /Identity-H /DescendantFonts [" + std::to_string(cid) +
       " 0 R] /ToUnicode " + std::to_string(to_unicode) + " 0 R >>\nendobj\n");

  BeginObject(cid);
  Emit("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
       " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
       " /FontDescriptor " + std::to_string(descriptor) + " 0 R /DW " +
       Num(font.Advance(0) * k) + " /W " + parts.widths + " /CIDToGIDMap /Identity >>\nendobj\n");

  const int* bbox = font.BBox();
  int flags = 32;  // non-symbolic
  if (font.IsFixedPitch()) flags |= 1;
  if (font.ItalicAngle() != 0) flags |= 64;
  BeginObject(descriptor);
  Emit("<< /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(flags) +
       " /FontBBox [" + Num(bbox[0] * k, 0) + ' ' + Num(bbox[1] * k, 0) + ' ' +
       Num(bbox[2] * k, 0) + ' ' + Num(bbox[3] * k, 0) + "] /ItalicAngle " +
       Num(font.ItalicAngle()) + " /Ascent " + Num(font.Ascender() * k, 0) + " /Descent " +
       Num(font.Descender() * k, 0) + " /CapHeight " + Num(font.CapHeight() * k, 0) +
       " /StemV 80 /FontFile2 " + std::to_string(file) + " 0 R >>\nendobj\n");

  EmitPacked(file, " /Length1 " + std::to_string(parts.program_length), parts.program);
  EmitPacked(to_unicode, "", parts.to_unicode);
}

void PdfWriter::Finish() {
  if (finished_) return;
  if (compressor_) {
    Drain(true);
    compressor_.reset();
  }
  for (auto& fs : fonts_) WriteFont(*fs);

  std::string resources = "<< /ProcSet [/PDF /Text] /Font <<";
  for (auto& fs : fonts_) {
    resources += " /" + fs->resource + ' ' + std::to_string(fs->type0) + " 0 R";
  }
  resources += " >>";
  if (!images_.empty()) {
    resources += " /XObject <<";
    for (const auto& im : images_) resources += " /" + im->resource + ' ' + Ref(im->object);
    resources += " >>";
  }
  if (!opacities_.empty()) {
    resources += " /ExtGState <<";
    for (const auto& [opacity, name] : opacities_) {
      resources += " /" + name + " << /Type /ExtGState /ca " + Num(opacity) + " /CA " +
                   Num(opacity) + " >>";
    }
    resources += " >>";
  }
  resources += " >>";
  BeginObject(kResources);
  Emit(resources + "\nendobj\n");

  // The page tree and the cross-reference table are written a piece at a
  // time (their size grows with the pages), each counted as one write.
  std::string piece;
  uint64_t total = 0;
  auto put = [&](bool last) {
    if (!last && piece.size() < 65536) return;
    EmitPiece(piece);
    total += piece.size();
    piece.clear();
  };
  BeginObject(kPages);
  piece = "<< /Type /Pages /Kids [";
  size_t kid = 0;
  page_objects_.ForEach([&](int object) {
    if (kid) piece += (kid % 16 == 0) ? '\n' : ' ';
    ++kid;
    piece += std::to_string(object) + " 0 R";
    put(false);
  });
  piece += "] /Count " + std::to_string(page_objects_.size()) + " >>\nendobj\n";
  put(true);
  EndPieces(total);

  const int outline = WriteOutline();
  int metadata = 0, intent_profile = 0;
  if (info_.options.pdfa) WritePdfaParts(metadata, intent_profile);
  std::string catalog = "<< /Type /Catalog /Pages " + Ref(kPages);
  if (outline != 0) catalog += " /Outlines " + Ref(outline) + " /PageMode /UseOutlines";
  if (metadata != 0) {
    catalog += " /Metadata " + Ref(metadata) +
               " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1"
               " /OutputConditionIdentifier (sRGB IEC61966-2.1) /Info (sRGB IEC61966-2.1)"
               " /RegistryName (http://www.color.org) /DestOutputProfile " +
               Ref(intent_profile) + " >>]";
  }
  BeginObject(kCatalog);
  Emit(catalog + " >>\nendobj\n");

  const std::string date = PdfDate(created_);
  std::string information = "<< /Title " + TextString(info_.title);
  if (!info_.author.empty()) information += " /Author " + TextString(info_.author);
  if (!info_.subject.empty()) information += " /Subject " + TextString(info_.subject);
  BeginObject(kInfo);
  Emit(information + " /Creator " + TextString(info_.creator) + " /Producer " +
       TextString(info_.producer) + " /CreationDate (" + date + ") /ModDate (" + date +
       ") >>\nendobj\n");

  const uint64_t xref = file_.Offset();
  piece = "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n";
  total = 0;
  for (size_t i = 1; i < offsets_.size(); ++i) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                  static_cast<unsigned long long>(offsets_[i]));
    piece += entry;
    put(false);
  }
  put(true);
  EndPieces(total);
  const std::string id = Hex64(hash_a_) + Hex64(hash_b_);
  Emit("trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + Ref(kCatalog) +
       " /Info " + Ref(kInfo) + " /ID [<" + id + "> <" + id + ">] >>\nstartxref\n" +
       std::to_string(xref) + "\n%%EOF\n");
  file_.Close();
  finished_ = true;
  Release();
}

void PdfWriter::Release() noexcept {
  compressor_.reset();  // stops and joins the workers
  worker_deflaters_.clear();
  spare_.clear();
  deflater_.reset();
  fonts_.clear();
  font_index_.clear();
  images_.clear();
  outline_.Clear();
  offsets_.Clear();
  page_objects_.Clear();
  std::lock_guard<std::mutex> lock(prepare_mutex_);
  preparers_.clear();
  names_.reset();
}

void PdfWriter::Commit() {
  Finish();
  file_.Commit();
}

void PdfWriter::Install() {
  Finish();
  file_.Install();
}

void PdfWriter::Abort() noexcept {
  file_.Abort();
  finished_ = true;
  Release();
}

}  // namespace nrw::render

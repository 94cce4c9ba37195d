/*
 * Turns a text with braced fields into relative PDF paths, one per receipt, and finds receipts
 * whose paths would clash. The NameTemplate constructor parses the text once into pieces, a
 * literal followed by a field, and refuses bad literals there, so NameOf only has to clean the
 * values it reads. PlanFileNames runs CheckColumns on every part, then walks the receipts and
 * compares what NameOf gives them. Naming hands the same NameOf to the split output. The receipt
 * walks move the data set and end on its first row, so callers cannot rely on the row they stood
 * on.
 */
#include "app/receipt/name_template.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <unordered_map>
#include <utility>

#include "app/receipt/split_names.h"
#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::receipt {
namespace {

// Decides how NameOf writes a value, and whether the constructor accepts a width: only kNumber
// takes one.
enum class Kind { kNumber, kText, kDate };

struct FieldDef {
  const char* name;
  const char* column;
  Kind kind;
};

// Piece::field is an index into this table. The constructor's message about widths spells out the
// number fields by hand, so a new kNumber row needs that text changed too.
const FieldDef kFields[] = {
    {"empresa", "CodigoEmpresa", Kind::kNumber},
    {"nome_empresa", "NomeEmpresa", Kind::kText},
    {"contrato", "CodigoFuncContr", Kind::kNumber},
    {"nome", "NomeFunc", Kind::kText},
    {"cpf", "CPF", Kind::kText},
    {"inicio", "DataInicialFerias", Kind::kDate},
    {"parcela", "SEQRECIBOFERIAS", Kind::kNumber},
};

// Counted in UTF-8 bytes, not characters: an accented letter takes two or more.
constexpr size_t kMaxComponentBytes = 200;
// Also keeps NameOf's 32-byte number buffer large enough: a 64-bit integer needs at most 20
// characters, sign included.
constexpr int kMaxWidth = 12;
constexpr const char* kSuffix = ".pdf";

std::string FieldList() {
  std::string out;
  for (const FieldDef& f : kFields) out += (out.empty() ? "{" : ", {") + std::string(f.name) + "}";
  return out;
}

// If ICU reports a failure the text comes back as it was, so callers get a usable string and never
// an error.
icu::UnicodeString Nfc(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString out = nfc->normalize(text, status);
  return U_FAILURE(status) ? text : out;
}

std::string Utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string NfcText(const std::string& text) {
  return Utf8(Nfc(icu::UnicodeString::fromUTF8(text)));
}

// The key two names are compared by: composed form, case folded (as a file
// system that ignores case and normalisation sees them).
std::string CompareKey(const std::string& name) {
  // Folding can leave text that is no longer composed, hence the second normalisation. "Ana.pdf"
  // and "ANA.pdf" both give "ana.pdf".
  icu::UnicodeString u = Nfc(icu::UnicodeString::fromUTF8(name));
  u.foldCase();
  return Utf8(Nfc(u));
}

// The template parser passes single bytes here and casts them to unsigned char first: where char
// is signed, a byte of an accented letter would be negative, fall below 0x20 and be refused.
bool RefusedAscii(UChar32 c) {
  switch (c) {
    case '/': case '\\': case '<': case '>': case ':': case '"': case '|': case '?': case '*':
      return true;
    default:
      return c < 0x20 || c == 0x7F;
  }
}

// Characters a file name never gets: separators, what Windows refuses,
// control and invisible formatting characters, and what was not UTF-8
// (read as U+FFFD).
bool Refused(UChar32 c) {
  if (c < 0x80) return RefusedAscii(c);
  if (c <= 0x9F || c == 0xFFFD) return true;
  const int8_t type = u_charType(c);
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR ||
         type == U_PARAGRAPH_SEPARATOR || type == U_SURROGATE;
}

// The length of the longest prefix of text of at most max bytes that does
// not end inside a UTF-8 sequence.
size_t CutPoint(const std::string& text, size_t max) {
  if (text.size() <= max) return text.size();
  // text[max] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so it moves back to that character's lead byte. With "aé" (3 bytes) and max 2,
  // text[2] is a continuation byte, so the cut falls at 1 and leaves "a".
  size_t at = max;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// Strips the plain space only, not tabs or other Unicode blanks. A text of spaces alone becomes
// empty, which SafeFileComponent later turns into "_".
void TrimBlanks(std::string& s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  size_t e = s.size();
  while (e > b && s[e - 1] == ' ') --e;
  s = s.substr(b, e - b);
}

// Blanks and dots go in one loop because they can alternate: "a. ." ends as "a".
void TrimEnd(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
}

bool IsReserved(const std::string& name) {
  // Only the part before the first dot counts, without its trailing blanks and in upper case: "nul
  // .tar.pdf" is tested as "NUL". COM and LPT need exactly one digit after them, so "COM10" is not
  // reserved.
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const char* word : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (base == word) return true;
  }
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '0' && base[3] <= '9';
}

// Ignores case, so a template ending in ".PDF" keeps its own spelling and gets no second
// extension. The length 4 here must match kSuffix.
bool EndsWithPdf(const std::string& text) {
  if (text.size() < 4) return false;
  std::string end = text.substr(text.size() - 4);
  for (char& c : end) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return end == kSuffix;
}

// Words the current row's receipt for error messages. Columns the data set lacks are skipped, and
// "Grupo" serves only when none of the four exists.
std::string DescribeReceipt(TDataSet& row) {
  std::string out;
  // what: a phrase with %1 for the value.
  auto part = [&](const char* what, const char* column, bool date) {
    TField* f = row.FindField(column);
    if (!f) return;
    std::string value = date && f->DataType() == FieldType::DateTime && !f->IsNull()
                            ? DateToISO(DateOf(f->AsDateTime()))
                            : f->AsString();
    out += (out.empty() ? "" : ", ") + Tr(what, value);
  };
  // TRANSLATORS: the parts that name a receipt, joined with ", " ("company 1,
  // contract 20, vacation start 2024-07-01, installment 1").
  part(N_("company %1"), "CodigoEmpresa", false);
  part(N_("contract %1"), "CodigoFuncContr", false);
  part(N_("vacation start %1"), "DataInicialFerias", true);
  part(N_("installment %1"), "SEQRECIBOFERIAS", false);
  if (out.empty()) {
    TField* g = row.FindField("Grupo");
    out = Tr("receipt '%1'", g ? g->AsString() : std::string("?"));
  }
  return out;
}

// The returned field belongs to the data set and reads whichever row is current, so ForEachReceipt
// fetches it once and reads it after each move.
TField& ReceiptKey(TDataSet& main) {
  TField* grupo = main.FindField("Grupo");
  if (!grupo) {
    throw ReportError(
        Tr("Cannot tell the receipts apart: the main data set has no column 'Grupo'"));
  }
  return *grupo;
}

// Calls fn on the first row of every receipt; leaves main on its first row.
template <typename Fn>
void ForEachReceipt(TDataSet& main, Fn&& fn) {
  TField& grupo = ReceiptKey(main);
  std::string last;
  // Without this flag a first receipt whose key is the empty text would equal the initial value of
  // last and be skipped.
  bool first = true;
  for (main.First(); !main.Eof(); main.Next()) {
    std::string key = grupo.AsString();
    // Only neighbouring rows are compared: the keys A, A, B, A make three receipts, so the rows
    // must arrive grouped by "Grupo".
    if (!first && key == last) continue;
    first = false;
    last = std::move(key);
    fn();
  }
  // Not reached when fn throws; such a callback has to put the data set back itself, as
  // PlanFileNames does.
  main.First();
}

}  // namespace

std::string SafeFileText(const std::string& text, size_t max_bytes) {
  // Composing comes first, so that the byte limit is measured on the form that is written out.
  const icu::UnicodeString u = Nfc(icu::UnicodeString::fromUTF8(text));
  std::string out;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const UChar32 c = u.char32At(i);
    std::string piece;
    if (Refused(c)) {
      piece = "_";
    } else {
      icu::UnicodeString one(c);
      piece = Utf8(one);
    }
    // Stops before the character that would pass the limit: after 79 bytes a two-byte "é" no
    // longer fits in 80, and the result stays at 79. Trimming follows the cut, as the cut may
    // leave a blank at the end.
    if (out.size() + piece.size() > max_bytes) break;
    out += piece;
  }
  TrimBlanks(out);
  return out;
}

std::string SafeFileComponent(const std::string& name) {
  std::string out = name;
  TrimBlanks(out);
  // Names made of dots alone, "." and ".." included, become empty here and end as "_". This must
  // come before the leading-dot test, which would otherwise prefix them.
  TrimEnd(out);
  if (!out.empty() && out[0] == '.') out = "_" + out;
  if (out.size() > kMaxComponentBytes) {
    const size_t dot = out.rfind('.');
    // A last dot counts as starting an extension only if at most 10 bytes remain from it. A
    // 250-byte name ending in ".pdf" keeps those 4 bytes, and its 246-byte stem is cut to at most
    // 196.
    const std::string ext =
        dot != std::string::npos && dot > 0 && out.size() - dot <= 10 ? out.substr(dot) : "";
    std::string stem = out.substr(0, out.size() - ext.size());
    stem.resize(CutPoint(stem, kMaxComponentBytes - ext.size()));
    // The cut may expose a blank or dot just before the extension.
    TrimEnd(stem);
    out = stem + ext;
  }
  if (out.empty()) out = "_";
  // Tested last, since trimming and cutting can themselves produce a reserved word.
  if (IsReserved(out)) out = "_" + out;
  return out;
}

// Collects literal text in piece until a field closes it. "{empresa}/{contrato:6}" gives three
// pieces: an empty literal with empresa, "/" with contrato and width 6, then ".pdf" without a
// field.
NameTemplate::NameTemplate(const std::string& text) : text_(text) {
  if (text.empty()) throw ReportError(Tr("File name template '%1': is empty", text));
  if (text[0] == '/') {
    throw ReportError(Tr("File name template '%1': names a folder outside the split folder; "
                         "give a name relative to it",
                         text));
  }
  Piece piece;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Doubled braces are tested before single ones, so "{{{empresa}}}" reads as a brace, the field
    // and a brace, and gives "{1}" for company 1.
    if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
      piece.literal += '{';
      ++i;
    } else if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
      piece.literal += '}';
      ++i;
    } else if (c == '}') {
      throw ReportError(
          Tr("File name template '%1': '}' without its '{' (write '}}' for a brace)", text));
    } else if (c == '{') {
      const size_t close = text.find('}', i);
      if (close == std::string::npos) {
        throw ReportError(
            Tr("File name template '%1': '{' without its '}' (write '{{' for a brace)", text));
      }
      std::string placeholder = text.substr(i + 1, close - i - 1);
      std::string field = placeholder.substr(0, placeholder.find(':'));
      for (size_t f = 0; f < std::size(kFields); ++f) {
        if (field == kFields[f].name) piece.field = static_cast<int>(f);
      }
      if (piece.field < 0) {
        throw ReportError(Tr("File name template '%1': unknown field {%2} (the fields are %3)",
                             text, placeholder, FieldList()));
      }
      // Longer than the field's name means there was a colon. "{contrato:}" therefore gets here
      // with an empty width and is refused below.
      if (placeholder.size() > field.size()) {
        const std::string width = placeholder.substr(field.size() + 1);
        int w = 0;
        // At most two digits are read, so w cannot overflow; anything else leaves it 0, which the
        // range test refuses. "06" is accepted as 6, "13" is not.
        if (width.size() <= 2 && width.find_first_not_of("0123456789") == std::string::npos) {
          for (char d : width) w = w * 10 + (d - '0');
        }
        if (kFields[piece.field].kind != Kind::kNumber) {
          throw ReportError(Tr("File name template '%1': {%2}: only the number fields "
                               "{empresa}, {contrato} and {parcela} take a width",
                               text, placeholder));
        }
        if (width.empty() || w < 1 || w > kMaxWidth) {
          throw ReportError(Tr("File name template '%1': {%2}: the width must be a number of "
                               "digits from 1 to %3",
                               text, placeholder, kMaxWidth));
        }
        piece.width = w;
      }
      pieces_.push_back(std::move(piece));
      // A move leaves the old field and width numbers in place, so a new Piece is needed for the
      // next field to start from -1 and 0.
      piece = Piece();
      i = close;
    } else if (RefusedAscii(static_cast<unsigned char>(c)) && c != '/') {
      // Control characters get a message of their own that does not print the character.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        throw ReportError(Tr("File name template '%1': a file name cannot hold control "
                             "characters (refused on some file systems)",
                             text));
      }
      throw ReportError(Tr("File name template '%1': a file name cannot hold '%2' (refused on "
                           "some file systems)",
                           text, std::string(1, c)));
    } else {
      piece.literal += c;
    }
  }
  // Has to precede the adding of the suffix, which would turn "a/" into a file named ".pdf" in
  // folder "a".
  if (piece.field < 0 && !piece.literal.empty() && piece.literal.back() == '/') {
    throw ReportError(Tr("File name template '%1': ends with '/'; give the file's name after "
                         "its folders",
                         text));
  }
  if (!EndsWithPdf(text)) piece.literal += kSuffix;
  pieces_.push_back(std::move(piece));

  // The folders the literal text names: none empty, "." or "..".
  std::string skeleton;
  // The "x" stands for a field's value: a folder made of a field alone is not taken for empty, nor
  // ".{empresa}" for ".".
  for (const Piece& p : pieces_) skeleton += p.literal + (p.field >= 0 ? "x" : "");
  size_t start = 0;
  while (true) {
    const size_t slash = skeleton.find('/', start);
    const std::string part = skeleton.substr(start, slash - start);
    // Leaves before the test below, since the last part is the file's name and not a folder.
    if (slash == std::string::npos) break;
    if (part.empty() || part == "." || part == "..") {
      if (part.empty()) {
        throw ReportError(Tr("File name template '%1': a folder of the name is empty; give "
                             "folder names inside the split folder",
                             text));
      }
      throw ReportError(Tr("File name template '%1': a folder of the name is '%2'; give folder "
                           "names inside the split folder",
                           text, part));
    }
    start = slash + 1;
  }
  // The byte loop above judged ASCII only. This pass decodes the literals to find invisible and
  // badly encoded characters, letting "/" through as the folder separator, and stores them
  // composed.
  for (Piece& p : pieces_) {
    const icu::UnicodeString u = Nfc(icu::UnicodeString::fromUTF8(p.literal));
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
      const UChar32 c = u.char32At(i);
      if (c != '/' && Refused(c)) {
        throw ReportError(Tr("File name template '%1': holds a control, invisible or "
                             "non-UTF-8 character; a file name cannot",
                             text));
      }
    }
    p.literal = Utf8(u);
  }
}

namespace {

// True when no row holds a value in column; the data set's position is kept.
bool AllNull(TDataSet& data, TField& column) {
  // The walk stops at the first value found, then the former row is restored if there was one. A
  // data set without rows also gives true.
  const int at = data.RecNo();
  bool all = true;
  for (data.First(); all && !data.Eof(); data.Next()) all = column.IsNull();
  if (at > 0) data.SetRecNo(at);
  return all;
}

}  // namespace

// A CPF column holding nothing but nulls is treated as a missing one; the other fields need only
// their column to exist.
void NameTemplate::CheckColumns(TDataSet& main) const {
  for (const Piece& p : pieces_) {
    if (p.field < 0) continue;
    const FieldDef& f = kFields[p.field];
    const bool cpf = std::string(f.name) == "cpf";
    if (TField* column = main.FindField(f.column)) {
      // A site's query without CPF gets the column empty (OpenMainQuery):
      // it names no file either.
      if (!cpf || !AllNull(main, *column)) continue;
    }
    if (cpf) {
      throw ReportError(Tr("File name template '%1': field {%2} needs a column CPF in the main "
                           "query, which has none (the database keeps no CPF of the "
                           "employees); use other fields",
                           text_, f.name));
    }
    throw ReportError(Tr("File name template '%1': field {%2} reads the column '%3', which the "
                         "main data set lacks",
                         text_, f.name, f.column));
  }
}

// With "{empresa}/{contrato:6}", company 1 and contract 1001 give "1/001001.pdf". Values are
// cleaned before joining, and each part between slashes is cleaned again after it, because a
// literal and a value together can form a reserved or overlong name.
std::string NameTemplate::NameOf(TDataSet& row) const {
  std::string name;
  for (const Piece& p : pieces_) {
    name += p.literal;
    if (p.field < 0) continue;
    const FieldDef& def = kFields[p.field];
    TField* field = row.FindField(def.column);
    if (!field) {
      throw ReportError(Tr("File name template '%1': the main data set has no column '%2'",
                           text_, def.column));
    }
    std::string value;
    if (def.kind == Kind::kNumber && field->DataType() == FieldType::Integer && !field->IsNull()) {
      char buffer[32];
      // A width of 0 prints the number unpadded. The width is a minimum, so longer numbers keep
      // all their digits.
      std::snprintf(buffer, sizeof buffer, "%0*lld", p.width,
                    static_cast<long long>(field->AsLargeInt()));
      value = buffer;
    } else if (def.kind == Kind::kDate && field->DataType() == FieldType::DateTime &&
               !field->IsNull()) {
      value = DateToISO(DateOf(field->AsDateTime()));
    } else {
      // Nulls and columns of another type than the field expects come here as plain text, and a
      // width has no effect on them.
      value = field->AsString();
    }
    name += SafeFileText(value);
  }
  // Field values hold no "/": what separates folders is the template's.
  name = NfcText(name);
  std::string path;
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    path += (path.empty() ? "" : "/") +
            SafeFileComponent(name.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return path;
}

render::SplitNaming NameTemplate::Naming() const {
  render::SplitNaming naming = SplitNaming();
  // The names an earlier print into the folder wrote and this one did not
  // are removed among those with this prefix (at the folder's top level).
  naming.prefix.clear();  // a file name may start with any field
  naming.suffix = kSuffix;
  // The callback holds its own copy, so the naming stays usable after this template is gone.
  NameTemplate copy = *this;
  naming.name_of = [copy](TDataSet& row) { return copy.NameOf(row); };
  return naming;
}

std::vector<std::string> PlanFileNames(const NameTemplate& name, TDataSet& main) {
  return PlanFileNames(name, std::vector<TDataSet*>{&main});
}

std::vector<std::string> PlanFileNames(const NameTemplate& name,
                                       const std::vector<TDataSet*>& parts) {
  for (TDataSet* main : parts) name.CheckColumns(*main);
  std::vector<std::string> names;
  // Maps the compare key to the file name as first spelled and the description of its receipt. One
  // map serves all parts, so clashes between parts are found too. ForEachReceipt starts afresh on
  // each part, so a receipt cut across two parts would clash with itself.
  std::unordered_map<std::string, std::pair<std::string, std::string>> seen;
  for (TDataSet* part : parts) {
    TDataSet& main = *part;
    ForEachReceipt(main, [&] {
      std::string file = name.NameOf(main);
      auto [it, fresh] = seen.emplace(CompareKey(file), std::make_pair(file, std::string()));
      if (!fresh) {
        const std::string first = it->second.second;
        // Must be read before First() below moves away from the clashing row.
        const std::string second = DescribeReceipt(main);
        // The throw skips the rewind at the end of ForEachReceipt.
        main.First();
        if (it->second.first == file) {
          throw ReportError(Tr("File name template '%1': the receipts of %2 and of %3 would "
                               "both be written to '%4'; add fields that tell them apart (such "
                               "as {contrato}, {inicio} or {parcela}); nothing was written",
                               name.Text(), first, second, file));
        }
        throw ReportError(Tr("File name template '%1': the receipts of %2 and of %3 would both "
                             "be written to '%4' and '%5' (the same file where case is "
                             "ignored); add fields that tell them apart (such as {contrato}, "
                             "{inicio} or {parcela}); nothing was written",
                             name.Text(), first, second, it->second.first, file));
      }
      // Kept for a later receipt that may clash with this one, when this row is no longer current.
      it->second.second = DescribeReceipt(main);
      names.push_back(std::move(file));
    });
  }
  return names;
}

// Uses the same walk as PlanFileNames, so for one data set the count equals the number of names
// planned.
int CountReceipts(TDataSet& main) {
  int count = 0;
  ForEachReceipt(main, [&] { ++count; });
  return count;
}

}  // namespace nrw::receipt

/*
 * Names the PDF files of a print that is split by receipt. SplitNaming passes SplitFileName to the
 * renderer as a callback, which builds a name from the key columns of the row it is given. Each
 * value is formatted by its field type, with cleaned text as the fallback.
 */
#include "app/receipt/split_names.h"

#include <cstdio>

#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::receipt {
namespace {

constexpr int kHeaderSection = 8;
const char* const kKeyColumns[] = {"CodigoEmpresa", "CodigoFuncContr", "DataInicialFerias",
                                   "SEQRECIBOFERIAS"};

// Works byte by byte, so "12/A" becomes "12_A" and a path separator cannot reach the name; a
// multi-byte character gives one underscore per byte.
std::string Safe(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    out += ok ? c : '_';
  }
  return out;
}

TField& KeyField(TDataSet& row, const char* column) {
  TField* field = row.FindField(column);
  if (!field) {
    throw ReportError(
        Tr("Cannot name the receipt's PDF file: the main data set has no column '%1'", column));
  }
  return *field;
}

// A number zero-padded to width digits; other values as safe text.
std::string Padded(TField& field, int width) {
  if (field.DataType() == FieldType::Integer && !field.IsNull()) {
    char buffer[32];
    // The width is a minimum: with width 3, 7 becomes 007 while 12345 keeps all its digits.
    std::snprintf(buffer, sizeof buffer, "%0*lld", width,
                  static_cast<long long>(field.AsLargeInt()));
    return buffer;
  }
  return Safe(field.AsString());
}

// Drops the time of day, leaving an ISO date without characters a file name cannot hold.
std::string DatePart(TField& field) {
  if (field.DataType() == FieldType::DateTime && !field.IsNull()) {
    return DateToISO(DateOf(field.AsDateTime()));
  }
  return Safe(field.AsString());
}

}  // namespace

// Company 1, contract 42, 1 March 2024 and sequence 2 give
// "recibo-ferias-emp001-contr000042-2024-03-01-parc2.pdf".
std::string SplitFileName(TDataSet& row) {
  // One column after the other, so a missing one is named in key order.
  std::string name = "recibo-ferias-emp" + Padded(KeyField(row, kKeyColumns[0]), 3);
  name += "-contr" + Padded(KeyField(row, kKeyColumns[1]), 6);
  name += "-" + DatePart(KeyField(row, kKeyColumns[2]));
  name += "-parc" + Safe(KeyField(row, kKeyColumns[3]).AsString());
  return name + ".pdf";
}

render::SplitNaming SplitNaming() {
  render::SplitNaming naming;
  naming.first_band = kHeaderSection;
  naming.prefix = "recibo-ferias";
  naming.suffix = ".pdf";
  naming.name_of = SplitFileName;
  naming.lone_name = "recibo-ferias.pdf";
  return naming;
}

}  // namespace nrw::receipt

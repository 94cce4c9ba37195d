// File names of split receipts from a template (--split DIR --name TEMPLATE).
//
// A template is literal text with fields in braces; "/" in the literal text
// makes sub-folders of DIR:
//
//   {empresa}/{contrato}-{parcela}.pdf   ->  1/1001-2.pdf
//   {nome} {inicio}.pdf                   ->  João Augusto Oliveira 2024-07-19.pdf
//
// Fields, read from the main data set's row of the receipt:
//   {empresa}       CodigoEmpresa        {nome}     NomeFunc
//   {nome_empresa}  NomeEmpresa          {cpf}      CPF (only when the main
//   {contrato}      CodigoFuncContr                  query has that column)
//   {inicio}        DataInicialFerias as yyyy-mm-dd
//   {parcela}       SEQRECIBOFERIAS
// A number field may give a width, {contrato:6} -> 001001 (1 to 12 digits).
// A name that does not end in ".pdf" gets it added.
//
// Every name is safe on every common file system, whatever the data holds:
// in a field's value "/", "\", the characters Windows refuses (< > : " | ? *),
// control and invisible formatting characters (bidirectional overrides
// included) and bytes that are not UTF-8 become "_"; accents are kept, in
// Unicode composed form (NFC); a value is cut to 80 bytes (never inside a
// character). Each folder or file name is then trimmed of blanks at both
// ends and of dots at its end, one starting with a dot gets a leading "_"
// (no hidden files, never "." or ".."), an empty one becomes "_", one that
// Windows reserves (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with or without an
// extension) gets a leading "_", and one longer than 200 bytes is cut before
// its extension (so the temporary name beside it still fits in 255 bytes).
//
// The template's own text is checked when it is parsed: an unknown field,
// an unclosed brace, an absolute path, an empty, "." or ".." folder, and the
// characters refused in values raise ReportError naming the template.
#pragma once

#include <string>
#include <vector>

#include "nrw/data_set.h"
#include "platform/render/split_pdf_sink.h"

namespace nrw::receipt {

class NameTemplate {
 public:
  explicit NameTemplate(const std::string& text);

  const std::string& Text() const { return text_; }

  // Raises ReportError when the main data set lacks a column a field reads
  // ({cpf} on a query without CPF, for one).
  void CheckColumns(TDataSet& main) const;

  // The receipt's path relative to the split folder ("1/1001-2.pdf").
  std::string NameOf(TDataSet& row) const;

  // The naming a SplitPdfSink of receipts is given (the default one's
  // sections and lone name, this template's names).
  render::SplitNaming Naming() const;

 private:
  struct Piece {
    std::string literal;  // text before the field (may hold "/")
    int field = -1;       // index into the field table; -1: none (the end)
    int width = 0;        // zero-padding of a number field
  };
  std::string text_;
  std::vector<Piece> pieces_;
};

// Names every receipt of the main data set with the template (the data set
// is walked and left on its first row). Raises ReportError, before anything
// is written, when two receipts would get the same file: names are compared
// as the file systems that ignore case and Unicode normalisation compare
// them, and the message names both receipts and the file.
std::vector<std::string> PlanFileNames(const NameTemplate& name, TDataSet& main);
// The same for a run printed in parts: the receipts of every part's data
// set, in part order, as if they were one data set (each is left on its
// first row).
std::vector<std::string> PlanFileNames(const NameTemplate& name,
                                       const std::vector<TDataSet*>& parts);

// The receipts of the main data set: runs of rows with the same "Grupo"
// (the data set is walked and left on its first row).
int CountReceipts(TDataSet& main);

// A field's text made safe as part of one file name (see above), at most
// max_bytes long.
std::string SafeFileText(const std::string& text, size_t max_bytes = 80);

// One folder or file name made safe as a whole (see above).
std::string SafeFileComponent(const std::string& name);

}  // namespace nrw::receipt

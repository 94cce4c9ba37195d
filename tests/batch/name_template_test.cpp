// File names of split receipts from a --name template: the fields, the
// values made safe for every file system, the template's own checks and
// the collision check over all receipts.
#include "app/receipt/name_template.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "platform/data/mem_data_set.h"
#include "support/gtest_extra.h"

namespace {

using nrw::ColumnDef;
using nrw::FieldType;
using nrw::MemDataSet;
using nrw::ReportError;
using nrw::receipt::NameTemplate;

// Tests fill this by position, so the order of the fields matters. The three with defaults come
// last, and a case that only cares about the name can write Row{1, 1001, "Ana"} and get
// installment 1 starting on 2024-07-19.
struct Row {
  int company;
  int contract;
  std::string name;
  int seq = 1;
  std::string start = "2024-07-19";
  std::string company_name = "Metalúrgica Horizonte Ltda";
};

// The columns the main query gives the fields, one row per receipt.
std::unique_ptr<MemDataSet> Receipts(const std::vector<Row>& rows, bool with_cpf = false) {
  // The loading loop below writes by position, so this order and the Set calls must change
  // together. CPF goes at the end, as column 7, so the other positions are the same with and
  // without it.
  std::vector<ColumnDef> columns = {{"Grupo", FieldType::Text},
                                    {"CodigoEmpresa", FieldType::Integer},
                                    {"NomeEmpresa", FieldType::Text},
                                    {"CodigoFuncContr", FieldType::Integer},
                                    {"NomeFunc", FieldType::Text},
                                    {"DataInicialFerias", FieldType::DateTime},
                                    {"SEQRECIBOFERIAS", FieldType::Integer}};
  if (with_cpf) columns.push_back({"CPF", FieldType::Text});
  auto data = std::make_unique<MemDataSet>(columns);
  data->BeginLoad(rows.size());
  for (const Row& r : rows) {
    data->AppendRow();
    // Grupo identifies the receipt: Row{1, 1001, "Ana", 2} gives "1|1001|2024-07-19|2". The
    // employee's name is not part of it, so rows equal in these four values count as one receipt.
    data->SetText(0, std::to_string(r.company) + "|" + std::to_string(r.contract) + "|" + r.start +
                         "|" + std::to_string(r.seq));
    data->SetInteger(1, r.company);
    data->SetText(2, r.company_name);
    data->SetInteger(3, r.contract);
    data->SetText(4, r.name);
    nrw::TDateTime start{};
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // gives back a value.
    EXPECT_TRUE(nrw::TryISOToDate(r.start, start)) << r.start;
    data->SetDateTime(5, start);
    data->SetInteger(6, r.seq);
    // The last digit follows the contract, so contract 1001 gets 123.456.789-01.
    if (with_cpf) data->SetText(7, "123.456.789-0" + std::to_string(r.contract % 10));
  }
  data->EndLoad();
  return data;
}

std::string NameOf(const std::string& text, const Row& row) {
  // One row and no CPF column: a template with {cpf} needs a data set built with with_cpf instead.
  auto data = Receipts({row});
  return NameTemplate(text).NameOf(*data);
}

// A width pads with zeros on the left: company 7 under {empresa:3} gives 007. Doubled braces stand
// for one literal brace, so {{{parcela}}} is a brace, the field and a brace. The extension is
// added when the template has none, and one written .PDF is kept. A folder loses its final dot:
// "S.A." becomes "S.A".
TEST(NameTemplate, EveryFieldAndSubFolders) {
  const Row row{7, 1001, "João Augusto Oliveira", 2, "2024-10-28", "Comércio Boa Safra S.A."};
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"{empresa}/{contrato}-{parcela}.pdf", "7/1001-2.pdf"},
      {"{empresa:3}/{contrato:6}-{parcela:2}", "007/001001-02.pdf"},
      {"{nome_empresa}/{inicio}/{nome}.pdf", "Comércio Boa Safra S.A/2024-10-28/João Augusto Oliveira.pdf"},
      {"recibo {{{parcela}}}.PDF", "recibo {2}.PDF"},
  };
  for (const Case& c : cases) EXPECT_EQ(NameOf(c.text, row), c.name) << c.text;
}

// Each value is cleaned before it enters the name. In "../../etc/passwd" the slashes become "_",
// then the leading dot gets a "_" before it, giving "_.._.._etc_passwd". "Ana..." keeps its dots
// because the extension follows them. Device names are matched whole: CON is prefixed, CONTRATO is
// not.
TEST(NameTemplate, UnsafeValuesBecomeSafeNames) {
  const std::string long_name(300, 'a');
  // 100 characters of two bytes make 200 bytes. The limit of 80 counts bytes, so 40 whole
  // characters remain.
  const std::string accented_long = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "é";  // two bytes each
    return s;
  }();
  // Some literals below are split in two because a hex escape takes in every hex digit after it:
  // without the split, the "f" of "fdp" would join \xae. The three-byte override character becomes
  // one "_", while two invalid bytes become one each.
  struct Case {
    std::string value;
    std::string name;  // of "{nome}.pdf"
  } cases[] = {
      {"Ana/Souza", "Ana_Souza.pdf"},
      {"../../etc/passwd", "_.._.._etc_passwd.pdf"},
      {"..", "_...pdf"},
      {".oculto", "_.oculto.pdf"},
      {"Tab\there\nlinha\x7f", "Tab_here_linha_.pdf"},
      {"a\\b<c>d:e\"f|g?h*i", "a_b_c_d_e_f_g_h_i.pdf"},
      {"  Ana  ", "Ana.pdf"},
      {"Ana...", "Ana....pdf"},
      {"CON", "_CON.pdf"},
      {"lpt1", "_lpt1.pdf"},
      {"CONTRATO", "CONTRATO.pdf"},
      {"Jose\xcc\x81", "Jos\xc3\xa9.pdf"},               // decomposed é -> composed
      {"abc\xe2\x80\xae" "fdp.exe", "abc_fdp.exe.pdf"},  // right-to-left override
      {"bad\xff\xfe" "bytes", "bad__bytes.pdf"},
      {"", "_.pdf"},
      {long_name, std::string(80, 'a') + ".pdf"},
      {accented_long, accented_long.substr(0, 80) + ".pdf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameOf("{nome}.pdf", Row{1, 1001, c.value}), c.name) << c.value;
  }
}

TEST(NameTemplate, LongNamesAreCutBeforeTheirExtension) {
  // Three fields of 80 bytes: the name is cut to 200 bytes, ".pdf" kept,
  // never inside a character.
  std::string value;
  // 40 characters of two bytes fill the 80 bytes a field may give, so no field is cut by itself.
  // Four of them make 320 bytes, and only the limit on the whole name can shorten the result.
  for (int i = 0; i < 40; ++i) value += "ã";
  const std::string name = NameOf("{nome}{nome}{nome}{nome}", Row{1, 1001, value});
  EXPECT_LE(name.size(), 200u);
  // The lower bound catches a cut that drops far more than needed. With 200 bytes in all and 4 for
  // ".pdf", up to 196 remain for the stem, which is 98 characters.
  EXPECT_GE(name.size(), 190u);
  // Fatal, because the substr calls below subtract 4 from the size, which would wrap around on a
  // shorter name.
  ASSERT_GE(name.size(), 4u);
  EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
  const std::string stem = name.substr(0, name.size() - 4);
  // Every character here has two bytes, so an odd length means half of one was left behind. The
  // next check finds any byte that does not belong to "ã".
  EXPECT_EQ(stem.size() % 2, 0u) << "cut inside a character: " << name;
  EXPECT_EQ(stem.find_first_not_of("\xc3\xa3"), std::string::npos);
}

// The constructor alone must refuse these: no data set exists here, so a bad template is reported
// before any receipt is read.
TEST(NameTemplate, TemplatesThatCannotNameAFileAreRefused) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "is empty"},
      {"{nada}.pdf", "unknown field {nada} (the fields are {empresa}, {nome_empresa}, {contrato}, "
                     "{nome}, {cpf}, {inicio}, {parcela})"},
      {"{nome", "'{' without its '}'"},
      {"nome}.pdf", "'}' without its '{'"},
      {"/tmp/{nome}.pdf", "names a folder outside the split folder"},
      {"../{nome}.pdf", "a folder of the name is '..'"},
      {"a/./{nome}.pdf", "a folder of the name is '.'"},
      {"a//{nome}.pdf", "a folder of the name is empty"},
      {"{empresa}/", "ends with '/'"},
      {"{nome:3}.pdf", "only the number fields"},
      {"{contrato:0}.pdf", "the width must be a number of digits from 1 to 12"},
      {"{contrato:x}.pdf", "the width must be a number of digits from 1 to 12"},
      {"a:b {nome}.pdf", "cannot hold ':'"},
      {"a\tb {nome}.pdf", "cannot hold control characters"},
  };
  for (const Case& c : cases) {
    const std::string message = nrw::test::MessageOf<ReportError>([&] { NameTemplate t(c.text); });
    // rfind from position 0 tests for a prefix: the message must open with the template as the
    // user typed it. The reason may stand anywhere after that.
    EXPECT_EQ(message.rfind(std::string("File name template '") + c.text + "': ", 0), 0u)
        << message;
    EXPECT_NE(message.find(c.error), std::string::npos) << c.text << ": " << message;
  }
}

// Whether {cpf} can be filled depends on the query, not on the text of the template. The
// constructor therefore accepts it, and CheckColumns refuses it once the columns are known.
TEST(NameTemplate, CpfNeedsTheColumn) {
  auto without = Receipts({{1, 1001, "Ana"}});
  EXPECT_THROW_MSG(NameTemplate("{cpf}.pdf").CheckColumns(*without), ReportError,
                   "File name template '{cpf}.pdf': field {cpf} needs a column CPF in the main "
                   "query, which has none (the database keeps no CPF of the employees); use "
                   "other fields");
  auto with = Receipts({{1, 1001, "Ana"}}, /*with_cpf=*/true);
  NameTemplate cpf("{cpf}.pdf");
  cpf.CheckColumns(*with);
  EXPECT_EQ(cpf.NameOf(*with), "123.456.789-01.pdf");
}

TEST(NameTemplate, PlanNamesEveryReceiptOnce) {
  // Two rows of one receipt (same Grupo) name one file.
  auto data = Receipts({{1, 1001, "Ana", 1}, {1, 1001, "Ana", 1}, {1, 1001, "Ana", 2},
                        {2, 1002, "Bia", 1}});
  const auto names = nrw::receipt::PlanFileNames(NameTemplate("{empresa}/{nome}-{parcela}"), *data);
  // Four rows hold three receipts, so three names come back, in row order.
  EXPECT_EQ(names, (std::vector<std::string>{"1/Ana-1.pdf", "1/Ana-2.pdf", "2/Bia-1.pdf"}));
  // Planning reads through every row, and this holds it to leaving the data set on the first one.
  EXPECT_EQ(data->RecNo(), 1);
  EXPECT_EQ(nrw::receipt::CountReceipts(*data), 3);
}

TEST(NameTemplate, TwoReceiptsWithOneNameAreRefused) {
  // Same company, contract and start, but installments 1 and 2: two receipts that {nome} alone
  // cannot tell apart.
  auto same = Receipts({{1, 1001, "Ana", 1}, {1, 1001, "Ana", 2}});
  EXPECT_THROW_MSG(
      nrw::receipt::PlanFileNames(NameTemplate("{nome}.pdf"), *same), ReportError,
      "File name template '{nome}.pdf': the receipts of company 1, contract 1001, vacation start "
      "2024-07-19, installment 1 and of company 1, contract 1001, vacation start 2024-07-19, "
      "installment 2 would both be written to 'Ana.pdf'; add fields that tell them apart (such "
      "as {contrato}, {inicio} or {parcela}); nothing was written");
  // Names that differ only in case or in Unicode normalisation are one file
  // on some file systems.
  auto cased = Receipts({{1, 1001, "Ana"}, {1, 1002, "ANA"}});
  // The message gives both spellings, since a user who saw only one would not see why the names
  // collide.
  const std::string message = nrw::test::MessageOf<ReportError>(
      [&] { nrw::receipt::PlanFileNames(NameTemplate("{nome}"), *cased); });
  EXPECT_NE(message.find("would both be written to 'Ana.pdf' and 'ANA.pdf' (the same file where "
                         "case is ignored)"),
            std::string::npos)
      << message;
  // The first name holds é as one character, the second as e plus a combining accent. They look
  // alike but differ in bytes, so comparing the raw values would miss the collision.
  auto normalised = Receipts({{1, 1001, "Jos\xc3\xa9"}, {1, 1002, "Jose\xcc\x81"}});
  EXPECT_THROW(nrw::receipt::PlanFileNames(NameTemplate("{nome}"), *normalised), ReportError);
}

}  // namespace

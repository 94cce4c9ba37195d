// The default receipt layout (layouts/recibo_ferias.json): every parameter
// and object the module uses, the bands showing what the module sets, 23
// counted lines with header and footer on one A4 page, nothing cut or
// overlapping on a realistic receipt, and a rendered preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/render/display_list_sink.h"
#include "platform/render/pages_json_sink.h"
#include "platform/render/pdf_sink.h"
#include "platform/render/png_sink.h"
#include "platform/report/definition.h"
#include "render/render_support.h"

namespace nrw::render {
namespace {

using testing::BandValues;
using testing::MakeBand;

// The layout of the source tree itself and not a copy, so an edit to it is tested at once.
const std::string kLayout = std::string(NRW_SOURCE_DIR) + "/layouts/recibo_ferias.json";

// The declaration at its longest: the largest amount in figures and in words, and a long company
// name. A layout that holds this text holds the usual shorter ones.
const char* const kDeclaration =
    "Recebi da empresa Indústria e Comércio de Alimentos São José Ltda, a importância líquida "
    "de R$ 99.999.999,99, (noventa e nove milhões, novecentos e noventa e nove mil, novecentos "
    "e noventa e nove reais e noventa e nove centavos), correspondente ao pagamento líquido da "
    "parcela 0012/0012 das Férias, acima detalhada, gozadas de acordo com a descrição acima e "
    "correspondente aviso de férias. Para clareza e documento, firmo o presente recibo dando "
    "plena e geral quitação desta parcela.";

// Loads the layout for each test and builds pages from it without the report's module: a test
// names the sections to place and the values they show. Sections 10, 12, 13, 14 and 15 are the
// counted lines, with 8 and 9 above them and 11 below.
class DefaultLayoutTest : public ::testing::Test {
 protected:
  DefaultLayoutTest()
      : def_(LoadDefinition(kLayout)), fonts_(std::make_shared<FontSet>(*def_)) {}

  // The values of a receipt with long texts and the largest amounts.
  static BandValues Receipt() {
    // Elements draw from three maps: fields by column name, vars by variable name, and objects,
    // which hold an on/off switch and a text. A test changes single entries and keeps the rest.
    BandValues v;
    v.fields = {{"NomeEmpresa", "Indústria e Comércio de Alimentos São José Ltda"},
                {"CNPJ", "12.345.678/0001-90"},
                {"NomeFunc", "Maria da Conceição Albuquerque de Souza Figueiredo"},
                {"CodigoFuncContr", "123456"},
                {"NomeCargo", "Analista de Recursos Humanos Pleno"},
                {"ClassifOrgan", "01.02.003"},
                {"DataInicial", "01/03/2023"},
                {"DataFinal", "29/02/2024"},
                {"DataRetornoFerias", "31/07/2024"}};
    v.vars = {{"pDiasFerias", "Dias Recesso"}, {"RDiasFerias", "20,00"},
              {"pDiasDireito", "Dias Direito"}, {"RDiasDireito", "30,00"},
              {"pAbono1", "Dias Abono"}, {"pDiasAbono", "10,00"},
              {"pDiasFaltas", "12"}, {"pDiasSaldo", "0,00"},
              {"pDataInicial", "11/07/2024"}, {"pDataFinalFerias", "30/07/2024"},
              {"pDataAbono", "01/07/2024 à 10/07/2024"}, {"pSalarioBase", "99.999.999,99"},
              {"RCodigoEvento", "1001"}, {"RDescrEvento", "Adicional de férias 1/3 constitucional"},
              {"RReferEvento", "220:00"}, {"RValorEvento", "99.999.999,99"},
              {"R0", "Banco: 341 Agência: 12345-6 Conta: 1234567890-1"}, {"R1", "33,33%"},
              {"R2", "9.999.999,99"}, {"R3", "9.999.999,99"},
              {"pAssFunc", "Maria da Conceição Albuquerque de Souza Figueiredo"}};
    // Seven days in a row: "2" followed by i gives 21/07/2024 to 27/07/2024.
    for (int i = 1; i <= 7; ++i) v.vars["DiaDesconsiderar" + std::to_string(i)] = "2" + std::to_string(i) + "/07/2024";
    v.objects = {{"TotProventos", {true, "99.999.999,99"}},
                 {"TotDesconto", {true, "99.999.999,99"}},
                 {"TotLiquido", {true, "99.999.999,99"}},
                 {"Memorando1", {true, kDeclaration}},
                 {"EtqNomeCidade", {true, "São José dos Campos"}},
                 {"EtqDataPgto", {true, ", 28 de setembro de 2024"}}};
    return v;
  }

  // Lays out one page of the given sections (its runs use the fixture's
  // fonts, which outlive the layout).
  DisplayPage Page(const std::vector<int>& sections, const BandValues& values) {
    // Each call starts a new page at its top, so pages built in one test do not affect each other.
    PageLayout layout(def_, fonts_);
    for (int s : sections) layout.Add(MakeBand(*def_, s, values));
    // Read before Finish closes the page. Tests that look at cursor_mm_ must do so before calling
    // Page again, as each call overwrites it.
    cursor_mm_ = layout.CursorMm();
    return layout.Finish(1);
  }

  // Expands pairs of section and count into the order of bands on a page: {{8, 1}, {10, 3}} gives
  // 8, 10, 10, 10.
  static std::vector<int> Sections(std::initializer_list<std::pair<int, int>> counts) {
    std::vector<int> out;
    for (auto [section, n] : counts) out.insert(out.end(), static_cast<size_t>(n), section);
    return out;
  }

  // Gives the first element of the section with this value, or null when there is none. An empty
  // object accepts any; name it where a value occurs twice, as RValorEvento does in section 10,
  // once for Proventos and once for Desconto. A section that does not exist makes at() throw. The
  // pointer is into def_ and lives as long as it does.
  const ElementDef* Find(int section, const std::string& value, const std::string& object = "") {
    for (const ElementDef& e : def_->sections.at(section).elements) {
      if (e.value == value && (object.empty() || e.object == object)) return &e;
    }
    return nullptr;
  }

  // Must stay declared before fonts_: members are initialized in this order, and the font set is
  // built from *def_.
  std::shared_ptr<const ReportDefinition> def_;
  std::shared_ptr<FontSet> fonts_;
  // Where the last band placed by Page ended, in millimetres from the top of the page.
  double cursor_mm_ = 0;
};

TEST_F(DefaultLayoutTest, DeclaresEveryParameterWithTheOperatorsDefault) {
  static const struct {
    const char* name;
    const char* value;
  } kParameters[] = {
      {"pImprimeAbono", "1"}, {"pTipoSalarioBase", "1"}, {"pDiaDesconsiderar", "0"},
      {"pPlanoSaude", "1"}, {"pImpLocalData", "1"}, {"pPensaoJudicial", "0"},
      {"pDadosBancarios", "0"}, {"pCodigoGrupoProc", "0"}, {"pCodigoEmpresa", ""},
      {"pCodigoFuncContr", ""}, {"pSimulacao", "0"}, {"pExibirDataRetorno", "1"},
      {"pSeqRecibo", ""}, {"pDataInicial", ""}, {"pDataInicialFerias", ""},
      {"pDataFinalFerias", ""}, {"pQuantCopia", "1"}, {"pNItens", "23"}, {"pHoraDia", "1"},
      {"R0", ""}, {"R1", ""}, {"pValorLiquido", ""}, {"DiaDesconsiderar1", ""},
      {"DiaDesconsiderar2", ""}, {"DiaDesconsiderar3", ""}, {"DiaDesconsiderar4", ""},
      {"DiaDesconsiderar5", ""}, {"DiaDesconsiderar6", ""}, {"DiaDesconsiderar7", ""}};
  for (const auto& p : kParameters) {
    auto it = std::find_if(def_->parameters.begin(), def_->parameters.end(),
                           [&](const ParamDef& d) { return d.name == p.name; });
    // Stops the test here, since the next checks read through the iterator.
    ASSERT_NE(it, def_->parameters.end()) << p.name;
    EXPECT_EQ(it->default_value, p.value) << p.name;
    EXPECT_FALSE(it->label.empty()) << p.name;
  }
  // With every name above found, an equal count also means that the layout declares no parameter
  // missing from the table. A new parameter therefore needs a line there.
  EXPECT_EQ(def_->parameters.size(), std::size(kParameters));
  EXPECT_EQ(def_->title, "Recibo de Férias");
  // A4 upright, in millimetres.
  EXPECT_EQ(def_->page_width, 210);
  EXPECT_EQ(def_->page_height, 297);
}

TEST_F(DefaultLayoutTest, DeclaresEveryObjectTheModuleSwitches) {
  static const struct {
    const char* name;
    // The state before any value is set: the simulation mark and the continuation note start off,
    // the others on. The number of objects is not checked, so the layout may declare more than
    // these.
    bool enabled;
  } kObjects[] = {{"Etiqueta16", true}, {"Etiqueta18", true}, {"Etiqueta22", true},
                  {"Etiqueta38", false}, {"Etiqueta50", true}, {"Step_1.DataRetornoFerias", true},
                  {"Referencia", true}, {"Proventos", true}, {"Desconto", true},
                  {"etqSimulacao", false}, {"Memorando1", true}, {"TotProventos", true},
                  {"TotDesconto", true}, {"TotLiquido", true}, {"EtqNomeCidade", true},
                  {"EtqDataPgto", true}};
  for (const auto& o : kObjects) {
    auto it = std::find_if(def_->objects.begin(), def_->objects.end(),
                           [&](const ObjectDef& d) { return d.name == o.name; });
    ASSERT_NE(it, def_->objects.end()) << o.name;
    EXPECT_EQ(it->enabled, o.enabled) << o.name;
  }
  // Gives an empty text for an unknown object, so a missing one shows up as a failed comparison.
  auto caption = [&](const char* name) {
    for (const ObjectDef& d : def_->objects) {
      if (d.name == name) return d.caption;
    }
    return std::string();
  };
  EXPECT_EQ(caption("etqSimulacao"), "SIMULAÇÃO - SEM VALOR DE RECIBO");
  EXPECT_EQ(caption("Etiqueta38"), "Continua na próxima página...");
}

TEST_F(DefaultLayoutTest, BandsShowWhatTheModuleSets) {
  static const struct {
    int section;
    ElementKind kind;
    const char* value;
    // The object the element is tied to. Empty means that the test does not care, not that the
    // element must have none.
    const char* object;
  } kElements[] = {
      {8, ElementKind::Field, "NomeEmpresa", ""}, {8, ElementKind::Field, "CNPJ", ""},
      {8, ElementKind::Field, "NomeFunc", ""}, {8, ElementKind::Field, "CodigoFuncContr", ""},
      {8, ElementKind::Field, "NomeCargo", ""}, {8, ElementKind::Field, "ClassifOrgan", ""},
      {8, ElementKind::Field, "DataInicial", ""}, {8, ElementKind::Field, "DataFinal", ""},
      {8, ElementKind::Caption, "Etiqueta18", ""}, {8, ElementKind::Variable, "pDataInicial", ""},
      {8, ElementKind::Caption, "Etiqueta16", ""},
      {8, ElementKind::Variable, "pDataFinalFerias", "Etiqueta16"},
      {8, ElementKind::Caption, "Etiqueta50", ""},
      {8, ElementKind::Variable, "pDataAbono", "Etiqueta50"},
      {8, ElementKind::Variable, "pDiasFerias", ""}, {8, ElementKind::Variable, "RDiasFerias", ""},
      {8, ElementKind::Variable, "pDiasDireito", ""}, {8, ElementKind::Variable, "RDiasDireito", ""},
      {8, ElementKind::Variable, "pAbono1", ""}, {8, ElementKind::Variable, "pDiasAbono", ""},
      {8, ElementKind::Variable, "pDiasFaltas", ""}, {8, ElementKind::Variable, "pDiasSaldo", ""},
      {8, ElementKind::Caption, "Etiqueta22", ""},
      {8, ElementKind::Field, "DataRetornoFerias", "Step_1.DataRetornoFerias"},
      {8, ElementKind::Variable, "pSalarioBase", ""},
      {9, ElementKind::Text, "Código", ""}, {9, ElementKind::Text, "Descrição", ""},
      {9, ElementKind::Text, "Referência", ""}, {9, ElementKind::Text, "Proventos", ""},
      {9, ElementKind::Text, "Descontos", ""},
      {10, ElementKind::Variable, "RCodigoEvento", ""}, {10, ElementKind::Variable, "RDescrEvento", ""},
      {10, ElementKind::Variable, "RReferEvento", "Referencia"},
      {10, ElementKind::Variable, "RValorEvento", "Proventos"},
      {10, ElementKind::Variable, "RValorEvento", "Desconto"},
      {13, ElementKind::Variable, "R0", ""}, {13, ElementKind::Variable, "R1", ""},
      {13, ElementKind::Variable, "R2", ""}, {13, ElementKind::Variable, "R3", ""},
      {11, ElementKind::Caption, "TotProventos", ""}, {11, ElementKind::Caption, "TotDesconto", ""},
      {11, ElementKind::Caption, "TotLiquido", ""}, {11, ElementKind::Caption, "Memorando1", ""},
      {11, ElementKind::Caption, "etqSimulacao", ""}, {11, ElementKind::Caption, "Etiqueta38", ""},
      {11, ElementKind::Caption, "EtqNomeCidade", ""}, {11, ElementKind::Caption, "EtqDataPgto", ""},
      {11, ElementKind::Variable, "pAssFunc", ""}, {11, ElementKind::Variable, "R0", ""},
      {14, ElementKind::Text, "Dias desconsiderados:", ""},
  };
  for (const auto& e : kElements) {
    const ElementDef* found = Find(e.section, e.value, e.object);
    // The message names section, value and object, since many rows of the table differ in just one
    // of them.
    ASSERT_NE(found, nullptr) << e.section << " " << e.value << " " << e.object;
    EXPECT_EQ(found->kind, e.kind) << e.section << " " << e.value;
  }
  for (int i = 1; i <= 7; ++i) {
    EXPECT_NE(Find(15, "DiaDesconsiderar" + std::to_string(i)), nullptr) << i;
  }
  // The declaration runs over several lines, so without wrapping it would not fit its box.
  EXPECT_TRUE(Find(11, "Memorando1")->wrap);
  // Section 12 fills up the page: it prints nothing and only takes the height of a line.
  EXPECT_TRUE(def_->sections.at(12).elements.empty());
  // The counted lines share one height.
  for (int s : {12, 13, 14, 15}) {
    // Any mix of 23 such lines then takes the same space, and section 11 starts at the same height
    // on every full page. Changing the height of one of them means changing all five.
    EXPECT_EQ(def_->sections.at(s).height, def_->sections.at(10).height) << s;
  }
}

TEST_F(DefaultLayoutTest, AmountColumnsEndWhereTheirTitlesEnd) {
  // The edge where right-aligned text ends. With x = 150 and w = 25, it lies at 175.
  auto right = [](const ElementDef* e) { return e->x + e->w; };
  const double proventos = right(Find(9, "Proventos"));
  const double descontos = right(Find(9, "Descontos"));
  const double referencia = right(Find(9, "Referência"));
  static const struct {
    int section;
    const char* value;
    const char* object;
    // Picks the title whose right edge the amount must share. TotLiquido goes under Descontos, as
    // it has no column of its own.
    char column;  // P, D, R
  } kAmounts[] = {{10, "RValorEvento", "Proventos", 'P'}, {10, "RValorEvento", "Desconto", 'D'},
                  {10, "RReferEvento", "", 'R'},          {13, "R1", "", 'R'},
                  {13, "R2", "", 'P'},                    {13, "R3", "", 'D'},
                  {11, "TotProventos", "", 'P'},          {11, "TotDesconto", "", 'D'},
                  {11, "TotLiquido", "", 'D'}};
  for (const auto& a : kAmounts) {
    const ElementDef* e = Find(a.section, a.value, a.object);
    ASSERT_NE(e, nullptr) << a.value;
    // Equal right edges line up the digits only if the text is also set against that edge, hence
    // this check beside the one on x + w.
    EXPECT_EQ(e->align, Align::Right) << a.section << " " << a.value;
    const double expected = a.column == 'P' ? proventos : a.column == 'D' ? descontos : referencia;
    EXPECT_DOUBLE_EQ(right(e), expected) << a.section << " " << a.value << " " << a.object;
  }
  for (const char* title : {"Referência", "Proventos", "Descontos"}) {
    // The titles need the same alignment, or the edges compared above would say nothing about
    // where their text ends.
    EXPECT_EQ(Find(9, title)->align, Align::Right) << title;
  }
}

// Sections 10 and 12 to 15 have one height, so what matters is their number: the second page has 1
// + 2 + 12 + 4 + 4 = 23. The third has 24 of them, the heading of section 14 coming on top of 23
// lines, but no section 11.
TEST_F(DefaultLayoutTest, TwentyThreeCountedLinesFitOnePageWithRoomToSpare) {
  static const struct {
    const char* page;
    std::vector<int> sections;
  } kPages[] = {
      {"first page of a receipt", Sections({{8, 1}, {9, 1}, {10, 23}, {11, 1}})},
      {"with the disregarded days",
       Sections({{8, 1}, {14, 1}, {15, 2}, {9, 1}, {10, 12}, {13, 4}, {12, 4}, {11, 1}})},
      {"continuation page of a simulation", Sections({{8, 1}, {9, 1}, {13, 23}, {14, 1}})},
      {"a short receipt filled up", Sections({{8, 1}, {9, 1}, {10, 3}, {12, 20}, {11, 1}})},
  };
  const double bottom = def_->page_height - def_->margin_bottom;
  for (const auto& p : kPages) {
    // Also sets cursor_mm_, which the height check below reads. The largest texts are used, so
    // that a warning about one that does not fit appears here.
    DisplayPage page = Page(p.sections, Receipt());
    for (const LayoutWarning& warning : page.warnings) ADD_FAILURE() << p.page << ": " << warning.message;
    // Asks for at least 15 mm left above the bottom margin, so a small growth of a band is noticed
    // before it pushes the footer off the page.
    EXPECT_LE(cursor_mm_, bottom - 15) << p.page << ": ends at " << cursor_mm_ << " mm";
  }
}

// The vertical extent of a run's line box.
struct Extent {
  // The y axis points down the page, so top is the smaller number of the two.
  double left, right, top, bottom;
};

// Font metrics are in units of the em and are scaled to the size of the run, whose y is the
// baseline. The descender is negative, so subtracting it moves down: at size 4 with 1000 units per
// em, an ascender of 900 and a descender of -200, the box goes from y - 3.6 to y + 0.8.
Extent ExtentOf(const GlyphRun& run) {
  const double scale = run.size / run.font->UnitsPerEm();
  return {run.x, run.x + run.width, run.y - run.font->Ascender() * scale,
          run.y - run.font->Descender() * scale};
}

// True when both axes overlap by more than 0.01, so boxes that merely touch, or differ by
// rounding, count as apart. With one ending at x = 10, another starting at 10 is clear of it and
// one starting at 9.98 is not.
bool Overlap(const Extent& a, const Extent& b) {
  const double e = 0.01;
  return a.left < b.right - e && b.left < a.right - e && a.top < b.bottom - e &&
         b.top < a.bottom - e;
}

// Every pair of runs apart; no horizontal line through a run.
void ExpectNothingOverlaps(const DisplayPage& page, const std::string& what) {
  for (size_t i = 0; i < page.runs.size(); ++i) {
    Extent a = ExtentOf(page.runs[i]);
    // Starting after i takes each pair once and never compares a run with itself.
    for (size_t j = i + 1; j < page.runs.size(); ++j) {
      EXPECT_FALSE(Overlap(a, ExtentOf(page.runs[j])))
          << what << ": \"" << page.runs[i].text << "\" and \"" << page.runs[j].text << "\"";
    }
    auto crosses = [&](double x1, double x2, double y1, double y2) {
      Extent line{std::min(x1, x2), std::max(x1, x2), std::min(y1, y2), std::max(y1, y2)};
      // The thickness of 0.02 makes up for the tolerance in Overlap. For a text from y = 10 to 14,
      // a horizontal line at 10 now counts as crossing (10 < 10.02 - 0.01), while one at 14, just
      // beneath the text, does not.
      line.right += 0.02;
      line.bottom += 0.02;
      return Overlap(a, line);
    };
    for (const LineItem& l : page.lines) {
      EXPECT_FALSE(crosses(l.x1, l.x2, l.y1, l.y2)) << what << ": a line crosses \"" << page.runs[i].text << "\"";
    }
    for (const BoxItem& b : page.boxes) {
      // Tests the four edges and not the area, because text inside a box is what the layout wants.
      // The order is top, bottom, left, right.
      EXPECT_FALSE(crosses(b.x, b.x + b.w, b.y, b.y) || crosses(b.x, b.x + b.w, b.y + b.h, b.y + b.h) ||
                   crosses(b.x, b.x, b.y, b.y + b.h) || crosses(b.x + b.w, b.x + b.w, b.y, b.y + b.h))
          << what << ": a box edge crosses \"" << page.runs[i].text << "\"";
    }
  }
}

TEST_F(DefaultLayoutTest, ARealisticReceiptHasNothingCutAndNothingOverlapping) {
  // The counted lines add up to 1 + 1 + 10 + 5 + 6 = 23, with every kind of band on one page.
  const std::vector<int> receipt =
      Sections({{8, 1}, {14, 1}, {15, 1}, {9, 1}, {10, 10}, {13, 5}, {12, 6}, {11, 1}});
  BandValues values = Receipt();
  DisplayPage page = Page(receipt, values);
  // Warnings tell of text that does not fit; the overlap check after this compares only the runs
  // that were laid out, so both are needed.
  for (const LayoutWarning& warning : page.warnings) ADD_FAILURE() << warning.message;
  ExpectNothingOverlaps(page, "receipt");

  // A continued page (the note on, the declaration off) and a simulation
  // (the mark in place of the declaration).
  values.objects["Etiqueta38"] = {true, "Continua na próxima página..."};
  values.objects["Memorando1"] = {false, kDeclaration};
  for (const char* total : {"TotProventos", "TotDesconto", "TotLiquido"}) {
    values.objects[total] = {true, "********"};
  }
  ExpectNothingOverlaps(Page(receipt, values), "continued page");
  // The note stays on and the declaration off from the page before, so the mark is tried together
  // with the continuation note.
  values.objects["etqSimulacao"] = {true, "SIMULAÇÃO - SEM VALOR DE RECIBO"};
  DisplayPage simulation = Page(receipt, values);
  EXPECT_TRUE(simulation.warnings.empty());
  ExpectNothingOverlaps(simulation, "simulation");
}

// Renders a receipt of the default layout to PDF, PNG and JSON in the build
// folder (render-preview/), where a person can look at it.
TEST_F(DefaultLayoutTest, RendersAReceiptAPersonCanSign) {
  namespace fs = std::filesystem;
  // In the build tree, so the source tree stays untouched. Each run writes the same names again.
  const fs::path out = fs::path(NRW_BINARY_DIR) / "render-preview";
  fs::create_directories(out);
  BandValues v = Receipt();
  v.fields["NomeEmpresa"] = "Metalúrgica Vale do Paraíba S.A.";
  v.fields["NomeFunc"] = "José Antônio Gonçalves";
  v.fields["CodigoFuncContr"] = "123";
  v.vars["pAssFunc"] = "José Antônio Gonçalves";
  v.vars["pDiasFerias"] = "Dias Férias";
  v.vars["pDiasFaltas"] = "0";
  v.vars["pSalarioBase"] = "3.250,00";
  v.vars["R0"] = "Banco: 341 Agência: 1234-5 Conta: 98765-0";
  v.objects["TotProventos"] = {true, "4.333,33"};
  v.objects["TotDesconto"] = {true, "612,48"};
  // The figures agree with the lines below: earnings 2.166,67 + 722,22 + 1.083,33 + 361,11 =
  // 4.333,33, deductions 260,00 + 202,48 + 150,00 = 612,48, and the difference is 3.720,85. Change
  // them together, and the declaration, which states the net amount in figures and words.
  v.objects["TotLiquido"] = {true, "3.720,85"};
  v.objects["EtqNomeCidade"] = {true, "São José dos Campos"};
  v.objects["EtqDataPgto"] = {true, ", 28 de junho de 2024"};
  v.objects["Memorando1"] = {
      true,
      "Recebi da empresa Metalúrgica Vale do Paraíba S.A., a importância líquida de R$ "
      "3.720,85, (três mil, setecentos e vinte reais e oitenta e cinco centavos), "
      "correspondente ao pagamento líquido da parcela 001/002 das Férias, acima detalhada, "
      "gozadas de acordo com a descrição acima e correspondente aviso de férias. Para clareza "
      "e documento, firmo o presente recibo dando plena e geral quitação desta parcela."};

  // Hands each band to all three outputs, so the PDF, the images and the JSON come from the same
  // calls. It owns the sinks added to it: the reference pdf is good only as long as sink lives.
  auto sink = std::make_unique<MultiSink>(def_);
  auto& pdf = static_cast<PdfSink&>(
      sink->Add(std::make_unique<PdfSink>((out / "recibo.pdf").string(), def_)));
  sink->Add(std::make_unique<PngSink>(out.string(), nullptr, 150));
  sink->Add(std::make_unique<PagesJsonSink>((out / "recibo.jsonl").string()));

  struct Line {
    const char* code;
    const char* description;
    const char* reference;
    const char* value;
    // Chooses the column of the value: Proventos when true, Desconto when false.
    bool earning;
  };
  static const Line kLines[] = {
      {"1001", "Férias gozadas", "20,00", "2.166,67", true},
      {"1002", "1/3 constitucional sobre férias", "", "722,22", true},
      {"1003", "Abono pecuniário", "10,00", "1.083,33", true},
      {"1004", "1/3 sobre abono pecuniário", "", "361,11", true},
      {"3001", "INSS sobre férias", "9,00", "260,00", false},
      {"3002", "IRRF sobre férias", "7,50", "202,48", false},
      {"3050", "Pensão alimentícia", "", "", false},
  };
  // Builds the band from v as it stands at the call, so values must be set before it and later
  // changes do not touch bands already sent.
  auto band = [&](int section) { sink->OnSection(MakeBand(*def_, section, v)); };
  band(8);
  band(9);
  for (const Line& line : kLines) {
    v.vars["RCodigoEvento"] = line.code;
    v.vars["RDescrEvento"] = line.description;
    v.vars["RReferEvento"] = line.reference;
    v.vars["RValorEvento"] = line.value;
    // Both columns show RValorEvento, so exactly one of the two objects must be on, or the amount
    // would be printed twice.
    v.objects["Proventos"] = {line.earning, ""};
    v.objects["Desconto"] = {!line.earning, ""};
    band(10);
  }
  // Sections 13 and 11 both print R0: here it is the dependant of the alimony, whose amount of
  // 150,00 stands in this line and not in that of event 3050.
  v.vars["R0"] = "1 - Ana Beatriz Gonçalves";
  v.vars["R1"] = "30,00%";
  v.vars["R2"] = "";
  v.vars["R3"] = "150,00";
  band(13);
  // Seven events and the line of section 13 make 8; i from 8 to 22 adds 15 empty lines, 23 in all.
  for (int i = 8; i < 23; ++i) band(12);
  // Puts the bank details back before section 11 prints R0; otherwise the footer would show the
  // dependant's name.
  v.vars["R0"] = "Banco: 341 Agência: 1234-5 Conta: 98765-0";
  band(11);
  sink->OnEndPage(1);

  // Page 2: a page that continues (declaration off, totals masked); page 3:
  // a simulation with the disregarded days, as the place and date are left
  // to be written by hand.
  v.objects["Etiqueta38"] = {true, "Continua na próxima página..."};
  // Switches the declaration off and keeps its text.
  v.objects["Memorando1"].enabled = false;
  for (const char* total : {"TotProventos", "TotDesconto", "TotLiquido"}) {
    v.objects[total] = {true, "********"};
  }
  band(8);
  band(9);
  // The variables still hold the last event, so all 23 lines repeat it. They serve to fill the
  // page.
  for (int i = 0; i < 23; ++i) band(10);
  band(11);
  sink->OnEndPage(2);
  // The note must go off again, as v carries over from page 2. The masked totals and the missing
  // declaration are kept for the simulation.
  v.objects["Etiqueta38"].enabled = false;
  v.objects["etqSimulacao"] = {true, "SIMULAÇÃO - SEM VALOR DE RECIBO"};
  v.objects["EtqNomeCidade"] = {true, "____________________________"};
  v.objects["EtqDataPgto"] = {true, " ,____/____/_______. "};
  band(8);
  band(14);
  band(15);
  band(9);
  // Five event lines and sixteen empty ones; with the bands 14 and 15 before them, 23 counted
  // lines.
  for (int i = 0; i < 21; ++i) band(i < 5 ? 10 : 12);
  band(11);
  sink->OnEndPage(3);
  // Covers all three pages, as it is asked after the last of them has ended.
  EXPECT_TRUE(sink->Layout().Warnings().empty());
  // The files are finished by this call, so everything that opens them has to come after it.
  sink->Commit();

  const std::string pdf_path = (out / "recibo.pdf").string();
  EXPECT_EQ(pdf.PageCount(), 3);
  // The sink's own count above and the count read from the file must agree.
  EXPECT_EQ(testing::PdfPageCount(pdf_path), 3);
  testing::CommandResult check = testing::QpdfCheck(pdf_path);
  EXPECT_EQ(check.status, 0) << check.output;
  std::string text = testing::PdfText(pdf_path);
  // Most of these were set by the test, but "Assinatura do empregado" stands in the layout alone.
  // Of the declaration only the first words are sought, because wrapping can break a longer
  // phrase.
  for (const char* expected : {"RECIBO DE FÉRIAS", "Metalúrgica Vale do Paraíba S.A.",
                               "Recebi da empresa", "Agência: 1234-5", "São José dos Campos",
                               "3.720,85", "Pensão alimentícia", "Assinatura do empregado"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // The page number matters: the note was on for page 2 alone, as the mark was for page 3.
  EXPECT_NE(testing::PdfText(pdf_path, 2).find("Continua na próxima página..."), std::string::npos);
  EXPECT_NE(testing::PdfText(pdf_path, 3).find("SIMULAÇÃO - SEM VALOR DE RECIBO"), std::string::npos);
  testing::CairoPng::Image png = testing::CairoPng::Read((out / "page-0001.png").string());
  EXPECT_EQ(png.status, 0);
  // 210 mm at 150 dots per inch is 210 / 25.4 * 150 = 1240.2 pixels, and 297 mm is 1753.9, rounded
  // to 1754.
  EXPECT_EQ(png.width, 1240);
  EXPECT_EQ(png.height, 1754);
}

}  // namespace
}  // namespace nrw::render

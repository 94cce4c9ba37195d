// Health-plan breakdown: under a health-plan event, block lines (section 13)
// by operator (option 2), by holder and dependants (3), or by beneficiary
// under a heading per operator (4). The grouping object walks the range of
// the health-plan cursor that belongs to the event and calls back at group
// starts and ends; it exists only while the block runs.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "nrw/format_settings.h"
#include "report/recibo_ferias.h"

namespace recibo {
namespace {

constexpr const char* kIndicePlanoSaude =
    "CODIGOEMPRESA;CodigoFuncContr;TIPODESPESA;DataInicialFerias;DataFinalFerias;CODIGOOUTEMP";

enum OpcaoPlanoSaude : uint8_t { kPorOperadora = 2, kPorTitularDependente = 3, kPorBeneficiario = 4 };

// Expense type ("TIPODESPESA") of a health-plan structure code "97.09.NN":
// 01-12 cycle through the types 1, 2, 3; 13 and 14 have types of their own.
int TipoDespesa(const std::string& codigo) {
  const int n = std::stoi(codigo.substr(codigo.size() - 2));
  if (n == 13) return 4;
  if (n == 14) return 5;
  return (n - 1) % 3 + 1;
}

// The end of a health-plan block: the cursor's range cancelled and the
// grouping object freed. Encerrar does it at the block's end, where a
// failure of the cancel is reported; a block that ends with an exception is
// cleaned up here, that exception going on.
class FimDoBloco {
 public:
  FimDoBloco(nrw::TDataSet* cursor, std::unique_ptr<nrw::TnQuebra>& quebra)
      : cursor_(cursor), quebra_(quebra) {}
  FimDoBloco(const FimDoBloco&) = delete;
  FimDoBloco& operator=(const FimDoBloco&) = delete;
  ~FimDoBloco() {
    if (!aberto_) return;
    try {
      nrw::CDS(cursor_).CancelRange();
    } catch (...) {
      // The exception that ended the block is the one reported.
    }
    quebra_.reset();
  }
  void Encerrar() {
    aberto_ = false;
    struct Liberar {
      std::unique_ptr<nrw::TnQuebra>& quebra;
      ~Liberar() { quebra.reset(); }
    } liberar{quebra_};
    nrw::CDS(cursor_).CancelRange();
  }

 private:
  nrw::TDataSet* cursor_;
  std::unique_ptr<nrw::TnQuebra>& quebra_;
  bool aberto_ = true;
};

}  // namespace

void TnzylORReciboFerias::ImprimirPlanoSaude() {
  nrw::TDataSet& ds = *DataSet();
  const std::string codigo = ds.Fields(FColunas.ixCodigoEstrut).AsString();
  if (!EventoPlanoSaude(codigo) || !(FEvento.FProventos || FEvento.FDescontos)) return;

  LimparLinhaBloco();
  CarregarPlanoSaude();
  FimDoBloco fim(FObjetos.FcurPlanoSaude.Get(), FObjetos.FQuebraPlanoSaude);
  ConfigurarQuebraPlanoSaude();

  const nrw::VariantArray chave{ds.Fields(FColunas.ixCodigoEmpresa).AsInteger(),
                                ds.Fields(FColunas.ixCodigoFuncContr).AsInteger(),
                                TipoDespesa(codigo),
                                ds.Fields(FColunas.ixDataInicialFerias).AsDateTime(),
                                ds.Fields(FColunas.ixDataFinalFerias).AsDateTime()};
  nrw::CDS(FObjetos.FcurPlanoSaude.Get()).SetRange(chave, chave);
  while (!FObjetos.FcurPlanoSaude->Eof()) {
    FObjetos.FQuebraPlanoSaude->IniciarBloco();
    FObjetos.FQuebraPlanoSaude->FinalizarBloco();
    FObjetos.FcurPlanoSaude->Next();
  }
  fim.Encerrar();
}

void TnzylORReciboFerias::ConfigurarQuebraPlanoSaude() {
  FObjetos.FQuebraPlanoSaude = std::make_unique<nrw::TnQuebra>();
  nrw::TnQuebra& quebra = *FObjetos.FQuebraPlanoSaude;
  quebra.OnInicioQuebra = [this](const std::string& texto) { InicioQuebraPlanoSaude(texto); };
  quebra.OnFimQuebra = [this](const nrw::TnDoubleArray& totais, const std::string&) {
    FimQuebraPlanoSaude(totais);
  };

  // The six-column index is set anew on every run, so the seventh column of
  // options 3 and 4 never piles up from one event to the next.
  nrw::TnClientDataSet& cds = nrw::CDS(FObjetos.FcurPlanoSaude.Get());
  nrw::TDataSet& cursor = *FObjetos.FcurPlanoSaude;
  cds.SetIndexFieldNames(kIndicePlanoSaude);
  quebra.AddTotalizador(cursor.FieldByName("Valor"));

  if (FOpcoes.FPlanoSaude == kPorOperadora || FOpcoes.FPlanoSaude == kPorTitularDependente ||
      FOpcoes.FPlanoSaude == kPorBeneficiario)
    quebra.AddQuebra("Operadora", cursor.FieldByName("CODIGOOUTEMP"),
                     [this] { return TextoOperadora(); }, nullptr, 0, false);
  if (FOpcoes.FPlanoSaude == kPorTitularDependente) {
    quebra.AddQuebra("Titular/Dependente", cursor.FieldByName("TipoBeneficiario"),
                     [this] { return TextoTitularDependente(); }, nullptr, 0, false);
    cds.SetIndexFieldNames(cds.GetIndexFieldNames() + ";TipoBeneficiario");
  } else if (FOpcoes.FPlanoSaude == kPorBeneficiario) {
    quebra.AddQuebra("Beneficiários", cursor.FieldByName("SEQ"),
                     [this] { return TextoBeneficiario(); }, nullptr, 0, false);
    cds.SetIndexFieldNames(cds.GetIndexFieldNames() + ";SEQ");
  }
  quebra.SetFieldQuebraPagina(cursor.FieldByName("CODIGOOUTEMP"));
}

void TnzylORReciboFerias::LimparLinhaBloco() {
  RepParam("R0", "");
  RepParam("R1", "");
  RepParam("R2", "");
  RepParam("R3", "");
}

// An operator starts: under option 4, a heading line with its name alone.
void TnzylORReciboFerias::InicioQuebraPlanoSaude(const std::string& texto) {
  if (FOpcoes.FPlanoSaude != kPorBeneficiario || FObjetos.FQuebraPlanoSaude->NivelAtual() != 0)
    return;
  LimparLinhaBloco();
  ContarLinhaBloco();
  RepParam("R0", texto);
  RepPrintSection(13);
}

void TnzylORReciboFerias::FimQuebraPlanoSaude(const nrw::TnDoubleArray& totais) {
  const int nivel = FObjetos.FQuebraPlanoSaude->NivelAtual();
  if (FOpcoes.FPlanoSaude == kPorOperadora && nivel == 0)
    ImprimirLinhaPlanoSaude(TextoOperadora(), "", totais);
  else if (FOpcoes.FPlanoSaude == kPorTitularDependente && nivel == 1)
    ImprimirLinhaPlanoSaude(TextoTitularDependente(), "", totais);
  else if (FOpcoes.FPlanoSaude == kPorBeneficiario && nivel == 1)
    ImprimirLinhaPlanoSaude(TextoBeneficiario(), "  ", totais);
}

void TnzylORReciboFerias::ImprimirLinhaPlanoSaude(const std::string& texto,
                                                  const std::string& prefixo,
                                                  const nrw::TnDoubleArray& totais) {
  LimparLinhaBloco();
  RepParam("R1", FObjetos.FcurPlanoSaude->FieldByName("DiasFerias").AsString() + " Dias");
  RepParam(FEvento.FProventos ? "R2" : "R3", nrw::FormatFloat(kFormatoValor, totais.at(0)));
  ContarLinhaBloco();
  RepParam("R0", prefixo + texto);
  RepPrintSection(13);
}

std::string TnzylORReciboFerias::TextoOperadora() {
  return FObjetos.FcurPlanoSaude->FieldByName("NomeOutEmp").AsString();
}

std::string TnzylORReciboFerias::TextoTitularDependente() {
  const bool titular = FObjetos.FcurPlanoSaude->FieldByName("TipoBeneficiario").AsInteger() == 1;
  return (titular ? "Titular / " : "Dependentes / ") +
         FObjetos.FcurPlanoSaude->FieldByName("NomeOutEmp").AsString();
}

std::string TnzylORReciboFerias::TextoBeneficiario() {
  return FObjetos.FcurPlanoSaude->FieldByName("Seq").AsString() + " " +
         FObjetos.FcurPlanoSaude->FieldByName("NomeBenef").AsString();
}

}  // namespace recibo

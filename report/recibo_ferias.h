// TnzylORReciboFerias: the vacation-pay receipt of vacations paid in
// installments. One receipt per installment, printed band by band on the
// host's report object.
//
// The instance owns MascEvento for its whole life; the cursors, the
// hours-to-days converter and the grouping object (FObjetos) live within one
// run of ImprimirInterno. Every printing step is a method without arguments
// that reads the report state and the current row of the main data set; each
// step lives in the source named after what it prints. The state is kept in
// small groups (options, column map, page count, record loop, event, totals,
// header, footer texts), each changed by one owner.
#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "nrw/base_dll.h"
#include "nrw/data_services.h"
#include "nrw/payroll.h"
#include "nrw/quebra.h"
#include "nrw/utils.h"

namespace recibo {

enum TnNaoSim : uint8_t { tNao = 0, tSim = 1 };
enum TnLocalDataPagamento : uint8_t { ldpNao = 0, ldpAmbas = 1, ldpLocal = 2 };

// The contract type of interns: their days off are a recess, not vacation.
inline constexpr int kTipoContratoEstagiario = 5;
// The mask of a day count ("15,00") and the format of an amount in a block
// line or the declaration ("1.234,56").
inline constexpr const char* kMascaraDias = "TR(4,2);AR;ED;FSM,JD;MP(9Z,ZZ)";
inline constexpr const char* kFormatoValor = "#,##0.00";

// The texts last made from N keys, the oldest made first to go: a print
// shows the same few amounts and day counts on receipt after receipt.
template <class Chave, size_t N, class Igual = std::equal_to<Chave>>
class TUltimosTextos {
 public:
  // The text of chave, made by fazer(chave) when it is not kept.
  template <class Fazer>
  const std::string& Texto(const Chave& chave, Fazer&& fazer) {
    for (const Item& i : itens_) {
      if (i.feito && Igual()(i.chave, chave)) return i.texto;
    }
    Item& i = itens_[proximo_];
    proximo_ = (proximo_ + 1) % N;
    i.feito = false;  // (what fazer raises leaves it unmade)
    i.texto = fazer(chave);
    i.chave = chave;
    i.feito = true;
    return i.texto;
  }

 private:
  struct Item {
    Chave chave{};
    std::string texto;
    bool feito = false;
  };
  Item itens_[N];
  size_t proximo_ = 0;
};

// The same amount to the bit (0 and -0 are two amounts: they may print
// apart).
struct TMesmoValor {
  bool operator()(double a, double b) const {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
  }
};

class TnzylORReciboFerias : public nrw::TnrwBaseDll {
 public:
  explicit TnzylORReciboFerias(nrw::TnrwReport* report);
  ~TnzylORReciboFerias() override;

  static std::string Versao();

  void ImprimirInterno() override;
  void DoParamChange(nrw::TObject* sender, nrw::TnpqParamItem* param) override;
  void DoParamEnter(nrw::TObject* sender, nrw::TnpqParamItem* param) override;
  void DoParamExit(nrw::TObject* sender, nrw::TnpqParamItem* param) override;

 private:
  // options.cpp
  void LerParametros();
  // required_values.cpp
  void VerificarValoresObrigatorios();
  // driver.cpp
  void ImprimirRegistros();
  // One row of the main data set: the header when a receipt starts, the
  // event's line and blocks, or the totals, then the footer texts.
  void ImprimirLinha();
  // "Receipt of company C, contract F, installment S" of the current row.
  std::string ReciboAtual();
  void FinalizarRecibo();
  // lookups.cpp
  void CarregarPensaoJudicial();
  void CarregarPlanoSaude();
  // The companies of the run (calculation group and "pCodigoEmpresa").
  std::string ListaEmpresas();
  // header.cpp
  void ImprimirCabecalho();
  void IniciarDias();
  std::string TextoSalarioBase(double valor);
  void PeriodoAbono();
  std::string TextoDias(int ix);
  // entitlement.cpp
  void CalcularDiasDireito(double& dias_direito, int& faltas);
  void CalcularSaldoDias(double dias_direito);
  void CarregarSalarioBase();
  nrw::VariantArray ParametrosSalarioBase();
  static long double ArredondarDecimais(long double valor, int casas, int modo);
  void AbrirOuAtualizar(nrw::SqlCursor& cursor, const std::string& statement,
                        const nrw::VariantArray& valores, bool flag1);
  // event_line.cpp
  void ImprimirEvento();
  bool EventoPensaoJudicial(const std::string& codigo) const;
  bool EventoPlanoSaude(const std::string& codigo) const;
  // alimony.cpp
  void ImprimirPensaoJudicial();
  std::string TextoBeneficiarioPensao();
  // health_plan.cpp
  void ImprimirPlanoSaude();
  void ConfigurarQuebraPlanoSaude();
  void LimparLinhaBloco();
  void InicioQuebraPlanoSaude(const std::string& texto);
  void FimQuebraPlanoSaude(const nrw::TnDoubleArray& totais);
  void ImprimirLinhaPlanoSaude(const std::string& texto,
                               const std::string& prefixo,
                               const nrw::TnDoubleArray& totais);
  std::string TextoOperadora();
  std::string TextoTitularDependente();
  std::string TextoBeneficiario();
  // footer.cpp
  void CapturarTotais();
  void AtualizarRodape();
  // The declaration of the current row; extenso: the net amount in words.
  std::string TextoDeclaracao(const std::string& extenso);
  void NovaPagina();
  std::string TextoValor(double valor);
  // The net amount in words, in lower case.
  std::string Extenso(double valor);
  // Sets the place of payment's caption when it changed.
  void PublicarCidade(std::string cidade);
  // The simulation label or the declaration, and no continuation note: the
  // switches of every event row and of every footer refresh.
  void AlternarSimulacao();
  // disregarded_days.cpp
  void ImprimirDiasDesconsiderar();

  // The line about to print counted against the page (conta false: the page
  // only checked); a line that does not fit breaks the page (NovaPagina)
  // and becomes line 1 of the next one.
  void ContarLinha(bool conta = true);
  // Counts a block line. "R0" is both the block line's text and the footer's
  // bank-data text: when the line opens a new page, the footer of the full
  // page gets the bank-data text (empty with bank data off), never the
  // line's; the caller then sets the line's own text and prints it.
  void ContarLinhaBloco();

  // The report's state, in the groups of its data model. Each group is
  // changed by the step that owns it or through its own methods only.

  // The options of the request: read by LerParametros (the bank-data option
  // and the run's companies by ImprimirInterno) before the record loop,
  // only read after it.
  struct TOpcoes {
    TnNaoSim FImprimeAbono = tNao;
    uint8_t FPlanoSaude = 0;
    uint8_t FTipoSalarioBase = 0;
    TnNaoSim FDemonstraDiasDesconsiderar = tNao;
    TnLocalDataPagamento FListaLocalDataPagamento = ldpNao;
    std::string FDataInicialX;
    std::string FDataFinalFeriasX;
    std::string FDataInicialFeriasX;
    int FpQuantCopia = 0;
    TnNaoSim FControlePensaoJudicial = tNao;
    bool FExibirRefDias = false;
    std::string FMascFloat;
    TnNaoSim FDadosBancarios = tNao;
    std::string FEmpresas;  // ListaEmpresas of the run
  };

  // Positions of the main data set's columns, located by name once per
  // print; the printing steps read every row through them.
  struct TColunas {
    int ixTipoSalario = -1;
    int ixCodigoSind = -1;
    int ixFolhaHoraDia = -1;
    int ixDataAbono = -1;
    int ixDiasFerias = -1;
    int ixDiasAbono = -1;
    int ixDataInicialFerias = -1;
    int ixDataFinalFerias = -1;
    int ixGrupo = -1;
    int ixCodigoEmpresa = -1;
    int ixCodigoFuncContr = -1;
    int ixDataInicial = -1;
    int ixCodigoEvento = -1;
    int ixTipoEvento = -1;
    int ixCodigoProced = -1;
    int ixTipoQuebraCaixa = -1;
    int ixCODIGOTIPOCONTR = -1;
    int ixCodigoEstrut = -1;
    int ixReferEvento_1 = -1;
    int ixReferEvento = -1;
    int ixHoraCent = -1;
    int ixValorEvento = -1;
    int ixNomeFunc = -1;
    int ixDiasFaltas = -1;
    int ixSeqReciboFerias = -1;
    int ixClassifOrgan = -1;
    int ixDataFinal = -1;
    // Columns read by name on every row, located once; -1 when missing (the
    // read then raises the data set's error, as a read by name does).
    int ixNomeEmpresa = -1;
    int ixTotalRegistro = -1;
    int ixDescrEvento = -1;
    int ixNomemunic = -1;
    int ixDataPgto = -1;

    // Locates every column: a missing mandatory one raises the data set's
    // error. False when an optional column ("FolhaHoraDia", "TipoSalario")
    // is missing; its position stays -1.
    bool Localizar(nrw::TDataSet& ds);
    // The column at ix, or by name when it was not found (raising the data
    // set's error).
    static nrw::TField& Campo(nrw::TDataSet& ds, int ix, const char* nome) {
      return ix >= 0 ? ds.Fields(ix) : ds.FieldByName(nome);
    }
  };

  // The counted lines of the current page against its capacity. FCount
  // changes here only: a receipt header starts the count, the
  // disregarded-days list adds its lines, and every other line is counted
  // and checked by Contar.
  class TPagina {
   public:
    void FixarCapacidade(int nitens) { FNItens = nitens; }
    void Zerar() { FCount = 0; }
    // A line of the disregarded-days list, on the header's page: counted,
    // never a page break.
    void Acrescentar() { ++FCount; }
    // Counts the line about to print (conta false: only checks the page).
    // True when it does not fit: the line is then line 1 of the next page,
    // and the caller breaks the page before printing it.
    bool Contar(bool conta) {
      if (conta) ++FCount;
      if (FCount <= FNItens) return false;
      FCount = 1;
      return true;
    }
    // The empty lines that fill the page up to its capacity. Wide: a
    // capacity of INT_MAX must not wrap.
    int64_t LinhasLivres() const {
      return FCount < FNItens ? int64_t{FNItens} - FCount : 0;
    }

   private:
    int FCount = 0;
    int FNItens = 0;
  };

  // The record loop: where it stands in the main data set and in the copies
  // of the current receipt. The driver owns it; the footer counts each row
  // processed through ContarRegistro.
  struct TLaco {
    bool FNeof = false;
    int FRecAtual = 0;  // rows processed, copies included: the progress
    int FTotalRec = 0;
    int FRegistro = 0;
    int FCountCopia = 0;
    std::string FNomeFunc;  // of the last row processed
    // "pAssFunc" as last set (set again only when the name changes).
    std::string FAssFunc;
    bool FAssFuncFeito = false;

    void Zerar() {
      FRecAtual = 0;
      FRegistro = 0;
      FCountCopia = 0;
      FAssFuncFeito = false;
    }
    // The progress count saturates as its total does: no wrap on absurd runs.
    void ContarRegistro(std::string nome_func) {
      if (FRecAtual < INT_MAX) ++FRecAtual;
      FNomeFunc = std::move(nome_func);
    }
  };

  // The event of the current row: its code and class set by the record
  // loop, its reference text made by the event line.
  struct TEvento {
    int FTipoEvento = 0;
    int FCodigoEvento = 0;
    bool FProventos = false;
    bool FDescontos = false;
    std::string FVarSOU;

    // A total row (5000 and above): no event line, its amount a total.
    bool Total() const { return FCodigoEvento >= 5000; }
    void Classificar(int tipo_evento) {
      FTipoEvento = tipo_evento;
      FProventos = tipo_evento == 1 || tipo_evento == 2 || tipo_evento == 5;
      FDescontos = tipo_evento == 3 || tipo_evento == 6;
    }
  };

  // The receipt's totals, taken from its total rows by Capturar.
  struct TTotais {
    double FTotProventos1 = 0;
    double FTotProventos2 = 0;
    double FTotDesconto = 0;
    double FTotLiquido = 0;
    bool FTemDesconto = false;  // the deductions total has been met

    // The total row of event code codigo: the four totals take its amount
    // (read only for them); other codes are left alone.
    void Capturar(int codigo, nrw::TField& valor);
    // The amounts at a receipt's end, after its footer.
    void Zerar() { FTotProventos1 = FTotProventos2 = FTotDesconto = FTotLiquido = 0; }
    double Proventos() const { return FTotProventos1 + FTotProventos2; }
    double Desconto() const { return FTemDesconto ? FTotDesconto : 0.0; }
  };

  // The receipt header: the key of the receipt being printed, whether the
  // next new receipt (or copy) prints a header, and the values the header
  // works out. Changed by the header's steps; the record loop re-arms it.
  struct TCabecalho {
    std::string FGrupo;
    bool FImprimeCabelhado = false;
    double FSalarioBase = 0;
    double FDiasAbono = 0;
    // The last day counts TextoDias masked, by the text read.
    TUltimosTextos<std::string, 4> FDias;

    // The start of a print: no receipt yet, a header at the first row.
    void Iniciar() {
      FGrupo.clear();
      FImprimeCabelhado = true;
    }
    // The row of receipt key grupo starts a receipt or a copy of one.
    bool Inicia(const std::string& grupo) const {
      return FImprimeCabelhado && grupo != FGrupo;
    }
    void Impresso(std::string grupo) {
      FGrupo = std::move(grupo);
      FImprimeCabelhado = false;
    }
    // After a receipt copy: a header at the next new receipt, and with
    // outra_copia at the next row, the same receipt's first again.
    void Rearmar(bool outra_copia) {
      if (outra_copia) FGrupo.clear();
      FImprimeCabelhado = true;
    }
  };

  // What one print creates: the lookup cursors (null until opened), the
  // hours-to-days converter of the record loop and the grouping object of a
  // health-plan block. Liberar frees them however the print ends.
  struct TObjetosImpressao {
    nrw::SqlCursor cConvencao;
    nrw::SqlCursor cDiasPagos;
    nrw::SqlCursor cTipoContrato;
    nrw::SqlCursor FCurSalarioBase;
    nrw::SqlCursor FCurFuncSalario;
    nrw::SqlCursor FcurPlanoSaude;
    nrw::SqlCursor FcurPensaoJudicial;
    std::unique_ptr<nrw::TnHorasParaDia> FHorasParaDia;
    std::unique_ptr<nrw::TnQuebra> FQuebraPlanoSaude;

    void Liberar() {
      FCurSalarioBase.Reset();
      FCurFuncSalario.Reset();
      FcurPlanoSaude.Reset();
      FcurPensaoJudicial.Reset();
      cConvencao.Reset();
      cDiasPagos.Reset();
      cTipoContrato.Reset();
      FHorasParaDia.reset();
      FQuebraPlanoSaude.reset();
    }
  };

  // The footer's texts as last made, with what they were made from: the
  // footer is refreshed on every row, and what it shows changes only at a
  // receipt's total rows and from receipt to receipt. AtualizarRodape owns
  // it; part of this print only.
  struct TRodape {
    struct Entradas {
      double proventos = 0, desconto = 0, liquido = 0;
      std::string empresa, parcela, total_parcelas;
      bool operator==(const Entradas&) const = default;
    };
    bool feitos = false;
    Entradas entradas;
    std::string txt_proventos, txt_desconto, txt_liquido, extenso, declaracao;
    bool tem_data_pgto = false;
    nrw::TDateTime data_pgto;
    std::string txt_data_pgto;
    // The texts above stand in the captions and parameters they fill: they
    // are set again only when they change, or after a full page masked them.
    bool publicado = false;
    // The place and date of payment as last set (local_publicado: set once).
    bool local_publicado = false;
    std::string cidade;
    // The switches AlternarSimulacao sets stand as it sets them (until a
    // full page changes them).
    bool simulacao_alternada = false;
    // The last amounts formatted by TextoValor (the totals go back to zero
    // at every receipt, so the same few amounts come again and again) and
    // the last net amounts in words (zero and the receipt's).
    TUltimosTextos<double, 8, TMesmoValor> valores;
    TUltimosTextos<double, 2, TMesmoValor> extensos;
  };

  // The switches of the event line (Referencia, Proventos, Desconto) as
  // last set: -1 not yet set in this print. Set again only when they change.
  struct TChavesEvento {
    int8_t referencia = -1, proventos = -1, desconto = -1;
  };

  TOpcoes FOpcoes;
  TColunas FColunas;
  TPagina FPagina;
  TLaco FLaco;
  TEvento FEvento;
  TTotais FTotais;
  TCabecalho FCabecalho;
  TObjetosImpressao FObjetos;
  TRodape FRodape;
  TChavesEvento FChavesEvento;
  std::unique_ptr<nrw::TzylOMascEvento> MascEvento;
};

}  // namespace recibo

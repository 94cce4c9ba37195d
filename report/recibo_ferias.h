// TnzylORReciboFerias: the vacation-pay receipt of vacations paid in
// installments. One receipt per installment, printed band by band on the
// host's report object.
//
// The instance owns MascEvento for its whole life; the cursors, the
// hours-to-days converter and the grouping object live within one run of
// ImprimirInterno. Every printing step is a method without arguments that
// reads the report state and the current row of the main data set; each
// step lives in the source named after what it prints.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
  // The simulation label or the declaration, and no continuation note: the
  // switches of every event row and of every footer refresh.
  void AlternarSimulacao();
  // disregarded_days.cpp
  void ImprimirDiasDesconsiderar();

  // Counts one line against the page; opens a new page when it overflows.
  void ContarLinha();
  // Counts a block line. "R0" is both the block line's text and the footer's
  // bank-data text: when the line opens a new page, the footer of the full
  // page gets the bank-data text (empty with bank data off), never the
  // line's; the caller then sets the line's own text and prints it.
  void ContarLinhaBloco();

  // Fields, in the order of the report's data model.
  bool FNeof = false;
  bool FProventos = false;
  bool FDescontos = false;
  TnNaoSim FImprimeAbono = tNao;
  uint8_t FPlanoSaude = 0;
  uint8_t FTipoSalarioBase = 0;
  TnNaoSim FDemonstraDiasDesconsiderar = tNao;
  TnLocalDataPagamento FListaLocalDataPagamento = ldpNao;
  bool FImprimeCabelhado = false;
  std::string FDataInicialX;
  std::string FDataFinalFeriasX;
  std::string FDataInicialFeriasX;
  int FRecAtual = 0;
  int FTotalRec = 0;
  int FTipoEvento = 0;
  int FCodigoEvento = 0;
  int FRegistro = 0;
  int FCountCopia = 0;
  int FpQuantCopia = 0;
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
  int FCount = 0;
  int FNItens = 0;
  int ixClassifOrgan = -1;
  int ixDataFinal = -1;
  double FTotProventos1 = 0;
  double FTotProventos2 = 0;
  double FTotDesconto = 0;
  double FTotLiquido = 0;
  double FSalarioBase = 0;
  TnNaoSim FControlePensaoJudicial = tNao;
  bool FTemDesconto = false;
  bool FExibirRefDias = false;
  std::string FMascFloat;
  // The footer's texts as last made, with what they were made from: the
  // footer is refreshed on every row, and its amounts change only from
  // receipt to receipt. Part of this print only.
  struct TextosRodape {
    bool feitos = false;
    double proventos = 0, desconto = 0, liquido = 0;
    std::string empresa, parcela, total_parcelas;
    nrw::TDateTime data_pgto;
    bool tem_data_pgto = false;
    std::string txt_proventos, txt_desconto, txt_liquido, extenso, declaracao, txt_data_pgto;
  };
  TextosRodape FRodape;
  std::string FGrupo;
  std::string FVarSOU;
  std::string FNomeFunc;
  double FDiasAbono = 0;
  nrw::SqlCursor cConvencao;
  nrw::SqlCursor cDiasPagos;
  nrw::SqlCursor cTipoContrato;
  nrw::SqlCursor FCurSalarioBase;
  nrw::SqlCursor FCurFuncSalario;
  nrw::SqlCursor FcurPlanoSaude;
  nrw::SqlCursor FcurPensaoJudicial;
  std::string FEmpresas;  // ListaEmpresas of the run
  TnNaoSim FDadosBancarios = tNao;
  std::unique_ptr<nrw::TnHorasParaDia> FHorasParaDia;
  std::unique_ptr<nrw::TzylOMascEvento> MascEvento;
  std::unique_ptr<nrw::TnQuebra> FQuebraPlanoSaude;
};

}  // namespace recibo

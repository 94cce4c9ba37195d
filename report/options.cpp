// LerParametros: the options of a print request, the reset of the print
// state and the column map of the main data set.
#include <cstdint>
#include <string>

#include "nrw/exception.h"
#include "nrw/variant.h"
#include "report/recibo_ferias.h"

namespace recibo {

namespace {

// A strict option: a text that is not a whole number ends the print, with the
// option named in the message.
int OpcaoEstrita(const std::string& nome, const std::string& texto) {
  try {
    return nrw::StrToInt(texto);
  } catch (const nrw::ConvertError& e) {
    throw nrw::ConvertError("Report option '" + nome + "': " + e.what());
  }
}

// One-byte options keep the low eight bits of the number read.
uint8_t Byte(int valor) { return static_cast<uint8_t>(valor); }

}  // namespace

void TnzylORReciboFerias::LerParametros() {
  nrw::TnpqPowerParam& params = PowerQuery()->GetParams();

  FDataInicialX = params.GetValues("pDataInicial");
  FDataInicialFeriasX = params.GetValues("pDataInicialFerias");
  FDataFinalFeriasX = params.GetValues("pDataFinalFerias");

  FCurSalarioBase.Reset();
  FCurFuncSalario.Reset();
  FTemDesconto = false;
  FRecAtual = 0;
  FTotDesconto = 0.0;
  FTotLiquido = 0.0;
  FTotProventos1 = 0.0;
  FTotProventos2 = 0.0;
  FCount = 0;
  FRegistro = 0;
  FCountCopia = 0;

  FpQuantCopia = nrw::StrToIntDef(params.GetValues("pQuantCopia"), 1);
  FGrupo.clear();

  auto estrita = [this](const char* nome) {
    return Byte(OpcaoEstrita(nome, RepParam(nome)));
  };
  FImprimeAbono = static_cast<TnNaoSim>(estrita("pImprimeAbono"));
  FTipoSalarioBase = estrita("pTipoSalarioBase");
  FDemonstraDiasDesconsiderar =
      static_cast<TnNaoSim>(Byte(nrw::StrToIntDef(RepParam("pDiaDesconsiderar"), 0)));
  FPlanoSaude = estrita("pPlanoSaude");
  FListaLocalDataPagamento =
      static_cast<TnLocalDataPagamento>(estrita("pImpLocalData"));
  FNItens = nrw::StrToIntDef(params.GetValues("pNItens"), 23);
  FExibirRefDias = nrw::StrToIntDef(params.GetValues("pHoraDia"), 1) == 2;
  FControlePensaoJudicial = static_cast<TnNaoSim>(estrita("pPensaoJudicial"));

  FMascFloat = "TR(11,2);AR;ED;FSM,JD;MP(99.999.999.99Z,ZZ)";

  nrw::TDataSet& ds = *DataSet();
  auto ix = [&ds](const char* coluna) { return ds.FieldByName(coluna).Index(); };
  ixGrupo = ix("Grupo");
  ixDiasFerias = ix("DiasFerias");
  ixDiasAbono = ix("DiasAbono");
  ixDataInicialFerias = ix("DataInicialFerias");
  ixDataFinalFerias = ix("DataFinalFerias");
  ixDataAbono = ix("DataAbono");
  ixDataInicial = ix("DataInicial");
  ixDataFinal = ix("DataFinal");
  ixValorEvento = ix("ValorEvento");
  ixReferEvento = ix("ReferEvento");
  ixReferEvento_1 = ix("ReferEvento_1");
  ixCodigoEvento = ix("CodigoEvento");
  ixCodigoEmpresa = ix("CodigoEmpresa");
  ixCodigoFuncContr = ix("CodigoFuncContr");
  ixCodigoProced = ix("CodigoProced");
  ixCodigoEstrut = ix("CodigoEstrut");
  ixTipoEvento = ix("TipoEvento");
  ixTipoQuebraCaixa = ix("TipoQuebraCaixa");
  ixCODIGOTIPOCONTR = ix("CodigoTipoContr");
  ixNomeFunc = ix("NomeFunc");
  ixHoraCent = ix("HoraCent");
  ixDiasFaltas = ix("DiasFaltas");
  ixCodigoSind = ix("CodigoSind");
  ixClassifOrgan = ix("ClassifOrgan");
  ixSeqReciboFerias = ix("SEQRECIBOFERIAS");

  // Without either optional column the references stay in their own mask.
  if (nrw::TField* f = ds.FindField("FolhaHoraDia"))
    ixFolhaHoraDia = f->Index();
  else
    FExibirRefDias = false;
  if (nrw::TField* f = ds.FindField("TipoSalario"))
    ixTipoSalario = f->Index();
  else
    FExibirRefDias = false;

  VerificarValoresObrigatorios();
}

}  // namespace recibo

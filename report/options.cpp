// LerParametros: the options of a print request, the reset of the print
// state and the column map of the main data set.
#include <cstdint>
#include <string>

#include "nrw/exception.h"
#include "nrw/messages.h"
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
    throw nrw::ConvertError(nrw::Tr("Report option '%1': %2", nome, e.what()));
  }
}

// One-byte options keep the low eight bits of the number read.
uint8_t Byte(int valor) { return static_cast<uint8_t>(valor); }

}  // namespace

// Fills FOpcoes and resets the state a previous print left before any row is read. The column map
// comes last but one because it can still switch FExibirRefDias off, so that option must already
// be set by then.
void TnzylORReciboFerias::LerParametros() {
  nrw::TnpqPowerParam& params = PowerQuery()->GetParams();
  TOpcoes& o = FOpcoes;

  // The three dates stay as text here. The alimony filter converts the two vacation dates itself
  // and leaves out a bound whose text is no date.
  o.FDataInicialX = params.GetValues("pDataInicial");
  o.FDataInicialFeriasX = params.GetValues("pDataInicialFerias");
  o.FDataFinalFeriasX = params.GetValues("pDataFinalFerias");

  FObjetos.FCurSalarioBase.Reset();
  FObjetos.FCurFuncSalario.Reset();
  // A whole new TTotais also clears FTemDesconto, which TTotais::Zerar leaves as it is.
  FTotais = TTotais();
  FPagina.Zerar();
  FLaco.Zerar();

  o.FpQuantCopia = nrw::StrToIntDef(params.GetValues("pQuantCopia"), 1);
  FCabecalho.Iniciar();
  // Fresh footer and switch records mark nothing as published, so the first row sets the captions
  // and switches again instead of relying on the last print's.
  FRodape = TRodape();
  FChavesEvento = TChavesEvento();

  // The text must be a whole number, but its range is not checked: 257 is kept as 1 and 256 as 0.
  auto estrita = [this](const char* nome) {
    return Byte(OpcaoEstrita(nome, RepParam(nome)));
  };
  o.FImprimeAbono = static_cast<TnNaoSim>(estrita("pImprimeAbono"));
  o.FTipoSalarioBase = estrita("pTipoSalarioBase");
  // Unlike its neighbours this option is lenient: a text that is not a number counts as 0, tNao.
  o.FDemonstraDiasDesconsiderar =
      static_cast<TnNaoSim>(Byte(nrw::StrToIntDef(RepParam("pDiaDesconsiderar"), 0)));
  o.FPlanoSaude = estrita("pPlanoSaude");
  o.FListaLocalDataPagamento =
      static_cast<TnLocalDataPagamento>(estrita("pImpLocalData"));
  FPagina.FixarCapacidade(nrw::StrToIntDef(params.GetValues("pNItens"), 23));
  // Only the value 2 turns this on; a text that is not a number falls back to 1, which leaves it
  // off.
  o.FExibirRefDias = nrw::StrToIntDef(params.GetValues("pHoraDia"), 1) == 2;
  o.FControlePensaoJudicial = static_cast<TnNaoSim>(estrita("pPensaoJudicial"));

  o.FMascFloat = "TR(11,2);AR;ED;FSM,JD;MP(99.999.999.99Z,ZZ)";

  // Without either optional column the references stay in their own mask.
  if (!FColunas.Localizar(*DataSet())) o.FExibirRefDias = false;

  VerificarValoresObrigatorios();
}

bool TnzylORReciboFerias::TColunas::Localizar(nrw::TDataSet& ds) {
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
  // A column missing here does not change the result: its -1 makes Campo look it up by name, so
  // the error comes only when it is read.
  auto talvez = [&ds](const char* coluna) {
    nrw::TField* f = ds.FindField(coluna);
    return f != nullptr ? f->Index() : -1;
  };
  ixNomeEmpresa = talvez("NomeEmpresa");
  ixTotalRegistro = talvez("TOTALREGISTRO");
  ixDescrEvento = talvez("DescrEvento");
  ixNomemunic = talvez("Nomemunic");
  ixDataPgto = talvez("DataPgto");

  // Both columns are looked up even when the first is missing, so one that exists still gets its
  // position although the result is false.
  bool opcionais = true;
  if (nrw::TField* f = ds.FindField("FolhaHoraDia"))
    ixFolhaHoraDia = f->Index();
  else
    opcionais = false;
  if (nrw::TField* f = ds.FindField("TipoSalario"))
    ixTipoSalario = f->Index();
  else
    opcionais = false;
  return opcionais;
}

}  // namespace recibo

// The print driver: options, lookups, the record loop receipt by receipt and
// copy by copy, the close of every receipt copy, and the clean-up.
#include <climits>
#include <cstdint>
#include <string>

#include "nrw/data_services.h"
#include "nrw/exception.h"
#include "nrw/variant.h"
#include "report/recibo_ferias.h"

namespace recibo {

void TnzylORReciboFerias::ImprimirInterno() {
  nrw::TDataSet& ds = *DataSet();
  FImprimeCabelhado = true;
  LerParametros();

  // Everything created from here on is freed however the print ends.
  auto limpar = [this] {
    FCurSalarioBase.Reset();
    FCurFuncSalario.Reset();
    FcurPlanoSaude.Reset();
    FcurPensaoJudicial.Reset();
    cConvencao.Reset();
    cDiasPagos.Reset();
    cTipoContrato.Reset();
    FHorasParaDia.reset();
    FQuebraPlanoSaude.reset();
  };
  try {
    // The run's companies, worked out once for every lookup of the print.
    FEmpresas = ListaEmpresas();
    CarregarPensaoJudicial();
    FNeof = !ds.Eof();

    // The progress total saturates instead of wrapping on absurd copy counts.
    const int64_t total = static_cast<int64_t>(ds.RecordCount()) * FpQuantCopia;
    FTotalRec = total > INT_MAX ? INT_MAX : total < INT_MIN ? INT_MIN
                                                            : static_cast<int>(total);

    // Bank data: a missing or malformed option, or no parameter "R0", means
    // no bank data; nothing is reported.
    try {
      FDadosBancarios = static_cast<TnNaoSim>(
          static_cast<uint8_t>(nrw::StrToInt(RepParam("pDadosBancarios"))));
      PowerQuery()->GetParams().Param("R0").SetAsString("");
    } catch (const nrw::Exception&) {
      FDadosBancarios = tNao;
    }

    const nrw::TDateTime data_inicial =
        ds.IsEmpty() ? nrw::TDateTime() : ds.Fields(ixDataInicial).AsDateTime();
    FHorasParaDia = std::make_unique<nrw::TnHorasParaDia>(
        FEmpresas, RepParam("pCodigoFuncContr"), data_inicial);

    ImprimirRegistros();
  } catch (...) {
    limpar();
    throw;
  }
  limpar();

  // The receipt headers overwrite these; the request's own dates go back.
  RepParam("pDataInicial", FDataInicialX);
  RepParam("pDataInicialFerias", FDataInicialFeriasX);
  RepParam("pDataFinalFerias", FDataFinalFeriasX);
}

void TnzylORReciboFerias::ImprimirRegistros() {
  nrw::TDataSet& ds = *DataSet();
  ds.First();
  while (FNeof) {
    try {
      ImprimirLinha();
    } catch (const nrw::ConvertError& e) {
      // A value that does not convert (an amount too large for its mask)
      // is named with the receipt and the line it stands on.
      const int codigo = ds.Fields(ixCodigoEvento).AsInteger();
      throw nrw::ConvertError(ReciboAtual() + (codigo >= 5000 ? ", total " : ", event ") +
                              std::to_string(codigo) + ": " + e.what());
    }

    ds.Next();
    FNeof = !ds.Eof();
    if (RepShowProgress(FRecAtual, FTotalRec)) return;
    RepParam("pAssFunc", FNomeFunc);
    if (!FNeof || ds.Fields(ixGrupo).AsString() != FGrupo) FinalizarRecibo();
  }
}

std::string TnzylORReciboFerias::ReciboAtual() {
  nrw::TDataSet& ds = *DataSet();
  return "Receipt of company " + ds.Fields(ixCodigoEmpresa).AsString() + ", contract " +
         ds.Fields(ixCodigoFuncContr).AsString() + ", installment " +
         ds.Fields(ixSeqReciboFerias).AsString();
}

void TnzylORReciboFerias::ImprimirLinha() {
  nrw::TDataSet& ds = *DataSet();
  ImprimirCabecalho();
  FCodigoEvento = ds.Fields(ixCodigoEvento).AsInteger();
  if (FCodigoEvento >= 5000) {
    CapturarTotais();
  } else {
    FTipoEvento = ds.Fields(ixTipoEvento).AsInteger();
    FProventos = FTipoEvento == 1 || FTipoEvento == 2 || FTipoEvento == 5;
    FDescontos = FTipoEvento == 3 || FTipoEvento == 6;

    AlternarSimulacao();

    const std::string estrutura = ds.Fields(ixCodigoEstrut).AsString();
    const bool especial =
        EventoPlanoSaude(estrutura) || EventoPensaoJudicial(estrutura);
    RepObjProperty("Referencia", "Enabled", nrw::Variant(!especial));
    RepObjProperty("Proventos", "Enabled", nrw::Variant(FProventos && !especial));
    RepObjProperty("Desconto", "Enabled", nrw::Variant(FDescontos && !especial));

    ImprimirEvento();
    ImprimirPlanoSaude();
    ImprimirPensaoJudicial();
  }
  AtualizarRodape();
}

void TnzylORReciboFerias::FinalizarRecibo() {
  nrw::TDataSet& ds = *DataSet();
  // Back to the receipt's last row. At the end of the data the data set
  // already stands on it (moving back would land on the row before, another
  // receipt's when the last one has a single row): it is only re-read there.
  if (ds.Eof())
    ds.SetRecNo(ds.RecNo());
  else
    ds.Prior();

  // A wide counter: a capacity of INT_MAX must end the loop, not wrap it.
  for (int64_t linha = int64_t{FCount} + 1; linha <= FNItens; ++linha) RepPrintSection(12);
  if (FDadosBancarios == tNao) RepParam("R0", "");
  RepPrintSection(11);
  FTotProventos1 = 0;
  FTotProventos2 = 0;
  FTotDesconto = 0;
  FTotLiquido = 0;
  RepEndOfPage(true);
  ++FCountCopia;

  if (FCountCopia < FpQuantCopia) {
    // Another copy of the same receipt, from its first row.
    if (FRegistro == 0)
      ds.First();
    else
      ds.SetRecNo(FRegistro);
    FNeof = !ds.Eof();
    FGrupo.clear();
  } else {
    ds.Next();
    FCountCopia = 0;
    FRegistro = ds.RecNo();
  }
  FImprimeCabelhado = true;
}

}  // namespace recibo

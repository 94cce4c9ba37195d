// The print driver: options, lookups, the record loop receipt by receipt and
// copy by copy, the close of every receipt copy, and the clean-up.
#include <climits>
#include <cstdint>
#include <string>

#include "nrw/data_services.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "nrw/variant.h"
#include "report/recibo_ferias.h"

namespace recibo {

void TnzylORReciboFerias::ImprimirInterno() {
  nrw::TDataSet& ds = *DataSet();
  LerParametros();

  // Everything created from here on is freed however the print ends.
  try {
    // The run's companies, worked out once for every lookup of the print.
    FOpcoes.FEmpresas = ListaEmpresas();
    CarregarPensaoJudicial();
    FLaco.FNeof = !ds.Eof();

    // The progress total saturates instead of wrapping on absurd copy counts.
    const int64_t total = static_cast<int64_t>(ds.RecordCount()) * FOpcoes.FpQuantCopia;
    FLaco.FTotalRec = total > INT_MAX   ? INT_MAX
                      : total < INT_MIN ? INT_MIN
                                        : static_cast<int>(total);

    // Bank data: a missing or malformed option, or no parameter "R0", means
    // no bank data; nothing is reported.
    try {
      FOpcoes.FDadosBancarios = static_cast<TnNaoSim>(
          static_cast<uint8_t>(nrw::StrToInt(RepParam("pDadosBancarios"))));
      PowerQuery()->GetParams().Param("R0").SetAsString("");
    } catch (const nrw::Exception&) {
      FOpcoes.FDadosBancarios = tNao;
    }

    const nrw::TDateTime data_inicial =
        ds.IsEmpty() ? nrw::TDateTime() : ds.Fields(FColunas.ixDataInicial).AsDateTime();
    FObjetos.FHorasParaDia = std::make_unique<nrw::TnHorasParaDia>(
        FOpcoes.FEmpresas, RepParam("pCodigoFuncContr"), data_inicial);

    ImprimirRegistros();
  } catch (...) {
    FObjetos.Liberar();
    throw;
  }
  FObjetos.Liberar();

  // The receipt headers overwrite these; the request's own dates go back.
  RepParam("pDataInicial", FOpcoes.FDataInicialX);
  RepParam("pDataInicialFerias", FOpcoes.FDataInicialFeriasX);
  RepParam("pDataFinalFerias", FOpcoes.FDataFinalFeriasX);
}

void TnzylORReciboFerias::ImprimirRegistros() {
  nrw::TDataSet& ds = *DataSet();
  ds.First();
  while (FLaco.FNeof) {
    try {
      ImprimirLinha();
    } catch (const nrw::ConvertError& e) {
      // A value that does not convert (an amount too large for its mask)
      // is named with the receipt and the line it stands on.
      const int codigo = ds.Fields(FColunas.ixCodigoEvento).AsInteger();
      // TRANSLATORS: %1 names the receipt ("Receipt of company 1, contract 20,
      // installment 1"), %2 is the event's code, %3 the message of the fault.
      throw nrw::ConvertError(codigo >= 5000
                                  ? nrw::Tr("%1, total %2: %3", ReciboAtual(), codigo, e.what())
                                  : nrw::Tr("%1, event %2: %3", ReciboAtual(), codigo, e.what()));
    }

    ds.Next();
    FLaco.FNeof = !ds.Eof();
    if (RepShowProgress(FLaco.FRecAtual, FLaco.FTotalRec)) return;
    if (!FLaco.FAssFuncFeito || FLaco.FAssFunc != FLaco.FNomeFunc) {
      RepParam("pAssFunc", FLaco.FNomeFunc);
      FLaco.FAssFunc = FLaco.FNomeFunc;
      FLaco.FAssFuncFeito = true;
    }
    if (!FLaco.FNeof || ds.Fields(FColunas.ixGrupo).AsString() != FCabecalho.FGrupo)
      FinalizarRecibo();
  }
}

std::string TnzylORReciboFerias::ReciboAtual() {
  nrw::TDataSet& ds = *DataSet();
  return nrw::Tr("Receipt of company %1, contract %2, installment %3",
                 ds.Fields(FColunas.ixCodigoEmpresa).AsString(),
                 ds.Fields(FColunas.ixCodigoFuncContr).AsString(),
                 ds.Fields(FColunas.ixSeqReciboFerias).AsString());
}

void TnzylORReciboFerias::ImprimirLinha() {
  nrw::TDataSet& ds = *DataSet();
  ImprimirCabecalho();
  FEvento.FCodigoEvento = ds.Fields(FColunas.ixCodigoEvento).AsInteger();
  if (FEvento.Total()) {
    CapturarTotais();
  } else {
    FEvento.Classificar(ds.Fields(FColunas.ixTipoEvento).AsInteger());

    AlternarSimulacao();

    const std::string estrutura = ds.Fields(FColunas.ixCodigoEstrut).AsString();
    const bool especial =
        EventoPlanoSaude(estrutura) || EventoPensaoJudicial(estrutura);
    // Set when they change: only the event rows set them.
    auto chave = [this](const char* objeto, int8_t& atual, bool ligado) {
      if (atual == static_cast<int8_t>(ligado)) return;
      RepObjProperty(objeto, "Enabled", nrw::Variant(ligado));
      atual = static_cast<int8_t>(ligado);
    };
    chave("Referencia", FChavesEvento.referencia, !especial);
    chave("Proventos", FChavesEvento.proventos, FEvento.FProventos && !especial);
    chave("Desconto", FChavesEvento.desconto, FEvento.FDescontos && !especial);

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

  for (int64_t livres = FPagina.LinhasLivres(); livres > 0; --livres) RepPrintSection(12);
  if (FOpcoes.FDadosBancarios == tNao) RepParam("R0", "");
  RepPrintSection(11);
  FTotais.Zerar();
  RepEndOfPage(true);
  ++FLaco.FCountCopia;

  const bool outra_copia = FLaco.FCountCopia < FOpcoes.FpQuantCopia;
  if (outra_copia) {
    // Another copy of the same receipt, from its first row.
    if (FLaco.FRegistro == 0)
      ds.First();
    else
      ds.SetRecNo(FLaco.FRegistro);
    FLaco.FNeof = !ds.Eof();
  } else {
    ds.Next();
    FLaco.FCountCopia = 0;
    FLaco.FRegistro = ds.RecNo();
  }
  FCabecalho.Rearmar(outra_copia);
}

}  // namespace recibo

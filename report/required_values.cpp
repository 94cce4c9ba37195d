// VerificarValoresObrigatorios: the values a receipt cannot be printed
// without. One receipt missing any of them ends the print before its first
// band, naming the receipt and the column, so no page shows a made-up date
// ("30 de dezembro de 1899" for an empty payment date) or a blank company.
#include <string>
#include <vector>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "nrw/format_settings.h"
#include "report/recibo_ferias.h"

namespace recibo {

namespace {

// Empty: NULL, blank text, or the zero date (the reading of an empty date).
bool Vazio(nrw::TField& campo) {
  if (campo.IsNull()) return true;
  switch (campo.DataType()) {
    case nrw::FieldType::DateTime:
      return campo.AsDateTime() == nrw::TDateTime(0.0);
    case nrw::FieldType::Text:
      return nrw::Trim(campo.AsString()).empty();
    default:
      return false;
  }
}

}  // namespace

void TnzylORReciboFerias::VerificarValoresObrigatorios() {
  nrw::TDataSet& ds = *DataSet();
  // Always required: the periods the receipt states and who it is for; the
  // payment date only where place and date print.
  std::vector<int> exigidas = {FColunas.ixDataInicial,       FColunas.ixDataFinal,
                               FColunas.ixDataInicialFerias, FColunas.ixDataFinalFerias,
                               ds.FieldByName("NomeEmpresa").Index(), FColunas.ixNomeFunc};
  if (FOpcoes.FListaLocalDataPagamento == ldpAmbas)
    exigidas.push_back(ds.FieldByName("DataPgto").Index());

  auto exigir = [&](int ix) {
    nrw::TField& campo = ds.Fields(ix);
    if (!Vazio(campo)) return;
    const std::string recibo = ReciboAtual();
    ds.First();
    throw nrw::Exception(nrw::Tr("%1: the required column '%2' is empty; nothing was printed",
                                 recibo, campo.FieldName()));
  };
  // Every row of a receipt carries its receipt's columns: each row is
  // checked as it stands, which costs less than telling receipts apart.
  for (ds.First(); !ds.Eof(); ds.Next()) {
    for (int ix : exigidas) exigir(ix);
    // The bonus period prints from its first day.
    if (FOpcoes.FImprimeAbono == tSim && ds.Fields(FColunas.ixDiasAbono).AsFloat() >= 1)
      exigir(FColunas.ixDataAbono);
  }
  ds.First();
}

}  // namespace recibo

// VerificarValoresObrigatorios: the values a receipt cannot be printed
// without. One receipt missing any of them ends the print before its first
// band, naming the receipt and the column, so no page shows a made-up date
// ("30 de dezembro de 1899" for an empty payment date) or a blank company.
#include <algorithm>
#include <string>
#include <vector>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "nrw/format_settings.h"
#include "report/recibo_ferias.h"

namespace recibo {

namespace {

bool Branco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Empty: NULL, blank text (what Trim leaves empty), or the zero date (the
// reading of an empty date). tipo: the column's type. A null date reads as
// the zero date and a null text as "": one read tells either.
bool Vazio(nrw::TField& campo, nrw::FieldType tipo) {
  switch (tipo) {
    case nrw::FieldType::DateTime:
      return campo.AsDateTime() == nrw::TDateTime(0.0);
    case nrw::FieldType::Text: {
      const std::string texto = campo.AsString();
      return std::all_of(texto.begin(), texto.end(), Branco);
    }
    default:
      return campo.IsNull();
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

  // A column's type does not change from row to row.
  std::vector<nrw::FieldType> tipos;
  for (int ix : exigidas) tipos.push_back(ds.Fields(ix).DataType());
  auto exigir = [&](int ix, nrw::FieldType tipo) {
    nrw::TField& campo = ds.Fields(ix);
    if (!Vazio(campo, tipo)) return;
    const std::string recibo = ReciboAtual();
    ds.First();
    throw nrw::Exception(nrw::Tr("%1: the required column '%2' is empty; nothing was printed",
                                 recibo, campo.FieldName()));
  };
  const nrw::FieldType tipo_abono = ds.Fields(FColunas.ixDataAbono).DataType();
  // Every row of a receipt carries its receipt's columns: each row is
  // checked as it stands, which costs less than telling receipts apart.
  for (ds.First(); !ds.Eof(); ds.Next()) {
    for (size_t k = 0; k < exigidas.size(); ++k) exigir(exigidas[k], tipos[k]);
    // The bonus period prints from its first day.
    if (FOpcoes.FImprimeAbono == tSim && ds.Fields(FColunas.ixDiasAbono).AsFloat() >= 1)
      exigir(FColunas.ixDataAbono, tipo_abono);
  }
  ds.First();
}

}  // namespace recibo

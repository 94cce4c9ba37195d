// Disregarded days list of the receipt header: a heading (section 14) and
// lines of up to seven dates (section 15), between the header band and the
// band that opens the event list. The cursor lives for one call only.
#include <string>

#include "report/recibo_ferias.h"

namespace recibo {
namespace {

// Dates stored with the vacation's receipt of sequence 2, in ascending order.
constexpr const char* kSqlDiasDesconsiderar =
    "SELECT DATA   FROM RECIBOFERIASDIASDESCON  WHERE CODIGOEMPRESA = :CODIGOEMPRESA    "
    "AND CODIGOFUNCCONTR = :CODIGOFUNCCONTR    AND DATAINICIALFERIAS = :DATAINICIALFERIAS    "
    "AND SEQRECIBOFERIAS = 2  ORDER BY 1";
constexpr int kDiasPorLinha = 7;


}  // namespace

void TnzylORReciboFerias::ImprimirDiasDesconsiderar() {
  if (FOpcoes.FDemonstraDiasDesconsiderar != tSim) return;

  nrw::TDataSet& ds = *DataSet();
  nrw::SqlCursor dias(nrw::ExecutarSQL(kSqlDiasDesconsiderar,
                                    {ds.Fields(FColunas.ixCodigoEmpresa).AsInteger(),
                                     ds.Fields(FColunas.ixCodigoFuncContr).AsInteger(),
                                     ds.Fields(FColunas.ixDataInicialFerias).AsDateTime()},
                                    true, true, -1, "", nullptr, true));
  if (dias->IsEmpty()) return;

  RepPrintSection(14);
  FPagina.Acrescentar();
  nrw::TnpqPowerParam& params = PowerQuery()->GetParams();
  while (!dias->Eof()) {
    for (int i = 1; i <= kDiasPorLinha; ++i) {
      const std::string slot = "DiaDesconsiderar" + std::to_string(i);
      if (!dias->Eof()) {
        params.Param(slot).SetAsString(dias->FieldByName("DATA").AsString());
        dias->Next();
      } else {
        RepParam(slot, "");
      }
    }
    RepPrintSection(15);
    FPagina.Acrescentar();
  }
}

}  // namespace recibo

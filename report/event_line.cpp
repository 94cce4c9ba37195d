// The event line (section 10): code, description, reference and amount of
// an earning or a deduction, and the two tests that mark alimony and
// health-plan events.
#include <string>
#include <vector>

#include "nrw/datetime.h"
#include "nrw/format_settings.h"
#include "nrw/payroll.h"
#include "nrw/utils.h"
#include "report/recibo_ferias.h"

namespace recibo {

namespace {

const std::vector<std::string> kCodigosPensaoJudicial = {
    "97.02.01", "97.02.02", "97.02.03", "97.02.04", "97.02.05"};

const std::vector<std::string> kCodigosPlanoSaude = {
    "97.09.01", "97.09.02", "97.09.03", "97.09.04", "97.09.05",
    "97.09.06", "97.09.07", "97.09.08", "97.09.09", "97.09.10",
    "97.09.11", "97.09.12", "97.09.13", "97.09.14"};

}  // namespace

void TnzylORReciboFerias::ImprimirEvento() {
  nrw::TDataSet& ds = *DataSet();
  // The line's texts are set below, each once.

  const int empresa = ds.Fields(FColunas.ixCodigoEmpresa).AsInteger();
  const int contrato = ds.Fields(FColunas.ixCodigoFuncContr).AsInteger();
  const int evento = ds.Fields(FColunas.ixCodigoEvento).AsInteger();
  const double referencia = ds.Fields(FColunas.ixReferEvento).AsFloat();

  if (FOpcoes.FExibirRefDias &&
      nrw::PegarFolhaHoraDia(ds.Fields(FColunas.ixFolhaHoraDia).AsInteger(),
                             ds.Fields(FColunas.ixTipoSalario).AsInteger()) == 1 &&
      ds.Fields(FColunas.ixTipoSalario).AsInteger() != 3) {
    FEvento.FVarSOU = FObjetos.FHorasParaDia->GetReferEventMask(
        empresa, contrato, evento,
        nrw::EndOfTheMonth(ds.Fields(FColunas.ixDataInicialFerias).AsDateTime()),
        ds.Fields(FColunas.ixCodigoProced).AsInteger(),
        ds.Fields(FColunas.ixTipoQuebraCaixa).AsInteger(), referencia,
        ds.Fields(FColunas.ixCodigoEstrut).AsString(),
        ds.Fields(FColunas.ixReferEvento_1).AsString(), "1",
        ds.Fields(FColunas.ixHoraCent).AsString(), nullptr, false, false, true, 0.0, 0.0, false);
  } else {
    FEvento.FVarSOU = MascEvento->GetReferEventEx(empresa, contrato, evento, referencia, true);
  }

  // A zero reference never prints, whatever text the services give for it;
  // nor does a reference of "0".
  RepParam("RReferEvento",
           referencia != 0.0 && FEvento.FVarSOU != "0" ? FEvento.FVarSOU : std::string());

  RepParam("RCodigoEvento", ds.Fields(FColunas.ixCodigoEvento).AsString());
  RepParam("RDescrEvento", TColunas::Campo(ds, FColunas.ixDescrEvento, "DescrEvento").AsString());
  RepParam("RValorEvento",
           nrw::FormatFloat(kFormatoValor, ds.Fields(FColunas.ixValorEvento).AsFloat()));

  // Only earnings and deductions take a line; the page is checked always.
  const bool imprime = FEvento.FProventos || FEvento.FDescontos;
  ContarLinha(imprime);
  if (imprime) RepPrintSection(10);
}

bool TnzylORReciboFerias::EventoPensaoJudicial(const std::string& codigo) const {
  return FOpcoes.FControlePensaoJudicial == tSim &&
         nrw::InStrArray(codigo, kCodigosPensaoJudicial);
}

bool TnzylORReciboFerias::EventoPlanoSaude(const std::string& codigo) const {
  return FOpcoes.FPlanoSaude != 1 && nrw::InStrArray(codigo, kCodigosPlanoSaude);
}

}  // namespace recibo

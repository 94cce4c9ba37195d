// Lookup cursors of the beneficiary blocks. The alimony cursor is opened once
// per print, before the record loop; the health-plan cursor by the first
// event that needs it, then run again with each receipt's vacation dates.
// Both are narrowed by filters built from the run's parameters through
// FilterInterval and ValorParaSQL only; the print driver frees them.
#include <string>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "nrw/format_settings.h"
#include "report/recibo_ferias.h"

namespace recibo {
namespace {

// An interval text that is not one names the run's parameter it came from.
[[noreturn]] void ParametroInvalido(const std::string& parametro, const nrw::ConvertError& e) {
  throw nrw::ConvertError(nrw::Tr("Parameter '%1': %2", parametro, e.what()));
}

// One condition of a filter on column for the interval text of a parameter.
std::string Fragmento(const std::string& coluna, const std::string& intervalo,
                      bool com_and, const std::string& parametro) {
  try {
    return nrw::FilterInterval({coluna}, intervalo, {nrw::TnpqTypeInclusionExV::tieInclude},
                               com_and, 0);
  } catch (const nrw::ConvertError& e) {
    ParametroInvalido(parametro, e);
  }
}

// The catalogue text of a template statement with the filter in its
// placeholder. A template without its placeholder would silently drop the
// filter, so it is an error.
std::string ComFiltro(const std::string& nome, const std::string& filtro) {
  std::string texto = nrw::PegarSQL(nome);
  const auto pos = texto.find("%s");
  if (pos == std::string::npos)
    // xgettext:no-c-format
    throw nrw::DatabaseError(
        nrw::Tr("Catalogue statement '%1' has no %s placeholder for its filter", nome));
  texto.replace(pos, 2, filtro);
  return texto;
}

// The beneficiaries of a receipt are stored under the receipt's sequence
// number plus one: the installments chosen in an interval text become the
// same interval with every number one higher ("1,3-4" -> "2,4-5"). The text
// keeps its shape, so a malformed one fails in FilterInterval as it would
// have. Numbers are raised digit by digit and so never overflow here.
std::string SequenciasDosBeneficiarios(const std::string& intervalo) {
  std::string saida = intervalo;
  size_t fim = saida.size();
  while (fim > 0) {
    if (saida[fim - 1] < '0' || saida[fim - 1] > '9') {
      --fim;
      continue;
    }
    size_t inicio = fim;
    while (inicio > 0 && saida[inicio - 1] >= '0' && saida[inicio - 1] <= '9') --inicio;
    size_t i = fim;
    while (i > inicio && saida[i - 1] == '9') saida[--i] = '0';
    if (i > inicio)
      ++saida[i - 1];
    else
      saida.insert(inicio, 1, '1');
    fim = inicio;
  }
  return saida;
}

nrw::TDateTime DataOuZero(const std::string& texto) {
  nrw::TDateTime data;
  if (!nrw::TryStrToDate(texto, data)) data = nrw::TDateTime(0.0);
  return data;
}

}  // namespace

std::string TnzylORReciboFerias::ListaEmpresas() {
  const int grupo = nrw::StrToIntDef(RepParam("pCodigoGrupoProc"), 0);
  try {
    return nrw::EmpresasGrupoCalculo(grupo, nrw::Trim(RepParam("pCodigoEmpresa")), true);
  } catch (const nrw::ConvertError& e) {
    ParametroInvalido("pCodigoEmpresa", e);
  }
}

void TnzylORReciboFerias::CarregarPensaoJudicial() {
  const nrw::TDateTime inicio = DataOuZero(FOpcoes.FDataInicialFeriasX);
  const nrw::TDateTime fim = DataOuZero(FOpcoes.FDataFinalFeriasX);
  const nrw::TDateTime zero(0.0);

  // Both bounds apply to the vacation start. The installments chosen are
  // matched against the beneficiaries' own sequence numbers (one higher); the
  // option's own text is checked first, so a fault names it as written.
  const std::string parcelas = nrw::Trim(RepParam("pSeqRecibo"));
  Fragmento("C.SeqReciboFerias", parcelas, true, "pSeqRecibo");
  std::string filtro =
      Fragmento("C.CodigoEmpresa", FOpcoes.FEmpresas, false, "pCodigoEmpresa") +
      Fragmento("C.CodigoFuncContr", nrw::Trim(RepParam("pCodigoFuncContr")), true,
                "pCodigoFuncContr") +
      Fragmento("C.SeqReciboFerias",
                SequenciasDosBeneficiarios(parcelas), true, "pSeqRecibo");
  if (inicio > zero) filtro += " and C.DataInicialFerias >= " + nrw::ValorParaSQL(inicio);
  if (fim > zero) filtro += " and C.DataInicialFerias <= " + nrw::ValorParaSQL(fim);

  FObjetos.FcurPensaoJudicial = nrw::SqlCursor(
      nrw::ExecutarSQL(ComFiltro("PensaoJud05", filtro), {}, true, false, -1, "", nullptr, true));
}

void TnzylORReciboFerias::CarregarPlanoSaude() {
  nrw::TDataSet& ds = *DataSet();
  const nrw::VariantArray valores{ds.Fields(FColunas.ixDataInicialFerias).AsDateTime(),
                                  ds.Fields(FColunas.ixDataFinalFerias).AsDateTime()};
  const std::string filtro =
      Fragmento("C.CodigoEmpresa", FOpcoes.FEmpresas, true, "pCodigoEmpresa") +
      Fragmento("C.CodigoFuncContr", nrw::Trim(RepParam("pCodigoFuncContr")), true,
                "pCodigoFuncContr");
  const std::string statement = ComFiltro("PlanoSaude", filtro);

  // The filter depends only on the run's parameters: the statement of the
  // first opening serves the whole run.
  if (!FObjetos.FcurPlanoSaude)
    FObjetos.FcurPlanoSaude = nrw::SqlCursor(
        nrw::ExecutarSQL(statement, valores, true, false, -1, "", nullptr, true));
  else
    nrw::RefreshSQL(FObjetos.FcurPlanoSaude.Get(), valores, true);
}

}  // namespace recibo

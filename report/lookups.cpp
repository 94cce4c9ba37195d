// Lookup cursors of the beneficiary blocks. The alimony cursor is opened once
// per print, before the record loop; the health-plan cursor by the first
// event that needs it, then run again with each receipt's vacation dates.
// Both are narrowed by filters built from the run's parameters through
// FilterInterval and ValorParaSQL only, and, in a run printed in parts, to
// the part's companies and contracts; the print driver frees them.
#include <cstdint>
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

// The report variable the host sets on the report of one part of a run
// printed in parts: the part's companies and contract ranges ("1,2" whole
// companies, "3[..120]" company 3 up to contract 120, "4[121..400]",
// "5[401..]"; "-" none). Unset when one report prints the whole run.
constexpr const char* kVariavelParte = "nrwParteDaImpressao";

// A number of the part's text; a fault names the variable.
int64_t NumeroDaParte(const std::string& texto) {
  try {
    return nrw::StrToInt64(texto);
  } catch (const nrw::ConvertError& e) {
    ParametroInvalido(kVariavelParte, e);
  }
}

// The conditions on alias C (with " and ") that keep the rows of the part
// of the run this report prints; empty for the whole run. Both cursors are
// read by each receipt's company and contract, and every receipt of a part
// is within the part: rows of the other parts are never read.
std::string FiltroDaParte(const std::string& parte) {
  if (parte.empty()) return std::string();
  if (parte == "-") return " and 1 = 0";
  std::string inteiras, faixas;
  for (size_t inicio = 0; inicio <= parte.size();) {
    size_t fim = parte.find(',', inicio);
    if (fim == std::string::npos) fim = parte.size();
    const std::string peca = parte.substr(inicio, fim - inicio);
    inicio = fim + 1;
    const size_t abre = peca.find('[');
    if (abre == std::string::npos) {
      inteiras += (inteiras.empty() ? "" : ", ") + nrw::ValorParaSQL(NumeroDaParte(peca));
      continue;
    }
    const size_t pontos = peca.find("..", abre);
    // A piece of another shape fails as the number it is not.
    if (pontos == std::string::npos || peca.back() != ']') NumeroDaParte(peca);
    const std::string de = peca.substr(abre + 1, pontos - abre - 1);
    const std::string ate = peca.substr(pontos + 2, peca.size() - pontos - 3);
    std::string faixa =
        "(C.CodigoEmpresa = " + nrw::ValorParaSQL(NumeroDaParte(peca.substr(0, abre)));
    if (!de.empty()) faixa += " and C.CodigoFuncContr >= " + nrw::ValorParaSQL(NumeroDaParte(de));
    if (!ate.empty()) faixa += " and C.CodigoFuncContr <= " + nrw::ValorParaSQL(NumeroDaParte(ate));
    faixas += (faixas.empty() ? "" : " or ") + faixa + ")";
  }
  std::string condicao;
  if (!inteiras.empty()) condicao = "C.CodigoEmpresa in (" + inteiras + ")";
  if (!faixas.empty()) condicao += (condicao.empty() ? "" : " or ") + faixas;
  return " and (" + condicao + ")";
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
  filtro += FiltroDaParte(RepParam(kVariavelParte));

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
                "pCodigoFuncContr") +
      FiltroDaParte(RepParam(kVariavelParte));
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

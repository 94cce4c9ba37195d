// The foot of every receipt page: totals from the total rows, the net amount
// in words, the declaration, place and date of payment, and the page-overflow
// step that closes a full page with masked totals.
#include <string>

#include "nrw/format_settings.h"
#include "nrw/utils.h"
#include "nrw/variant.h"
#include "report/recibo_ferias.h"

namespace recibo {

namespace {

const char kMascarado[] = "********";

}  // namespace

void TnzylORReciboFerias::CapturarTotais() {
  // Only the four totals read their amount; other rows of 5000 and above
  // are left alone.
  auto valor = [this] { return DataSet()->Fields(ixValorEvento).AsFloat(); };
  switch (FCodigoEvento) {
    case 5021:
      FTotProventos2 = 0;
      FTotProventos1 = valor();
      break;
    case 5022:
      FTotProventos2 = valor();
      break;
    case 5023:
      FTotDesconto = valor();
      FTemDesconto = true;
      break;
    case 5020:
      FTotLiquido = valor();
      break;
    default:
      break;
  }
}

std::string TnzylORReciboFerias::TextoValor(double valor) {
  return nrw::TrimLeft(nrw::nFormatStr(FMascFloat, nrw::Variant(valor)));
}

void TnzylORReciboFerias::AlternarSimulacao() {
  if (RepParam("pSimulacao") == "1") {
    RepObjProperty("etqSimulacao", "Enabled", nrw::Variant("true"));
    RepObjProperty("Memorando1", "Enabled", nrw::Variant("False"));
  } else {
    RepObjProperty("etqSimulacao", "Enabled", nrw::Variant("False"));
    RepObjProperty("Memorando1", "Enabled", nrw::Variant("true"));
  }
  RepObjProperty("Etiqueta38", "Enabled", nrw::Variant("False"));
}

void TnzylORReciboFerias::AtualizarRodape() {
  nrw::TDataSet& ds = *DataSet();
  AlternarSimulacao();

  const std::string proventos = TextoValor(FTotProventos1 + FTotProventos2);
  const std::string desconto = TextoValor(FTemDesconto ? FTotDesconto : 0.0);
  const std::string liquido = TextoValor(FTotLiquido);
  RepObjCaption("TotProventos", proventos);
  RepObjCaption("TotDesconto", desconto);
  RepObjCaption("TotLiquido", liquido);
  nrw::TnpqPowerParam& params = PowerQuery()->GetParams();
  if (params.ParamUnCheck("pValorLiquido") != nullptr)
    params.Param("pValorLiquido").SetAsString(liquido);
  RepObjCaption("Memorando1", TextoDeclaracao());
  RepParam("pTotProventos", proventos);
  RepParam("pTotDesconto", desconto);
  RepParam("pTotLiquido", liquido);
  RepParam("pTotLiquidoExtenso",
           nrw::AnsiLowerCase(nrw::ValorPorExtenso(FTotLiquido, "real", "reais")));

  ++FRecAtual;
  FNomeFunc = ds.Fields(ixNomeFunc).AsString();

  switch (FListaLocalDataPagamento) {
    case ldpNao:
      RepObjCaption("EtqNomeCidade", "____________________________");
      RepObjCaption("EtqDataPgto", " ,____/____/_______. ");
      break;
    case ldpAmbas:
      RepObjCaption("EtqNomeCidade", ds.FieldByName("Nomemunic").AsString());
      // "5 de julho de 2024": the quoted " de " carries its own blanks, so
      // none stand outside the quotes (they would double the spaces).
      RepObjCaption("EtqDataPgto",
                    ", " + nrw::FormatDateTime("d\" de \"mmmm\" de \"yyyy",
                                               ds.FieldByName("DataPgto").AsDateTime()));
      break;
    case ldpLocal:
      RepObjCaption("EtqNomeCidade", ds.FieldByName("Nomemunic").AsString());
      RepObjCaption("EtqDataPgto", " ,____/____/_______.");
      break;
    default:  // other values leave place and date as they are
      break;
  }
}

std::string TnzylORReciboFerias::TextoDeclaracao() {
  nrw::TDataSet& ds = *DataSet();
  std::string texto = "Recebi da empresa ";
  texto += ds.FieldByName("NomeEmpresa").AsString();
  texto += ", a importância líquida de R$ ";
  texto += nrw::FormatFloat("#,##0.00", FTotLiquido);
  texto += ", (";
  texto += nrw::AnsiLowerCase(nrw::ValorPorExtenso(FTotLiquido, "real", "reais"));
  texto += "),";
  texto += " correspondente ao pagamento líquido da parcela ";
  texto += "00" + ds.FieldByName("SEQRECIBOFERIAS").AsString();
  texto += "/";
  texto += "00" + ds.FieldByName("TOTALREGISTRO").AsString();
  texto += " das Férias, acima detalhada, gozadas de acordo com a descrição";
  texto += " acima e correspondente aviso de férias. Para clareza e documento,";
  texto += " firmo o presente recibo dando plena e geral quitação desta parcela.";
  return texto;
}

void TnzylORReciboFerias::NovaPagina() {
  const bool simulacao = RepParam("pSimulacao") == "1";
  RepObjProperty("etqSimulacao", "Enabled", nrw::Variant(simulacao ? "true" : "False"));
  RepObjProperty("Memorando1", "Enabled", nrw::Variant("False"));
  RepObjProperty("Etiqueta38", "Enabled", nrw::Variant("True"));

  RepObjCaption("TotProventos", kMascarado);
  RepObjCaption("TotDesconto", kMascarado);
  RepObjCaption("TotLiquido", kMascarado);
  RepParam("pTotLiquido", kMascarado);
  RepParam("pTotProventos", kMascarado);
  RepParam("pTotDesconto", kMascarado);

  // A block line that opens the page has put the footer's text in "R0"
  // (ContarLinhaBloco).
  if (RepParam("pSimulacao") == "1") {
    RepPrintSection(14);
  } else {
    if (FDadosBancarios == tNao) RepParam("R0", "");
    RepPrintSection(11);
  }
  RepEndOfPage(true);
  RepPrintSection(8);
  RepPrintSection(9);
}

}  // namespace recibo

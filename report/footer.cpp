// The foot of every receipt page: totals from the total rows, the net amount
// in words, the declaration, place and date of payment, and the page-overflow
// step that closes a full page with masked totals.
#include <string>
#include <utility>

#include "nrw/format_settings.h"
#include "nrw/utils.h"
#include "nrw/variant.h"
#include "report/recibo_ferias.h"

namespace recibo {

namespace {

const char kMascarado[] = "********";

}  // namespace

void TnzylORReciboFerias::CapturarTotais() {
  FTotais.Capturar(FEvento.FCodigoEvento, DataSet()->Fields(FColunas.ixValorEvento));
}

void TnzylORReciboFerias::TTotais::Capturar(int codigo, nrw::TField& valor) {
  switch (codigo) {
    case 5021:
      FTotProventos2 = 0;
      FTotProventos1 = valor.AsFloat();
      break;
    case 5022:
      FTotProventos2 = valor.AsFloat();
      break;
    case 5023:
      FTotDesconto = valor.AsFloat();
      FTemDesconto = true;
      break;
    case 5020:
      FTotLiquido = valor.AsFloat();
      break;
    default:
      break;
  }
}

std::string TnzylORReciboFerias::TextoValor(double valor) {
  return FRodape.valores.Texto(valor, [this](double v) {
    return nrw::TrimLeft(nrw::nFormatStr(FOpcoes.FMascFloat, nrw::Variant(v)));
  });
}

std::string TnzylORReciboFerias::Extenso(double valor) {
  return FRodape.extensos.Texto(valor, [](double v) {
    return nrw::AnsiLowerCase(nrw::ValorPorExtenso(v, "real", "reais"));
  });
}

void TnzylORReciboFerias::AlternarSimulacao() {
  // Set once; only a full page (NovaPagina) changes them in between.
  if (FRodape.simulacao_alternada) return;
  if (RepParam("pSimulacao") == "1") {
    RepObjProperty("etqSimulacao", "Enabled", nrw::Variant("true"));
    RepObjProperty("Memorando1", "Enabled", nrw::Variant("False"));
  } else {
    RepObjProperty("etqSimulacao", "Enabled", nrw::Variant("False"));
    RepObjProperty("Memorando1", "Enabled", nrw::Variant("true"));
  }
  RepObjProperty("Etiqueta38", "Enabled", nrw::Variant("False"));
  FRodape.simulacao_alternada = true;
}

void TnzylORReciboFerias::AtualizarRodape() {
  nrw::TDataSet& ds = *DataSet();
  AlternarSimulacao();

  // The texts are made again only when the totals or the receipt's names
  // change: at a receipt's total rows and from receipt to receipt.
  TRodape& r = FRodape;
  const TColunas& c = FColunas;
  TRodape::Entradas entradas{FTotais.Proventos(),
                             FTotais.Desconto(),
                             FTotais.FTotLiquido,
                             TColunas::Campo(ds, c.ixNomeEmpresa, "NomeEmpresa").AsString(),
                             ds.Fields(c.ixSeqReciboFerias).AsString(),
                             TColunas::Campo(ds, c.ixTotalRegistro, "TOTALREGISTRO").AsString()};
  if (!r.feitos || entradas != r.entradas) {
    // The amount in words and the declaration follow the net amount and
    // the receipt's names only.
    const bool declaracao = !r.feitos || !TMesmoValor()(entradas.liquido, r.entradas.liquido) ||
                            entradas.empresa != r.entradas.empresa ||
                            entradas.parcela != r.entradas.parcela ||
                            entradas.total_parcelas != r.entradas.total_parcelas;
    r.feitos = false;
    r.publicado = false;
    r.entradas = std::move(entradas);
    r.txt_proventos = TextoValor(r.entradas.proventos);
    r.txt_desconto = TextoValor(r.entradas.desconto);
    r.txt_liquido = TextoValor(r.entradas.liquido);
    r.extenso = Extenso(r.entradas.liquido);
    if (declaracao) r.declaracao = TextoDeclaracao(r.extenso);
    r.feitos = true;
  }
  if (!r.publicado) {
    RepObjCaption("TotProventos", r.txt_proventos);
    RepObjCaption("TotDesconto", r.txt_desconto);
    RepObjCaption("TotLiquido", r.txt_liquido);
    nrw::TnpqPowerParam& params = PowerQuery()->GetParams();
    if (params.ParamUnCheck("pValorLiquido") != nullptr)
      params.Param("pValorLiquido").SetAsString(r.txt_liquido);
    RepObjCaption("Memorando1", r.declaracao);
    RepParam("pTotProventos", r.txt_proventos);
    RepParam("pTotDesconto", r.txt_desconto);
    RepParam("pTotLiquido", r.txt_liquido);
    RepParam("pTotLiquidoExtenso", r.extenso);
    r.publicado = true;
  }

  FLaco.ContarRegistro(ds.Fields(c.ixNomeFunc).AsString());

  // Place and date are set when they change.
  switch (FOpcoes.FListaLocalDataPagamento) {
    case ldpNao:
      if (!r.local_publicado) {
        RepObjCaption("EtqNomeCidade", "____________________________");
        RepObjCaption("EtqDataPgto", " ,____/____/_______. ");
        r.local_publicado = true;
      }
      break;
    case ldpAmbas: {
      PublicarCidade(TColunas::Campo(ds, c.ixNomemunic, "Nomemunic").AsString());
      const nrw::TDateTime data = TColunas::Campo(ds, c.ixDataPgto, "DataPgto").AsDateTime();
      if (!r.tem_data_pgto || data != r.data_pgto) {
        // "5 de julho de 2024": the quoted " de " carries its own blanks,
        // so none stand outside the quotes (they would double the spaces).
        r.txt_data_pgto = ", " + nrw::FormatDateTime("d\" de \"mmmm\" de \"yyyy", data);
        r.data_pgto = data;
        r.tem_data_pgto = true;
        RepObjCaption("EtqDataPgto", r.txt_data_pgto);
      } else if (!r.local_publicado) {
        RepObjCaption("EtqDataPgto", r.txt_data_pgto);
      }
      r.local_publicado = true;
      break;
    }
    case ldpLocal:
      PublicarCidade(TColunas::Campo(ds, c.ixNomemunic, "Nomemunic").AsString());
      if (!r.local_publicado) RepObjCaption("EtqDataPgto", " ,____/____/_______.");
      r.local_publicado = true;
      break;
    default:  // other values leave place and date as they are
      break;
  }
}

void TnzylORReciboFerias::PublicarCidade(std::string cidade) {
  TRodape& r = FRodape;
  if (r.local_publicado && cidade == r.cidade) return;
  RepObjCaption("EtqNomeCidade", cidade);
  r.cidade = std::move(cidade);
}

std::string TnzylORReciboFerias::TextoDeclaracao(const std::string& extenso) {
  const TRodape::Entradas& r = FRodape.entradas;
  std::string texto = "Recebi da empresa ";
  texto += r.empresa;
  texto += ", a importância líquida de R$ ";
  texto += nrw::FormatFloat(kFormatoValor, r.liquido);
  texto += ", (";
  texto += extenso;
  texto += "),";
  texto += " correspondente ao pagamento líquido da parcela ";
  texto += "00" + r.parcela;
  texto += "/";
  texto += "00" + r.total_parcelas;
  texto += " das Férias, acima detalhada, gozadas de acordo com a descrição";
  texto += " acima e correspondente aviso de férias. Para clareza e documento,";
  texto += " firmo o presente recibo dando plena e geral quitação desta parcela.";
  return texto;
}

void TnzylORReciboFerias::NovaPagina() {
  // The switches and the totals change here: the next row sets them again.
  FRodape.simulacao_alternada = false;
  FRodape.publicado = false;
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
  // (ContarLinhaBloco). A simulation run closes a full page with the footer
  // too: its masked totals and the continuation label, with the simulation
  // label where the declaration stands (never the disregarded-days heading).
  if (FOpcoes.FDadosBancarios == tNao) RepParam("R0", "");
  RepPrintSection(11);
  RepEndOfPage(true);
  RepPrintSection(8);
  RepPrintSection(9);
}

}  // namespace recibo

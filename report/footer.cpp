// The foot of every receipt page: totals from the total rows, the net amount
// in words, the declaration, place and date of payment, and the page-overflow
// step that closes a full page with masked totals.
#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "nrw/format_settings.h"
#include "nrw/utils.h"
#include "nrw/variant.h"
#include "report/recibo_ferias.h"

namespace recibo {

namespace {

const char kMascarado[] = "********";

// The texts of the last footer that depend only on its net amount, the
// company name, the installment texts and the run's locale. Consecutive
// rows of one receipt (and receipts of equal amounts) print the same
// declaration; it is built again only when one of these inputs changed.
// The amount is compared bit for bit (-0.0 and 0.0 stay apart).
struct TextosRodape {
  bool valido = false;
  uint64_t liquido = 0;
  std::string empresa, parcela, total;
  std::string locale;
  char decimal = 0, milhar = 0;
  std::string extenso;     // the net amount in words, lower case
  std::string declaracao;  // TextoDeclaracao()

  bool Igual(uint64_t liquido_, const std::string& empresa_, const std::string& parcela_,
             const std::string& total_, const nrw::FormatSettings& fs) const {
    return valido && liquido == liquido_ && decimal == fs.decimal_separator &&
           milhar == fs.thousand_separator && empresa == empresa_ && parcela == parcela_ &&
           total == total_ && locale == fs.locale;
  }
};

// The three total texts of the last footer, for the amounts (bit for bit),
// the mask and the separators they were formatted with.
struct TotaisRodape {
  bool valido = false;
  uint64_t proventos = 0, desconto = 0, liquido = 0;
  std::string mascara;
  char decimal = 0, milhar = 0;
  std::string texto_proventos, texto_desconto, texto_liquido;
};

// The place-and-date text of the last footer ("5 de julho de 2024"), for the
// payment date and the month names it was written with.
struct DataRodape {
  bool valido = false;
  uint64_t data = 0;
  std::array<std::string, 12> meses;
  std::string texto;
};

TotaisRodape& UltimosTotais() {
  thread_local TotaisRodape totais;
  return totais;
}

DataRodape& UltimaData() {
  thread_local DataRodape data;
  return data;
}

TextosRodape& UltimoRodape() {
  thread_local TextosRodape textos;
  return textos;
}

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

void TnzylORReciboFerias::AtualizarRodape() {
  nrw::TDataSet& ds = *DataSet();
  if (RepParam("pSimulacao") == "1") {
    RepObjProperty("etqSimulacao", "Enabled", nrw::Variant("true"));
    RepObjProperty("Memorando1", "Enabled", nrw::Variant("False"));
  } else {
    RepObjProperty("etqSimulacao", "Enabled", nrw::Variant("False"));
    RepObjProperty("Memorando1", "Enabled", nrw::Variant("true"));
  }
  RepObjProperty("Etiqueta38", "Enabled", nrw::Variant("False"));

  TotaisRodape& totais = UltimosTotais();
  {
    const double valor_proventos = FTotProventos1 + FTotProventos2;
    const double valor_desconto = FTemDesconto ? FTotDesconto : 0.0;
    const uint64_t p = std::bit_cast<uint64_t>(valor_proventos);
    const uint64_t d = std::bit_cast<uint64_t>(valor_desconto);
    const uint64_t l = std::bit_cast<uint64_t>(FTotLiquido);
    const nrw::FormatSettings& fs = nrw::GetFormatSettings();
    if (!(totais.valido && totais.proventos == p && totais.desconto == d &&
          totais.liquido == l && totais.decimal == fs.decimal_separator &&
          totais.milhar == fs.thousand_separator && totais.mascara == FMascFloat)) {
      totais.valido = false;
      totais.texto_proventos = TextoValor(valor_proventos);
      totais.texto_desconto = TextoValor(valor_desconto);
      totais.texto_liquido = TextoValor(FTotLiquido);
      totais.proventos = p;
      totais.desconto = d;
      totais.liquido = l;
      totais.decimal = fs.decimal_separator;
      totais.milhar = fs.thousand_separator;
      totais.mascara = FMascFloat;
      totais.valido = true;
    }
  }
  const std::string& proventos = totais.texto_proventos;
  const std::string& desconto = totais.texto_desconto;
  const std::string& liquido = totais.texto_liquido;
  RepObjCaption("TotProventos", proventos);
  RepObjCaption("TotDesconto", desconto);
  RepObjCaption("TotLiquido", liquido);
  nrw::TnpqPowerParam& params = PowerQuery()->GetParams();
  if (params.ParamUnCheck("pValorLiquido") != nullptr)
    params.Param("pValorLiquido").SetAsString(liquido);
  TextosRodape& textos = UltimoRodape();
  {
    const uint64_t bits = std::bit_cast<uint64_t>(FTotLiquido);
    std::string empresa = ds.FieldByName("NomeEmpresa").AsString();
    std::string parcela = ds.FieldByName("SEQRECIBOFERIAS").AsString();
    std::string total = ds.FieldByName("TOTALREGISTRO").AsString();
    const nrw::FormatSettings& fs = nrw::GetFormatSettings();
    if (!textos.Igual(bits, empresa, parcela, total, fs)) {
      textos.valido = false;
      textos.declaracao = TextoDeclaracao();
      textos.extenso = nrw::AnsiLowerCase(nrw::ValorPorExtenso(FTotLiquido, "real", "reais"));
      textos.liquido = bits;
      textos.empresa = std::move(empresa);
      textos.parcela = std::move(parcela);
      textos.total = std::move(total);
      textos.locale = fs.locale;
      textos.decimal = fs.decimal_separator;
      textos.milhar = fs.thousand_separator;
      textos.valido = true;
    }
  }
  RepObjCaption("Memorando1", textos.declaracao);
  RepParam("pTotProventos", proventos);
  RepParam("pTotDesconto", desconto);
  RepParam("pTotLiquido", liquido);
  RepParam("pTotLiquidoExtenso", textos.extenso);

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
      {
        const nrw::TDateTime pgto = ds.FieldByName("DataPgto").AsDateTime();
        const uint64_t bits = std::bit_cast<uint64_t>(pgto.value);
        const nrw::FormatSettings& fs = nrw::GetFormatSettings();
        DataRodape& data = UltimaData();
        if (!(data.valido && data.data == bits && data.meses == fs.long_month_names)) {
          data.valido = false;
          data.texto = ", " + nrw::FormatDateTime("d\" de \"mmmm\" de \"yyyy", pgto);
          data.data = bits;
          data.meses = fs.long_month_names;
          data.valido = true;
        }
        RepObjCaption("EtqDataPgto", data.texto);
      }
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

  // Block lines hold the footer's text in "R0" while they are counted, so
  // the footer of a page they fill up shows it.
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

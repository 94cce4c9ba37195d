// Receipt header: on every row the bank-data text; on the first row of a
// receipt or of a further copy the header band (section 8) with the periods,
// the day counts and the base salary, the disregarded-days list and the band
// that opens the event list (section 9).
#include <cmath>
#include <string>
#include <utility>

#include "nrw/format_settings.h"
#include "report/bank_data.h"
#include "report/recibo_ferias.h"

namespace recibo {
namespace {

// A day count rounded to the nearest whole number, ties to the even one.
int DiasInteiros(double dias) { return static_cast<int>(std::nearbyint(dias)); }

}  // namespace

void TnzylORReciboFerias::ImprimirCabecalho() {
  nrw::TDataSet& ds = *DataSet();

  // The bank-data text is kept on every row for the footer.
  if (FOpcoes.FDadosBancarios == tSim)
    PowerQuery()->GetParams().Param("R0").SetAsString(TextoDadosBancarios(ds));

  std::string grupo = ds.Fields(FColunas.ixGrupo).AsString();
  if (!FCabecalho.Inicia(grupo)) return;

  IniciarDias();
  FTotais.FTemDesconto = false;
  FPagina.Zerar();
  RepObjProperty("Etiqueta18", "Enabled", true);
  RepObjProperty("Etiqueta16", "Enabled", true);
  RepObjProperty("Etiqueta50", "Enabled", true);

  double dias_direito = 0;
  int faltas = 0;
  CalcularDiasDireito(dias_direito, faltas);
  PeriodoAbono();
  CalcularSaldoDias(dias_direito);

  const bool retorno = ds.Fields(FColunas.ixDiasFerias).AsFloat() != 0 &&
                       RepParam("pExibirDataRetorno") != "0";
  RepObjProperty("Etiqueta22", "Enabled", retorno);
  RepObjProperty("Step_1.DataRetornoFerias", "Enabled", retorno);

  CarregarSalarioBase();
  RepParam("pDiasFaltas", faltas);
  RepParam("pSalarioBase", TextoSalarioBase(FCabecalho.FSalarioBase));

  RepPrintSection(8);
  ImprimirDiasDesconsiderar();
  RepPrintSection(9);
  FCabecalho.Impresso(std::move(grupo));
}

void TnzylORReciboFerias::IniciarDias() {
  RepParam("pDiasFerias", "Dias Férias");
  RepParam("pDiasDireito", "Dias Direito");
  RepParam("pAbono1", "Dias Abono");
  RepParam("RDiasDireito", "0");
  RepParam("RDiasFerias", "0");
  RepParam("pDiasAbono", "0");
  RepParam("pDiasFaltas", 0);
}

std::string TnzylORReciboFerias::TextoSalarioBase(double valor) {
  nrw::TField* forma = DataSet()->FindField("FormaCalculo");
  if (forma != nullptr && forma->AsInteger() == 2) return "-- * --";
  return nrw::nFormatStr(FOpcoes.FMascFloat, nrw::Variant(valor));
}

std::string TnzylORReciboFerias::TextoDias(int ix) {
  return FCabecalho.FDias.Texto(DataSet()->Fields(ix).AsString(), [](const std::string& lido) {
    return nrw::nFormatStr(kMascaraDias, nrw::Variant(lido));
  });
}

// The vacation and cash-bonus periods and their labels. With the bonus period
// option on, the vacation range of the row (which includes the bonus days) is
// narrowed to the days actually taken off.
void TnzylORReciboFerias::PeriodoAbono() {
  nrw::TDataSet& ds = *DataSet();
  const TColunas& c = FColunas;
  nrw::TField& dias_ferias = ds.Fields(c.ixDiasFerias);
  nrw::TField& dias_abono = ds.Fields(c.ixDiasAbono);
  nrw::TField& inicio_ferias = ds.Fields(c.ixDataInicialFerias);
  nrw::TField& fim_ferias = ds.Fields(c.ixDataFinalFerias);
  nrw::TField& inicio_abono = ds.Fields(c.ixDataAbono);
  const std::string rotulo_ferias =
      ds.Fields(c.ixCODIGOTIPOCONTR).AsInteger() == kTipoContratoEstagiario
          ? "Dias Recesso"
          : "Dias Férias";

  if (FOpcoes.FImprimeAbono == tSim) {
    RepParam("pDiasAbono", TextoDias(c.ixDiasAbono));
    if (dias_ferias.AsFloat() > 0) {
      RepParam("pDiasFerias", rotulo_ferias);
      RepParam("RDiasFerias", TextoDias(c.ixDiasFerias));
      RepParam("pDataInicial", inicio_ferias.AsString());
      RepParam("pDataInicialFerias", inicio_ferias.AsString());
      RepParam("pDataFinalFerias", fim_ferias.AsString());
    } else {
      RepParam("RDiasFerias", "0");
      RepParam("pDataInicial", "Abono Pecuniário");
      RepParam("pDataInicialFerias", "");
      RepParam("pDataFinalFerias", "");
      RepParam("pPeriodoFer", "");
      RepObjProperty("Etiqueta16", "Enabled", false);
    }

    if (dias_abono.AsInteger() > 0) {
      RepObjProperty("Etiqueta50", "Enabled", true);
      // A part of a day counts as a whole bonus day.
      double& dias = FCabecalho.FDiasAbono;
      dias = dias_abono.AsFloat();
      if (dias - std::trunc(dias) > 0) dias = std::trunc(dias) + 1;

      const nrw::TDateTime abono = inicio_abono.AsDateTime();
      RepParam("pDataAbono",
               inicio_abono.AsString() + " à " +
                   nrw::DateTimeToStr(nrw::TimeStampAdd(4, DiasInteiros(dias - 1), abono)));

      if (dias_ferias.AsInteger() > 0) {
        if (abono == inicio_ferias.AsDateTime()) {
          // The bonus days come first: the vacation starts after them.
          const std::string inicio = nrw::FormatDateTime(
              "dd/mm/yyyy", nrw::IncDay(inicio_ferias.AsDateTime(), DiasInteiros(dias)));
          RepParam("pDataInicial", inicio);
          RepParam("pDataInicialFerias", inicio);
          RepParam("pDataFinalFerias", fim_ferias.AsString());
        } else {
          // The bonus days come last: the vacation ends before them.
          RepParam("pDataInicial", inicio_ferias.AsString());
          RepParam("pDataInicialFerias", inicio_ferias.AsString());
          RepParam("pDataFinalFerias",
                   nrw::DateTimeToStr(nrw::TimeStampAdd(4, -DiasInteiros(dias),
                                                        fim_ferias.AsDateTime())));
        }
      }
    } else {
      RepObjProperty("Etiqueta50", "Enabled", false);
      RepParam("pDiasAbono", "0");
      RepParam("pDataFimAbono", "");
      RepParam("pDataAbono", "");
    }
    return;
  }

  // Bonus period option off: the vacation dates of the row, the bonus days
  // still shown, the bonus period hidden.
  RepParam("pAbono1", "");
  RepParam("pDiasAbono", "");
  RepParam("pDataAbono", "");
  RepParam("pDataFinalAbono", "");
  RepObjProperty("Etiqueta50", "Enabled", false);

  if (dias_ferias.AsFloat() > 0) {
    RepParam("pDataInicial", inicio_ferias.AsString());
    RepParam("pDataInicialFerias", inicio_ferias.AsString());
    RepParam("pDataFinalFerias", fim_ferias.AsString());
    RepParam("pDiasFerias", rotulo_ferias);
    RepParam("RDiasFerias", TextoDias(c.ixDiasFerias));
  }

  if (dias_abono.AsInteger() > 0) {
    RepParam("pAbono1", "Dias Abono");
    RepParam("pDiasAbono", TextoDias(c.ixDiasAbono));
    if (dias_ferias.AsFloat() == 0) {
      RepParam("RDiasFerias", "0");
      RepParam("pDataInicial", "Abono Pecuniário");
      RepParam("pDataInicialFerias", "");
      RepParam("pDataFinalFerias", "");
      RepObjProperty("Etiqueta16", "Enabled", false);
      RepParam("pPeriodoFer", "");
    }
  } else {
    RepObjProperty("Etiqueta50", "Enabled", false);
    RepParam("pAbono1", "Dias Abono");
    RepParam("pDiasAbono", "0");
    if (dias_ferias.AsFloat() == 0) {
      RepParam("pDataInicial", "");
      RepParam("pDataInicialFerias", "");
      RepParam("pDataFinalFerias", "");
      RepParam("pPeriodoFer", "");
      RepObjProperty("Etiqueta18", "Enabled", false);
      RepObjProperty("Etiqueta16", "Enabled", false);
    }
  }
}

}  // namespace recibo

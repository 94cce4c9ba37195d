// Alimony beneficiaries block: under an alimony event, one block line
// (section 13) per beneficiary of that alimony on this receipt, from the
// range of the alimony cursor that belongs to the receipt and the event.
#include <exception>
#include <string>

#include "nrw/format_settings.h"
#include "report/recibo_ferias.h"

namespace recibo {
namespace {

// Cancels the range of the alimony cursor however the walk ends. A failure
// of the cancel itself is reported only when no other exception is already
// on its way out.
class RangeDoBloco {
 public:
  RangeDoBloco(nrw::TnClientDataSet& cds, const nrw::VariantArray& chave)
      : cds_(cds), excecoes_(std::uncaught_exceptions()) {
    cds_.SetRange(chave, chave);
  }
  RangeDoBloco(const RangeDoBloco&) = delete;
  RangeDoBloco& operator=(const RangeDoBloco&) = delete;
  ~RangeDoBloco() noexcept(false) {
    try {
      cds_.CancelRange();
    } catch (...) {
      if (std::uncaught_exceptions() > excecoes_) return;
      throw;
    }
  }

 private:
  nrw::TnClientDataSet& cds_;
  int excecoes_;
};

}  // namespace

void TnzylORReciboFerias::ImprimirPensaoJudicial() {
  nrw::TDataSet& ds = *DataSet();
  const std::string codigo = ds.Fields(ixCodigoEstrut).AsString();
  if (!EventoPensaoJudicial(codigo)) return;

  LimparLinhaBloco();
  // The beneficiaries of a receipt are stored under the next sequence number.
  const nrw::VariantArray chave{ds.Fields(ixCodigoEmpresa).AsInteger(),
                                ds.Fields(ixCodigoFuncContr).AsInteger(), codigo,
                                ds.Fields(ixDataInicialFerias).AsString(),
                                ds.Fields(ixSeqReciboFerias).AsInteger() + 1};
  RangeDoBloco range(nrw::CDS(FcurPensaoJudicial), chave);

  nrw::TDataSet& cursor = *FcurPensaoJudicial;
  nrw::TnpqPowerParam& params = PowerQuery()->GetParams();
  while (!cursor.Eof()) {
    const std::string linha = TextoBeneficiarioPensao();
    params.SetValues("R1", cursor.FieldByName("TIPOPGTO").AsInteger() == 1
                               ? cursor.FieldByName("PERCVALOR").AsString() + "%"
                               : std::string("Vlr fixo"));
    RepParam(FProventos ? "R2" : "R3",
             nrw::FormatFloat("#,##0.00", cursor.FieldByName("Valor").AsFloat()));
    ContarLinhaBloco();
    params.SetValues("R0", linha);
    RepPrintSection(13);
    cursor.Next();
  }
}

std::string TnzylORReciboFerias::TextoBeneficiarioPensao() {
  return std::to_string(FcurPensaoJudicial->RecNo()) + " - " +
         FcurPensaoJudicial->FieldByName("NomeBenef").AsString();
}

}  // namespace recibo
